#include "integrations/xml_escape.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sorvel::integrations {
namespace {

TEST(XmlEscape, ReplacementsAndOrder) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"Take 1", "Take 1"},
      {"", ""},
      {"&", "&amp;"},
      {"<>\"", "&lt;&gt;&quot;"},
      {"&lt;", "&amp;lt;"},  // the escape character goes first
      {"a & b < c > d \" e", "a &amp; b &lt; c &gt; d &quot; e"},
      {"it's", "it's"},
      {"\t\n\r", "&#9;&#10;&#13;"},
      {"Grüße \xE2\x80\x94 \xF0\x9F\x8E\xA4", "Grüße \xE2\x80\x94 \xF0\x9F\x8E\xA4"},
      {"\x7F\xC2\x85", "\x7F\xC2\x85"},  // DEL and C1 controls are legal XML 1.0
  };
  for (const auto& c : cases) EXPECT_EQ(xmlEscape(c.in), c.out) << c.in;
}

TEST(XmlEscape, WhatXmlCannotCarryBecomesReplacementCharacter) {
  const std::string R = "\xEF\xBF\xBD";
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {std::string("a\0b", 3), "a" + R + "b"},
      {"\x01\x08\x0B\x0C\x1F", R + R + R + R + R},
      {"\xEF\xBF\xBE\xEF\xBF\xBF", R + R},  // U+FFFE, U+FFFF
      {"\xEF\xBF\xBD", R},                  // U+FFFD itself stays one
      {"\xED\xA0\x80", R + R + R},          // a surrogate: three invalid bytes
      {"\xC0\xAF", R + R},                  // overlong "/"
      {"\xE0\x80\xAF", R + R + R},          // overlong, three bytes
      {"\xF4\x90\x80\x80", R + R + R + R},  // beyond U+10FFFF
      {"\xFF x", R + " x"},
      {"\xE2\x82", R},  // truncated at the end: one maximal subpart
      {"\xE2\x82x", R + "x"},
      {"\xF0\x9F\x8E", R},
      {"\x80\x80&", R + R + "&amp;"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xmlEscape(c.in), c.out) << testing::PrintToString(c.in);
  }
}

}  // namespace
}  // namespace sorvel::integrations
