#pragma once

#include <cstddef>

// The messages between the web process module and the app for binary saves.
// Every request is answered with a message of the same name carrying (bs):
// true and the value (token, path or ""), or false and the German error text.
namespace sorvel::bridge::bytes {

inline constexpr const char* beginMessage = "sorvel-bytes.begin";    // (s) name
inline constexpr const char* writeMessage = "sorvel-bytes.write";    // (st) token, size + one memfd
inline constexpr const char* finishMessage = "sorvel-bytes.finish";  // (s) token
inline constexpr const char* abortMessage = "sorvel-bytes.abort";    // (s) token
inline constexpr const char* replyFormat = "(bs)";

// The largest chunk one write may carry.
inline constexpr std::size_t maxChunkBytes = 16u << 20;

inline constexpr const char* refusedText = "Nicht erlaubt";
inline constexpr const char* noAppText = "Die Verbindung zur App fehlt.";

}  // namespace sorvel::bridge::bytes
