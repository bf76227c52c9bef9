#include "gtk/content/file_drop.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/constants.hpp"
#include "content/json_text.hpp"
#include "gtk/support/main_loop_work.hpp"
#include "support/callback_data.hpp"
#include "support/gobject_ptr.hpp"

namespace sorvel::gtk {
namespace {

// Drops whose files are still being opened; a further one is refused with
// this text, which the page shows.
constexpr std::size_t dropQueueCapacity = 4;
constexpr const char* dropsWaiting =
    "Die abgelegten Dateien werden nicht geöffnet: frühere Ablagen werden noch geöffnet. "
    "Bitte einen Moment warten und es noch einmal ablegen.";

struct FileDrop {
  FileDrop(WebKitWebView* view, content::DroppedFiles& files, std::function<bool()> showsApp,
           std::shared_ptr<bridge::WorkQueue> queue)
      : web(view), dropped(&files), showsAppPage(std::move(showsApp)), opens(std::move(queue)) {}

  // Weak: a drop whose files are still opening must not keep the view alive.
  WeakRef<WebKitWebView> web;
  content::DroppedFiles* dropped;
  std::function<bool()> showsAppPage;
  std::shared_ptr<bridge::WorkQueue> opens;
};
// What the drop target and its signals hold; the queue's answers hold it weakly.
using SharedDrop = std::shared_ptr<FileDrop>;

// Dispatches a page event; every value in `detailJson` is built with
// jsonString, so nothing from a file name can become script.
void dispatch(FileDrop& drop, const char* event, const std::string& detailJson) {
  const std::string script = std::string("window.dispatchEvent(new CustomEvent('") + event +
                             "', { detail: " + detailJson + " }));";
  const auto view = drop.web.get();
  if (!view) return;
  webkit_web_view_evaluate_javascript(
      view.get(), script.c_str(), -1, nullptr, nullptr, nullptr,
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

// One dropped file, opened at the drop and served from that descriptor only;
// its size is the one it had then.
struct OpenedFile {
  std::shared_ptr<content::PinnedFile> pinned;
  std::string name;
  std::string mime;
};

// On the queue's thread: lstat, open and fstat wait on the disk, and a network
// file system may keep them waiting. Nothing for folders, devices and pipes.
std::optional<OpenedFile> openDropped(const std::string& path) {
  auto pinned = content::pinDroppedFile(path);
  if (!pinned) return std::nullopt;
  GCharPtr name(g_filename_display_basename(path.c_str()));
  GCharPtr type(g_content_type_guess(path.c_str(), nullptr, 0, nullptr));
  GCharPtr mime(type ? g_content_type_get_mime_type(type.get()) : nullptr);
  return OpenedFile{std::move(pinned), name ? name.get() : "", mime ? mime.get() : ""};
}

// The drop as the page sees it; each file gets its own address from now on.
void announce(FileDrop& drop, std::vector<OpenedFile>& files) {
  drop.dropped->beginDrop();
  std::string list;
  for (auto& file : files) {
    const std::uint64_t size = file.pinned->size();
    const std::string url =
        std::string(app::contentScheme) + "://app" + drop.dropped->add(std::move(file.pinned));
    list += (list.empty() ? "{ \"name\": " : ", { \"name\": ") + content::jsonString(file.name) +
            ", \"type\": " + content::jsonString(file.mime) +
            ", \"size\": " + std::to_string(size) + ", \"url\": " + content::jsonString(url) + " }";
  }
  dispatch(drop, "sorvel-dropped-files", "{ \"files\": [" + list + "] }");
}

gboolean onDrop(GtkDropTarget*, const GValue* value, double, double, gpointer data) {
  const SharedDrop& shared = *static_cast<SharedDrop*>(data);
  FileDrop& drop = *shared;
  tellOver(drop, false);
  if (!drop.showsAppPage() || !G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return FALSE;
  // Only files on this machine's disk have a path.
  std::vector<std::string> paths;
  GSList* files = gdk_file_list_get_files(static_cast<GdkFileList*>(g_value_get_boxed(value)));
  for (GSList* f = files; f; f = f->next) {
    GCharPtr path(g_file_get_path(G_FILE(f->data)));
    if (path) paths.emplace_back(path.get());
  }
  g_slist_free(files);
  const bool queued =
      drop.opens->submit([paths = std::move(paths), weak = std::weak_ptr<FileDrop>(shared)] {
        auto opened = std::make_shared<std::vector<OpenedFile>>();
        for (const auto& path : paths) {
          if (auto file = openDropped(path)) opened->push_back(std::move(*file));
        }
        return bridge::WorkQueue::Continuation([weak, opened] {
          const SharedDrop alive = weak.lock();
          // A page that came meanwhile gets nothing of the one before.
          if (alive && alive->showsAppPage()) announce(*alive, *opened);
        });
      });
  if (!queued) {
    dispatch(drop, "sorvel-dropped-files",
             "{ \"files\": [], \"error\": " + content::jsonString(dropsWaiting) + " }");
  }
  return TRUE;
}

}  // namespace

void installFileDrop(GtkWidget* area, WebKitWebView* web, content::DroppedFiles& dropped,
                     std::function<bool()> showsAppPage, std::shared_ptr<bridge::WorkQueue> opens) {
  GtkDropTarget* target = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
  // Ahead of the engine's own drop handling in the web view below.
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(target), GTK_PHASE_CAPTURE);
  if (!opens) opens = makeMainLoopWorkQueue(dropQueueCapacity);
  SharedDrop* shared = keepOn(target, "sorvel-file-drop",
                              std::make_unique<SharedDrop>(std::make_shared<FileDrop>(
                                  web, dropped, std::move(showsAppPage), std::move(opens))));
  g_signal_connect(target, "enter",
                   G_CALLBACK(+[](GtkDropTarget*, double, double, gpointer data) -> GdkDragAction {
                     FileDrop& drop = **static_cast<SharedDrop*>(data);
                     if (!drop.showsAppPage()) return GdkDragAction(0);
                     tellOver(drop, true);
                     return GDK_ACTION_COPY;
                   }),
                   shared);
  g_signal_connect(target, "leave", G_CALLBACK(+[](GtkDropTarget*, gpointer data) {
                     tellOver(**static_cast<SharedDrop*>(data), false);
                   }),
                   shared);
  g_signal_connect(target, "drop", G_CALLBACK(onDrop), shared);
  gtk_widget_add_controller(area, GTK_EVENT_CONTROLLER(target));
}

}  // namespace sorvel::gtk
