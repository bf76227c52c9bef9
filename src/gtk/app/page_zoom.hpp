#pragma once

#include <webkit/webkit.h>

#include "gtk/app/settings_store.hpp"
#include "support/gobject_ptr.hpp"

namespace sorvel::gtk {

// The page's zoom: the stored one applied before anything is laid out, told
// to the page with each new document and each step ('sorvel-zoom', with the
// strip's geometry), and stored once a run of steps settles.
class PageZoom {
 public:
  PageZoom(WebKitWebView* view, SettingsStore& settings);
  // Writes a step still waiting to be stored.
  ~PageZoom();
  PageZoom(const PageZoom&) = delete;
  PageZoom& operator=(const PageZoom&) = delete;

  double current() const;
  void set(double zoom);
  // Stores a waiting step now.
  void flush();

 private:
  void tellPage();

  GObjectPtr<WebKitWebView> view_;
  SettingsStore& settings_;
  guint writeTimer_ = 0;
};

}  // namespace sorvel::gtk
