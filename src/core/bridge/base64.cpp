#include "bridge/base64.hpp"

#include <array>
#include <cstring>

namespace sorvel::bridge {

namespace {

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint32_t invalid = 0x80000000u;

// One table per position in a group, each holding the six bits already shifted
// into place, so a group decodes with four loads and three ORs.
struct Tables {
  std::array<std::uint32_t, 256> shifted[4];
};

constexpr Tables makeTables() {
  Tables t{};
  for (int pos = 0; pos < 4; ++pos) {
    for (auto& entry : t.shifted[pos]) entry = invalid;
    for (std::size_t v = 0; v < alphabet.size(); ++v) {
      const auto c = static_cast<unsigned char>(alphabet[v]);
      t.shifted[pos][c] = static_cast<std::uint32_t>(v) << (18 - 6 * pos);
    }
  }
  return t;
}

constexpr Tables tables = makeTables();

inline std::uint32_t group(const char* in) {
  const auto* u = reinterpret_cast<const unsigned char*>(in);
  return tables.shifted[0][u[0]] | tables.shifted[1][u[1]] | tables.shifted[2][u[2]] |
         tables.shifted[3][u[3]];
}

// The last group, which may carry one or two "=". Returns the byte count or -1.
int decodeLastGroup(const char* in, std::uint8_t* out) {
  const auto* u = reinterpret_cast<const unsigned char*>(in);
  const auto& t = tables.shifted;
  if (in[3] != '=') {
    const std::uint32_t x = group(in);
    if (x & invalid) return -1;
    out[0] = static_cast<std::uint8_t>(x >> 16);
    out[1] = static_cast<std::uint8_t>(x >> 8);
    out[2] = static_cast<std::uint8_t>(x);
    return 3;
  }
  if (in[2] != '=') {
    const std::uint32_t x = t[0][u[0]] | t[1][u[1]] | t[2][u[2]];
    if ((x & invalid) || (x & 0xFFu)) return -1;
    out[0] = static_cast<std::uint8_t>(x >> 16);
    out[1] = static_cast<std::uint8_t>(x >> 8);
    return 2;
  }
  const std::uint32_t x = t[0][u[0]] | t[1][u[1]];
  if ((x & invalid) || (x & 0xFFFFu)) return -1;
  out[0] = static_cast<std::uint8_t>(x >> 16);
  return 1;
}

}  // namespace

std::size_t base64DecodedSize(std::string_view text) {
  std::size_t size = text.size() / 4 * 3;
  if (!text.empty() && text.back() == '=') --size;
  if (text.size() >= 2 && text[text.size() - 2] == '=') --size;
  return size;
}

std::optional<std::size_t> base64Check(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return 0;
  const std::size_t body = text.size() - 4;
  std::uint32_t bad = 0;
  const auto* u = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < body; ++i) bad |= tables.shifted[3][u[i]];
  std::uint8_t scratch[3];
  if ((bad & invalid) || decodeLastGroup(text.data() + body, scratch) < 0) return std::nullopt;
  return base64DecodedSize(text);
}

bool base64DecodeGroups(std::string_view groups, std::uint8_t* out, bool last) {
  if (groups.size() % 4 != 0) return false;
  if (groups.empty()) return true;
  const std::size_t full = last ? groups.size() - 4 : groups.size();
  const char* in = groups.data();
  std::uint32_t bad = 0;
  std::size_t i = 0;
  // Each group stores four bytes in one go; the spare fourth is overwritten by
  // the next group, so the last full group stores its three bytes one by one.
  for (; i + 4 < full; i += 4, out += 3) {
    const std::uint32_t x = group(in + i);
    bad |= x;
    const std::uint32_t bigEndian = __builtin_bswap32(x << 8);
    std::memcpy(out, &bigEndian, 4);
  }
  for (; i < full; i += 4, out += 3) {
    const std::uint32_t x = group(in + i);
    bad |= x;
    out[0] = static_cast<std::uint8_t>(x >> 16);
    out[1] = static_cast<std::uint8_t>(x >> 8);
    out[2] = static_cast<std::uint8_t>(x);
  }
  if (bad & invalid) return false;
  return !last || decodeLastGroup(in + full, out) >= 0;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes(base64DecodedSize(text));
  if (!base64DecodeGroups(text, bytes.data(), true)) return std::nullopt;
  return bytes;
}

std::string base64Encode(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t x = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    text += alphabet[x >> 18];
    text += alphabet[(x >> 12) & 63];
    text += alphabet[(x >> 6) & 63];
    text += alphabet[x & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    const std::uint32_t x = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
    text += alphabet[x >> 18];
    text += alphabet[(x >> 12) & 63];
    text += rest == 2 ? alphabet[(x >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

}  // namespace sorvel::bridge
