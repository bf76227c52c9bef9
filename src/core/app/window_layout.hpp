#pragma once

namespace sorvel::app {

// The main window's content size at first launch and its smallest size: small
// enough to share a 1920-pixel screen with the script.
inline constexpr int initialContentWidth = 1320;
inline constexpr int initialContentHeight = 860;
inline constexpr int minimumWidth = 720;
inline constexpr int minimumHeight = 540;

// Window background behind the transparent page: sRGB 28/28/30.
inline constexpr int backgroundRed = 28;
inline constexpr int backgroundGreen = 28;
inline constexpr int backgroundBlue = 30;

// Height of the drag bar laid over the top of the page.
inline constexpr int dragBarHeight = 52;

}  // namespace sorvel::app
