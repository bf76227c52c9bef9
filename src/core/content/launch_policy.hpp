#pragma once

#include <cstdint>
#include <string_view>

namespace sorvel::content {

// Whether an address may be handed to the desktop's handlers: only web pages
// and mail (http, https, mailto). Everything else (file:, smb:, made-up
// schemes that start programs) stays with the app.
bool isLaunchableAddress(std::string_view url);

// Launches from links and new windows need the user: each real press of a
// mouse button or key in the window allows one launch, taken by the first
// request the engine marks as made by a user gesture. A burst from one press
// opens one address; script without a press opens none.
class GestureGate {
 public:
  // The user pressed something in the window.
  void userInput() { pending_ = true; }
  // A request to launch; true (and the press is used up) when it may.
  bool takeLaunch(bool engineSaysUserGesture);

 private:
  bool pending_ = false;
};

}  // namespace sorvel::content
