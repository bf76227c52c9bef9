#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <optional>
#include <string>

namespace sorvel::gtk {

// Where the zoom is kept between runs (the application's settings file).
struct ZoomStore {
  std::function<std::optional<double>()> read;
  std::function<void(double)> write;
};

// The page zoom commands on the web view; the web view holds the current zoom.
class PageZoom {
 public:
  PageZoom(WebKitWebView* web, ZoomStore store);

  // Applies the stored zoom; runs before the first page load. Writes nothing.
  void restore();
  void zoomIn();
  void zoomOut();
  void zoomReset();
  double current() const;

 private:
  void apply(double zoom);

  WebKitWebView* web_;  // owned by the window, which outlives every command
  ZoomStore store_;
};

}  // namespace sorvel::gtk
