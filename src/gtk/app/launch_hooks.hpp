#pragma once

#include <gtk/gtk.h>

namespace sorvel::gtk {

class AppDelegate;

// Pieces of the launch assembly that live in their own files, called by
// AppDelegate::applicationDidFinishLaunching in this order.

// First step: the application's menus and their actions.
void buildMenu(AppDelegate& app);

// After the web view exists: navigation policy and new-window requests
// (decide-policy, create) ...
void connectNavigationPolicy(AppDelegate& app);
// ... file chooser and script dialogs (run-file-chooser, script-dialog) ...
void connectPanels(AppDelegate& app);
// ... and permission requests (microphone, notifications).
void connectPermissionRequests(AppDelegate& app);

// Before the window: the stored page zoom.
void restoreZoom(AppDelegate& app);

// The strip laid over the top of the page (52 px high, full width); the
// assembly places it. Returns a widget owned by the caller (floating).
GtkWidget* makeDragStrip(AppDelegate& app);

}  // namespace sorvel::gtk
