#include "gtk/app/page_zoom.hpp"

#include "app/constants.hpp"
#include "app/zoom.hpp"
#include "gtk/app/app_delegate.hpp"
#include "gtk/app/launch_hooks.hpp"
#include "gtk/app/shell_state.hpp"

namespace sorvel::gtk {

PageZoom::PageZoom(WebKitWebView* web, ZoomStore store) : web_(web), store_(std::move(store)) {}

void PageZoom::restore() {
  webkit_web_view_set_zoom_level(web_,
                                 app::restoredZoom(store_.read ? store_.read() : std::nullopt));
}

double PageZoom::current() const { return webkit_web_view_get_zoom_level(web_); }

void PageZoom::zoomIn() { apply(app::zoomIn(current())); }

void PageZoom::zoomOut() { apply(app::zoomOut(current())); }

void PageZoom::zoomReset() { apply(app::zoomReset()); }

void PageZoom::apply(double zoom) {
  webkit_web_view_set_zoom_level(web_, zoom);
  if (store_.write) store_.write(zoom);
}

// Launch step, before the window and the first load: the stored zoom.
void restoreZoom(AppDelegate& app) {
  const std::string key(app::zoomKey);
  SettingsStore* settings = &app.settings();
  shellState(app).zoom = std::make_unique<PageZoom>(
      app.web(),
      ZoomStore{
          .read = [settings, key] { return settings->getDouble(shellSettingsGroup, key); },
          .write = [settings,
                    key](double zoom) { settings->setDouble(shellSettingsGroup, key, zoom); },
      });
  shellState(app).zoom->restore();
}

}  // namespace sorvel::gtk
