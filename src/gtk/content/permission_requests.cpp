#include "gtk/app/app_delegate.hpp"
#include "gtk/app/launch_hooks.hpp"
#include "gtk/content/media_permission.hpp"

namespace sorvel::gtk {

// The studio records from the microphone; every other request (camera, screen,
// location, notifications, ...) is refused.
void connectPermissionRequests(AppDelegate& app) {
  WebKitWebView* view = app.web();
  enableMediaCapture(webkit_web_view_get_settings(view), mockCaptureDevicesForRun());
  installPermissionHandler(view);
}

}  // namespace sorvel::gtk
