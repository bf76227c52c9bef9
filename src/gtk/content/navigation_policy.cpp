#include "gtk/app/app_delegate.hpp"
#include "gtk/app/launch_hooks.hpp"
#include "gtk/content/navigation.hpp"

namespace sorvel::gtk {

// Launch step, with the web view: links and new windows.
void connectNavigationPolicy(AppDelegate& app) {
  AppDelegate* d = &app;
  connectNavigationPolicy(app.web(),
                          [d](const std::string& address) { d->desktop().openAddress(address); });
}

}  // namespace sorvel::gtk
