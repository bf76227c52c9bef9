#include "gtk/app/application.hpp"

#include <gtk/gtk.h>

#include <string>

#include "app/constants.hpp"
#include "gtk/support/gobject_ptr.hpp"

namespace sorvel::gtk {
namespace {

// Minimal start until the window assembly lands.
void onActivate(GtkApplication* app, gpointer) {
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), std::string(app::appName).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), 1320, 860);
  gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int runApplication(int argc, char** argv) {
  auto app = GObjectPtr<GtkApplication>::adopt(
      gtk_application_new("de.sorvel.Voiceover", G_APPLICATION_DEFAULT_FLAGS));
  g_signal_connect(app.get(), "activate", G_CALLBACK(onActivate), nullptr);
  g_application_run(G_APPLICATION(app.get()), argc, argv);
  return 0;
}

}  // namespace sorvel::gtk
