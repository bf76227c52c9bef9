#pragma once

#include <string>
#include <string_view>

namespace sorvel::integrations {

// Text for a double-quoted XML attribute value. "&", "<", ">" and the double
// quote become &amp; &lt; &gt; &quot; (as if replaced in that order, "&" first,
// so an input "&lt;" comes out as "&amp;lt;"). So that every document is
// well-formed and reads back as given:
// - tab, line feed and carriage return become &#9; &#10; &#13; (a reader would
//   otherwise turn them into spaces);
// - what XML 1.0 cannot carry at all becomes U+FFFD: the other C0 controls,
//   U+FFFE, U+FFFF, UTF-8-encoded surrogates and every byte sequence that is not
//   UTF-8 (one U+FFFD per maximal invalid subpart, as Unicode recommends).
// Everything else, the apostrophe included, passes unchanged.
std::string xmlEscape(std::string_view text);

// The entity of "&", "<" or ">", the characters every markup escapes; nullptr
// for any other character.
constexpr const char* markupEntity(char32_t c) {
  switch (c) {
    case U'&':
      return "&amp;";
    case U'<':
      return "&lt;";
    case U'>':
      return "&gt;";
    default:
      return nullptr;
  }
}

}  // namespace sorvel::integrations
