#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <string>

#include "gtk/app/page_zoom.hpp"
#include "gtk/content/navigation.hpp"

namespace sorvel::gtk {

struct ShellOptions {
  // The maker's https address; its host names the website items.
  std::string website;
  // Makes sure the voice-over folder exists and gives its path; by default the
  // bridge's voice-over folder in the user's Music folder.
  std::function<std::string()> voiceOverFolder;
  // Hands an address to the desktop; by default its default handler.
  OpenAddress openAddress;
  ZoomStore zoomStore;
};

// What a window test needs to reach the shell's parts.
struct Shell {
  PageZoom* zoom = nullptr;
  GtkWidget* dragBar = nullptr;
  GtkWidget* menuBar = nullptr;
};

// Fits the shell around an assembled window: restores the page zoom (call it before
// the first load), puts the drag strip with the window controls and the menu bar on
// `overlay` above the web view, adds the menu actions and their shortcuts, and
// connects the navigation policy and the page's panels. Everything lives as long as
// the web view.
Shell installShell(GtkApplication* app, GtkWindow* window, GtkOverlay* overlay, WebKitWebView* web,
                   ShellOptions options);

// Opens an address with the desktop's default handler; the outcome is not examined.
void openWithDefaultHandler(const std::string& address);

// The voice-over folder, created when missing.
std::string createVoiceOverFolder();

}  // namespace sorvel::gtk
