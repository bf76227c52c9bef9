#include "gtk/content/media_permission.hpp"

#include <gtk/gtk.h>

#include <string>
#include <utility>
#include <vector>

#include "content/media_permission.hpp"
#include "gtk/app/settings_store.hpp"
#include "support/gobject_ptr.hpp"

namespace sorvel::gtk {
namespace {

using content::PermissionDecision;
using content::PermissionKind;

constexpr const char* permissionGroup = "Permissions";
constexpr const char* microphoneKey = "microphone";

PermissionKind kindOf(WebKitPermissionRequest* request) {
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return PermissionKind::Other;
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  if (webkit_user_media_permission_is_for_display_device(media)) return PermissionKind::Screen;
  if (webkit_user_media_permission_is_for_video_device(media)) return PermissionKind::Camera;
  if (webkit_user_media_permission_is_for_audio_device(media)) return PermissionKind::Microphone;
  return PermissionKind::Other;
}

void answer(WebKitPermissionRequest* request, bool allow) {
  if (allow)
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
}

MicrophonePermission& self(gpointer data) { return *static_cast<MicrophonePermission*>(data); }

}  // namespace

void enableMediaCapture(WebKitSettings* settings, bool mockDevices) {
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_webaudio(settings, TRUE);
  webkit_settings_set_enable_media_capabilities(settings, TRUE);
  webkit_settings_set_enable_mock_capture_devices(settings, mockDevices);
}

MicrophonePermission::MicrophonePermission(WebKitWebView* view, SettingsStore& settings,
                                           std::optional<bool> givenAnswer)
    : view_(GObjectPtr<WebKitWebView>::ref(view)), settings_(settings), given_(givenAnswer) {
  answer_ = given_ ? given_ : settings_.getBool(permissionGroup, microphoneKey);
  g_signal_connect(view, "permission-request", G_CALLBACK(onRequest), this);
  g_signal_connect(view, "query-permission-state", G_CALLBACK(onQuery), this);
}

MicrophonePermission::~MicrophonePermission() {
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  if (dialog_) {
    g_signal_handlers_disconnect_by_data(dialog_, this);
    gtk_window_destroy(GTK_WINDOW(dialog_));
  }
  for (auto& request : waiting_) answer(request.get(), false);
}

void MicrophonePermission::revoke() {
  answer_.reset();
  settings_.remove(permissionGroup, microphoneKey);
}

void MicrophonePermission::answered(int response) {
  const bool allow = response == GTK_RESPONSE_ACCEPT;
  // Closing the dialog without a choice refuses this time but asks again later.
  if (response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_REJECT) {
    answer_ = allow;
    settings_.set(permissionGroup, {{microphoneKey, allow}});
  }
  auto requests = std::move(waiting_);
  waiting_.clear();
  GtkWidget* dialog = std::exchange(dialog_, nullptr);
  gtk_window_destroy(GTK_WINDOW(dialog));
  for (auto& request : requests) answer(request.get(), allow);
}

void MicrophonePermission::ask(WebKitPermissionRequest* request) {
  // Requests waiting for the one open question all get its answer.
  waiting_.push_back(GObjectPtr<WebKitPermissionRequest>::ref(request));
  if (dialog_) return;
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view_.get()));
  GtkWindow* parent = root && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                             "Sorvel Voiceover möchte das Mikrofon verwenden.");
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog),
      "Die Antwort wird gespeichert. Im Menü „Ablage“ lässt sie "
      "sich zurücknehmen.");
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Ablehnen", GTK_RESPONSE_REJECT);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Erlauben", GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, int response, gpointer data) {
                     self(data).answered(response);
                   }),
                   this);
  dialog_ = dialog;
  gtk_window_present(GTK_WINDOW(dialog));
}

gboolean MicrophonePermission::onRequest(WebKitWebView* view, WebKitPermissionRequest* request,
                                         gpointer data) {
  // The request carries no origin; the top-level page is the only frame the
  // app ever shows, and navigation keeps it on the app's own scheme.
  const char* uri = webkit_web_view_get_uri(view);
  switch (content::decidePermission(kindOf(request), uri ? uri : "", self(data).answer_)) {
    case PermissionDecision::Allow:
      answer(request, true);
      break;
    case PermissionDecision::Deny:
      answer(request, false);
      break;
    case PermissionDecision::AskUser:
      self(data).ask(request);
      break;
  }
  return TRUE;
}

gboolean MicrophonePermission::onQuery(WebKitWebView* view, WebKitPermissionStateQuery* query,
                                       gpointer data) {
  const char* uri = webkit_web_view_get_uri(view);
  const char* name = webkit_permission_state_query_get_name(query);
  const auto state = content::queryPermission(name ? name : "", uri ? uri : "", self(data).answer_);
  if (!state) return FALSE;
  switch (*state) {
    case content::PermissionState::Granted:
      webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_GRANTED);
      break;
    case content::PermissionState::Denied:
      webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_DENIED);
      break;
    case content::PermissionState::Prompt:
      webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_PROMPT);
      break;
  }
  return TRUE;
}

}  // namespace sorvel::gtk
