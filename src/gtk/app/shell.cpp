#include "gtk/app/shell.hpp"

#include "app/website.hpp"
#include "bridge/naming.hpp"
#include "gtk/bridge/desktop_services.hpp"
#include "gtk/app/drag_bar.hpp"
#include "gtk/app/menu_bar.hpp"
#include "gtk/content/panels.hpp"
#include "gtk/support/gobject_ptr.hpp"

namespace sorvel::gtk {

void openWithDefaultHandler(const std::string& address) {
  static const auto desktop = makeDesktop();
  desktop->openAddress(address);
}

std::string createVoiceOverFolder() { return bridge::outDir(*makeUserFolders()).string(); }

Shell installShell(GtkApplication* app, GtkWindow* window, GtkOverlay* overlay, WebKitWebView* web,
                   ShellOptions options) {
  if (!options.openAddress) options.openAddress = openWithDefaultHandler;
  if (!options.voiceOverFolder) options.voiceOverFolder = createVoiceOverFolder;
  const std::string website = app::websiteFromSetting(options.website);
  const std::string host = app::httpsHost(website).value_or(std::string(app::defaultWebsite));

  auto* zoom = new PageZoom(web, std::move(options.zoomStore));
  g_object_set_data_full(G_OBJECT(web), "sorvel-page-zoom", zoom,
                         [](gpointer p) { delete static_cast<PageZoom*>(p); });
  zoom->restore();

  OpenAddress open = options.openAddress;
  auto folder = options.voiceOverFolder;
  installMenuActions(app, window, web,
                     MenuCommands{
                         .reload = [web] { webkit_web_view_reload(web); },
                         .openWebsite = [open, website] { open(website); },
                         .openFolder =
                             [open, folder] {
                               if (!folder) return;
                               const std::string path = folder();
                               if (path.empty()) return;
                               GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
                               if (uri) open(uri.get());
                             },
                         .zoomIn = [zoom] { zoom->zoomIn(); },
                         .zoomOut = [zoom] { zoom->zoomOut(); },
                         .zoomReset = [zoom] { zoom->zoomReset(); },
                     });

  GtkWidget* bar = dragBarNew();
  // The strip holds no reference to the web view: once it is gone, the zoom is 1.0.
  GWeakRef* weakWeb = g_new0(GWeakRef, 1);
  g_weak_ref_init(weakWeb, web);
  dragBarSetZoom(SORVEL_DRAG_BAR(bar), [weakWeb] {
    auto view =
        GObjectPtr<WebKitWebView>::adopt(static_cast<WebKitWebView*>(g_weak_ref_get(weakWeb)));
    return view ? webkit_web_view_get_zoom_level(view.get()) : 1.0;
  });
  g_object_set_data_full(G_OBJECT(bar), "sorvel-weak-web", weakWeb, [](gpointer p) {
    g_weak_ref_clear(static_cast<GWeakRef*>(p));
    g_free(p);
  });

  auto model = buildMenuModel(host);
  GtkWidget* menuBar = gtk_popover_menu_bar_new_from_model(G_MENU_MODEL(model.get()));
  gtk_widget_set_margin_end(menuBar, 8);
  dragBarSetEndWidget(SORVEL_DRAG_BAR(bar), menuBar);
  gtk_overlay_add_overlay(overlay, bar);

  connectNavigationPolicy(web, std::move(options.openAddress));
  connectPanels(web, window);
  return Shell{.zoom = zoom, .dragBar = bar, .menuBar = menuBar};
}

}  // namespace sorvel::gtk
