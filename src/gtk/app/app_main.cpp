#include <gtk/gtk.h>

#include <string>

#include "app/constants.hpp"

// Minimal start until the window assembly lands.
static void onActivate(GtkApplication* app, gpointer) {
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), std::string(sorvel::app::appName).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), 1320, 860);
  gtk_window_present(GTK_WINDOW(window));
}

int main(int argc, char** argv) {
  GtkApplication* app = gtk_application_new("de.sorvel.Voiceover", G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(app, "activate", G_CALLBACK(onActivate), nullptr);
  g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return 0;
}
