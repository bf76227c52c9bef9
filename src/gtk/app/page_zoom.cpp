#include "gtk/app/page_zoom.hpp"

#include <string>

#include "app/constants.hpp"
#include "app/drag_bar.hpp"
#include "app/zoom.hpp"

namespace sorvel::gtk {
namespace {

// Key presses step the zoom several times a second; it is written once they settle.
constexpr guint writeDelayMs = 400;

}  // namespace

PageZoom::PageZoom(WebKitWebView* view, SettingsStore& settings)
    : view_(GObjectPtr<WebKitWebView>::ref(view)), settings_(settings) {
  const std::string key(app::zoomKey);
  webkit_web_view_set_zoom_level(view,
                                 app::restoredZoom(settings_.getDouble(shellSettingsGroup, key)));
  // Whatever sets it (a step here, the engine, a test), the page hears of it.
  g_signal_connect(view, "notify::zoom-level",
                   G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
                     static_cast<PageZoom*>(self)->tellPage();
                   }),
                   this);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     if (event == WEBKIT_LOAD_FINISHED) static_cast<PageZoom*>(self)->tellPage();
                   }),
                   this);
}

PageZoom::~PageZoom() {
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  flush();
}

double PageZoom::current() const { return webkit_web_view_get_zoom_level(view_.get()); }

void PageZoom::set(double zoom) {
  webkit_web_view_set_zoom_level(view_.get(), zoom);
  if (writeTimer_ != 0) g_source_remove(writeTimer_);
  writeTimer_ = g_timeout_add(
      writeDelayMs,
      +[](gpointer self) -> gboolean {
        auto* page = static_cast<PageZoom*>(self);
        page->writeTimer_ = 0;
        const std::string key(app::zoomKey);
        page->settings_.set(shellSettingsGroup, {{key, page->current()}});
        return G_SOURCE_REMOVE;
      },
      this);
}

void PageZoom::flush() {
  if (writeTimer_ == 0) return;
  g_source_remove(writeTimer_);
  writeTimer_ = 0;
  const std::string key(app::zoomKey);
  settings_.set(shellSettingsGroup, {{key, current()}});
}

void PageZoom::tellPage() {
  const std::string script = app::zoomEventScript(current());
  webkit_web_view_evaluate_javascript(view_.get(), script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

}  // namespace sorvel::gtk
