#pragma once

#include <gtk/gtk.h>

#include "gtk/app/app_config.hpp"
#include "gtk/app/app_delegate.hpp"
#include "support/gobject_ptr.hpp"

namespace sorvel::gtk {

// The desktop application id; a second start hands over to the running one.
inline constexpr const char* applicationId = "de.sorvel.Voiceover";

// The GtkApplication with its lifecycle answers: the first activation runs the
// launch assembly, later ones bring the window back; closing the window or
// "app.quit" (the delegate's) ends the run.
class Application {
 public:
  explicit Application(AppConfig config, const char* id = applicationId,
                       GApplicationFlags flags = G_APPLICATION_DEFAULT_FLAGS);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  GtkApplication* gtk() const { return app_.get(); }
  AppDelegate& delegate() { return delegate_; }

  // Runs the main loop until the application ends; command-line arguments are
  // not looked at. Returns the exit status.
  int run(const char* programName);

 private:
  static void onStartup(GApplication*, gpointer self);
  static void onActivate(GApplication*, gpointer self);

  // Declared first: the delegate removes its actions from a live application.
  GObjectPtr<GtkApplication> app_;
  AppDelegate delegate_;
};

// The program's entry: the product's configuration, then run.
int runApplication(int argc, char** argv);

}  // namespace sorvel::gtk
