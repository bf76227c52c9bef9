#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorvel::bridge {

// Strict base64 of RFC 4648: the standard alphabet, "=" padding to a multiple of
// four, nothing else (no white space, no line breaks). Unused bits of the last
// group must be zero, so every accepted text is the one encoding of its bytes.

// The decoded size of a strict base64 text, or nullopt when the text is not one.
std::optional<std::size_t> base64Check(std::string_view text);

// The decoded size of a text that base64Check accepted.
std::size_t base64DecodedSize(std::string_view text);

// Decodes a run of whole four-character groups into out, which must hold
// base64DecodedSize(groups) bytes. Padding is allowed only when last is true.
// Returns false when the run is not strict base64; out is then unspecified.
bool base64DecodeGroups(std::string_view groups, std::uint8_t* out, bool last);

// Whole-text decoding into a fresh buffer.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

std::string base64Encode(std::span<const std::uint8_t> bytes);

}  // namespace sorvel::bridge
