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

// Web process -> view: the app's top-level document (tag as parameter) is about
// to open an alert, confirm or prompt. The view shows a dialog only after such
// a message, so frames, which never get to send one, get no dialog.
inline constexpr std::string_view dialogTicketMessageName = "sorvel-dialog-ticket";

// How the bridge and the binary save route answer anything but the app's
// current document.
inline constexpr const char* refusedText = "Nicht erlaubt";

}  // namespace sorvel::bridge
