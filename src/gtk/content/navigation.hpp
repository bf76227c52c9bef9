#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <string>

namespace sorvel::gtk {

// Hands an address to the desktop's default handler (fire and forget).
using OpenAddress = std::function<void(const std::string&)>;

// Link clicks to web addresses open in the default browser and the page stays;
// requests for a new window hand their address to the desktop and open no view.
// Either only for web and mail addresses, and only once per real press of a
// mouse button or key in the view that the engine also counts as the user's
// gesture: script alone, and bursts from one press, open nothing more.
void connectNavigationPolicy(WebKitWebView* web, OpenAddress openAddress);

}  // namespace sorvel::gtk
