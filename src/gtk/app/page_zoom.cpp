#include "gtk/app/page_zoom.hpp"

#include "app/zoom.hpp"

namespace sorvel::gtk {

PageZoom::PageZoom(WebKitWebView* web, ZoomStore store) : web_(web), store_(std::move(store)) {}

void PageZoom::restore() {
  std::optional<std::string> text = store_.read ? store_.read() : std::nullopt;
  webkit_web_view_set_zoom_level(
      web_, app::restoredZoom(app::parseStoredZoom(text ? std::optional<std::string_view>(*text)
                                                        : std::nullopt)));
}

double PageZoom::current() const { return webkit_web_view_get_zoom_level(web_); }

void PageZoom::zoomIn() { apply(app::zoomIn(current())); }

void PageZoom::zoomOut() { apply(app::zoomOut(current())); }

void PageZoom::zoomReset() { apply(app::zoomReset()); }

void PageZoom::apply(double zoom) {
  webkit_web_view_set_zoom_level(web_, zoom);
  if (store_.write) store_.write(zoom);
}

}  // namespace sorvel::gtk
