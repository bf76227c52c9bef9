#pragma once

#include <gtk/gtk.h>

namespace sorvel::gtk {

class AppDelegate;

// The menu table's commands as actions, run against the delegate: "app." on
// the application, "win." (the window and the page's editing) on the window.
// Items this desktop cannot carry out stay listed, disabled. Removed before
// the delegate goes, so none can reach it afterwards.
void addApplicationActions(GtkApplication* application, AppDelegate& delegate);
void addWindowActions(GtkWindow* window, AppDelegate& delegate);
void removeApplicationActions(GtkApplication* application);
void removeWindowActions(GtkWindow* window);

}  // namespace sorvel::gtk
