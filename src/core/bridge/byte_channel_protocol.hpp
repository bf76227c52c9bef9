#pragma once

#include <cstddef>

// The messages between the web process module and the app for binary saves.
// Each names first the document it comes from, by the tag that document was
// announced with. Every request is answered with a message of the same name
// carrying (bs): true and the value (token, path or ""), or false and the
// German error text.
namespace sorvel::bridge::bytes {

// (ss) document, name
inline constexpr const char* beginMessage = "sorvel-bytes.begin";
// (sst) document, token, size; the chunk as the message's one memfd
inline constexpr const char* writeMessage = "sorvel-bytes.write";
// (ss) document, token
inline constexpr const char* finishMessage = "sorvel-bytes.finish";
inline constexpr const char* abortMessage = "sorvel-bytes.abort";
inline constexpr const char* replyFormat = "(bs)";

// The largest chunk one write may carry.
inline constexpr std::size_t maxChunkBytes = 16u << 20;

inline constexpr const char* noAppText = "Die Verbindung zur App fehlt.";

}  // namespace sorvel::bridge::bytes
