// Strict base64: whatever is accepted re-encodes to itself, every encoding
// decodes back, and chunked decoding agrees with whole decoding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "bridge/base64.hpp"

using namespace sorvel::bridge;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto decoded = base64Decode(text);
  const auto checked = base64Check(text);
  if (decoded.has_value() != checked.has_value()) std::abort();
  if (decoded) {
    if (*checked != decoded->size()) std::abort();
    if (base64Encode(*decoded) != text) std::abort();
    // Chunks of eight characters, padding allowed only in the last.
    std::vector<std::uint8_t> chunked(decoded->size());
    std::size_t written = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += 8) {
      const std::string_view part = text.substr(pos, 8);
      if (!base64DecodeGroups(part, chunked.data() + written, pos + 8 >= text.size())) std::abort();
      written += base64DecodedSize(part);
    }
    if (chunked != *decoded) std::abort();
  }

  const std::string encoded = base64Encode({data, size});
  const auto back = base64Decode(encoded);
  if (!back || !std::equal(back->begin(), back->end(), data, data + size) || back->size() != size) {
    std::abort();
  }
  return 0;
}
