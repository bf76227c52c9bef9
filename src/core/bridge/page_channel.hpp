#pragma once

#include <string_view>

namespace sorvel::bridge {

// The engine's message handler lives in a script world of its own, which no
// page script can enter; the web process module gives the app's top-level
// document a postMessage that forwards into it.
inline constexpr std::string_view bridgeWorldName = "SorvelVoiceoverBridge";

// What the module forwards: {doc: <document tag>, body: <what the page posted>}.
inline constexpr std::string_view documentKey = "doc";
inline constexpr std::string_view bodyKey = "body";

// Web process -> view: the main frame holds a new document; its parameter is
// the document's tag when it is the app's own page, else the empty string.
inline constexpr std::string_view documentMessageName = "sorvel-main-document";

// How the bridge answers posts from anywhere but the committed app page.
inline constexpr std::string_view refusedText = "Nicht erlaubt";

}  // namespace sorvel::bridge
