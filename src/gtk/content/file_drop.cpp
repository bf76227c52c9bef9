#include "gtk/content/file_drop.hpp"

#include <cstdint>
#include <string>

#include "app/constants.hpp"
#include "content/json_text.hpp"
#include "support/gobject_ptr.hpp"

namespace sorvel::gtk {
namespace {

struct FileDrop {
  WebKitWebView* web;
  content::DroppedFiles* dropped;
  std::function<bool()> showsAppPage;
};

// Dispatches a page event; every value in `detailJson` is built with
// jsonString, so nothing from a file name can become script.
void dispatch(FileDrop& drop, const char* event, const std::string& detailJson) {
  const std::string script = std::string("window.dispatchEvent(new CustomEvent('") + event +
                             "', { detail: " + detailJson + " }));";
  webkit_web_view_evaluate_javascript(
      drop.web, script.c_str(), -1, nullptr, nullptr, nullptr,
      +[](GObject* web, GAsyncResult* result, gpointer) {
        GErrorPtr error;
        auto value = GObjectPtr<JSCValue>::adopt(webkit_web_view_evaluate_javascript_finish(
            WEBKIT_WEB_VIEW(web), result, OutError(error)));
        if (error) g_warning("Abgelegte Dateien: %s", error->message);
      },
      nullptr);
}

void tellOver(FileDrop& drop, bool over) {
  dispatch(drop, "sorvel-file-drag", over ? "{ \"over\": true }" : "{ \"over\": false }");
}

// One dropped file as the page sees it, or nothing for folders, devices, pipes
// and files that are not on this machine's disk. The file is opened here and
// served from that descriptor only; its size is the one it had now.
std::string describe(FileDrop& drop, GFile* file) {
  GCharPtr path(g_file_get_path(file));
  if (!path) return {};
  auto pinned = content::pinDroppedFile(path.get());
  if (!pinned) return {};
  GCharPtr name(g_filename_display_basename(path.get()));
  GCharPtr type(g_content_type_guess(path.get(), nullptr, 0, nullptr));
  GCharPtr mime(type ? g_content_type_get_mime_type(type.get()) : nullptr);
  const std::uint64_t size = pinned->size();
  const std::string url =
      std::string(app::contentScheme) + "://app" + drop.dropped->add(std::move(pinned));
  return "{ \"name\": " + content::jsonString(name ? name.get() : "") +
         ", \"type\": " + content::jsonString(mime ? mime.get() : "") +
         ", \"size\": " + std::to_string(size) + ", \"url\": " + content::jsonString(url) + " }";
}

gboolean onDrop(GtkDropTarget*, const GValue* value, double, double, gpointer data) {
  auto& drop = *static_cast<FileDrop*>(data);
  tellOver(drop, false);
  if (!drop.showsAppPage() || !G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return FALSE;
  GSList* files = gdk_file_list_get_files(static_cast<GdkFileList*>(g_value_get_boxed(value)));
  drop.dropped->beginDrop();
  std::string list;
  for (GSList* f = files; f; f = f->next) {
    const auto entry = describe(drop, G_FILE(f->data));
    if (entry.empty()) continue;
    list += (list.empty() ? "" : ", ") + entry;
  }
  g_slist_free(files);
  dispatch(drop, "sorvel-dropped-files", "{ \"files\": [" + list + "] }");
  return TRUE;
}

}  // namespace

void installFileDrop(GtkWidget* area, WebKitWebView* web, content::DroppedFiles& dropped,
                     std::function<bool()> showsAppPage) {
  GtkDropTarget* target = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
  // Ahead of the engine's own drop handling in the web view below.
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(target), GTK_PHASE_CAPTURE);
  auto* state = new FileDrop{web, &dropped, std::move(showsAppPage)};
  g_object_set_data_full(G_OBJECT(target), "sorvel-file-drop", state,
                         [](gpointer p) { delete static_cast<FileDrop*>(p); });
  g_signal_connect(target, "enter",
                   G_CALLBACK(+[](GtkDropTarget*, double, double, gpointer data) -> GdkDragAction {
                     auto& drop = *static_cast<FileDrop*>(data);
                     if (!drop.showsAppPage()) return GdkDragAction(0);
                     tellOver(drop, true);
                     return GDK_ACTION_COPY;
                   }),
                   state);
  g_signal_connect(target, "leave", G_CALLBACK(+[](GtkDropTarget*, gpointer data) {
                     tellOver(*static_cast<FileDrop*>(data), false);
                   }),
                   state);
  g_signal_connect(target, "drop", G_CALLBACK(onDrop), state);
  gtk_widget_add_controller(area, GTK_EVENT_CONTROLLER(target));
}

}  // namespace sorvel::gtk
