#include "gtk/bridge/app_document.hpp"

#include <algorithm>

#include "bridge/page_channel.hpp"
#include "content/app_page.hpp"

namespace sorvel::gtk {

AppDocument::~AppDocument() {
  for (gulong id : signals_)
    if (id) g_signal_handler_disconnect(view_.get(), id);
}

void AppDocument::attach(WebKitWebView* view) {
  view_ = GObjectPtr<WebKitWebView>::ref(view);
  signals_[0] = g_signal_connect(view, "user-message-received", G_CALLBACK(onUserMessage), this);
  signals_[1] = g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
  signals_[2] =
      g_signal_connect(view, "web-process-terminated", G_CALLBACK(onProcessTerminated), this);
  // A page restored from the back-forward cache gets no new window, so it
  // would never be announced again: keep no such pages.
  webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(view), FALSE);
}

int AppDocument::listen(Listener listener) {
  listeners_.emplace_back(++lastListener_, std::move(listener));
  return lastListener_;
}

void AppDocument::stopListening(int id) {
  std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

void AppDocument::show(std::string tag) {
  dialogTicket_ = false;
  const bool changed = tag != tag_;
  tag_ = std::move(tag);
  if (!changed) return;
  for (const auto& [id, listener] : listeners_) listener(tag_);
}

gboolean AppDocument::onUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  const char* name = webkit_user_message_get_name(message);
  if (!name) return FALSE;
  auto* self = static_cast<AppDocument*>(data);
  GVariant* param = webkit_user_message_get_parameters(message);
  const char* tag = param && g_variant_is_of_type(param, G_VARIANT_TYPE_STRING)
                        ? g_variant_get_string(param, nullptr)
                        : "";
  if (bridge::documentMessageName == name) {
    self->show(tag);
    return TRUE;
  }
  if (bridge::dialogTicketMessageName == name) {
    // Only the document the main frame holds now; one dialog per announcement.
    self->dialogTicket_ = self->isCurrent(tag);
    return TRUE;
  }
  return FALSE;  // someone else's
}

void AppDocument::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // The module announces every document; this only covers a main frame that
  // committed something other than the app page without running its module
  // (a document whose scripts are off).
  const char* uri = webkit_web_view_get_uri(view);
  if (!content::isAppPage(uri ? uri : "")) static_cast<AppDocument*>(data)->show({});
}

void AppDocument::onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                      gpointer data) {
  // The document went with its process; the next one is announced afresh.
  static_cast<AppDocument*>(data)->show({});
}

}  // namespace sorvel::gtk
