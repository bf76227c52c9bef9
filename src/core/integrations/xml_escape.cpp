#include "integrations/xml_escape.hpp"

#include <cstddef>
#include <cstdint>

namespace sorvel::integrations {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed UTF-8 sequence at text[i], or 0 when the bytes
// there are not one; `consumed` is then the length of the maximal subpart to
// replace (at least 1).
std::size_t utf8SequenceAt(std::string_view text, std::size_t i, std::size_t& consumed,
                           std::uint32_t& codePoint) {
  const auto lead = static_cast<unsigned char>(text[i]);
  consumed = 1;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  std::size_t length = 0;
  unsigned char secondLow = 0x80;
  unsigned char secondHigh = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) secondLow = 0xA0;   // no overlong forms
    if (lead == 0xED) secondHigh = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) secondLow = 0x90;
    if (lead == 0xF4) secondHigh = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  std::uint32_t cp = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= text.size()) return 0;
    const auto b = static_cast<unsigned char>(text[i + k]);
    const unsigned char low = k == 1 ? secondLow : 0x80;
    const unsigned char high = k == 1 ? secondHigh : 0xBF;
    if (b < low || b > high) return 0;
    cp = (cp << 6) | (b & 0x3F);
    consumed = k + 1;
  }
  codePoint = cp;
  return length;
}

bool xmlCanCarry(std::uint32_t cp) {
  if (cp < 0x20) return cp == 0x9 || cp == 0xA || cp == 0xD;
  return cp != 0xFFFE && cp != 0xFFFF;
}

}  // namespace

std::string xmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t consumed = 1;
    std::uint32_t cp = 0;
    const std::size_t length = utf8SequenceAt(text, i, consumed, cp);
    if (length == 0 || !xmlCanCarry(cp)) {
      out += kReplacement;
      i += length == 0 ? consumed : length;
      continue;
    }
    if (const char* entity = markupEntity(cp)) {
      out += entity;
      i += length;
      continue;
    }
    switch (cp) {
      case '"':
        out += "&quot;";
        break;
      case '\t':
        out += "&#9;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

}  // namespace sorvel::integrations
