#include "gtk/content/media_permission.hpp"

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "content/media_permission.hpp"
#include "gtk/app/settings_store.hpp"
#include "gtk/support/gobject_ptr.hpp"

namespace sorvel::gtk {
namespace {

using content::PermissionDecision;
using content::PermissionKind;

// The user's answer, kept in the settings until revoked in the menu.
std::optional<bool> microphoneAnswer;
SettingsStore* answerStore = nullptr;
constexpr const char* permissionGroup = "Permissions";
constexpr const char* microphoneKey = "microphone";
// A test's pre-given answer wins over the kept one.
bool answerGivenByTest = false;

// Requests waiting for the one open question; all get its answer.
struct PendingQuestion {
  GtkWidget* dialog = nullptr;
  std::vector<GObjectPtr<WebKitPermissionRequest>> requests;
};
PendingQuestion pendingQuestion;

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

void onQuestionAnswered(GtkDialog* dialog, int response, gpointer) {
  const bool allow = response == GTK_RESPONSE_ACCEPT;
  // Closing the dialog without a choice refuses this time but asks again later.
  if (response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_REJECT) {
    microphoneAnswer = allow;
    if (answerStore) answerStore->set(permissionGroup, {{microphoneKey, allow}});
  }
  auto requests = std::move(pendingQuestion.requests);
  pendingQuestion = {};
  gtk_window_destroy(GTK_WINDOW(dialog));
  for (auto& request : requests) answer(request.get(), allow);
}

void askUser(WebKitWebView* view, WebKitPermissionRequest* request) {
  pendingQuestion.requests.push_back(GObjectPtr<WebKitPermissionRequest>::ref(request));
  if (pendingQuestion.dialog) return;
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view));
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
  g_signal_connect(dialog, "response", G_CALLBACK(onQuestionAnswered), nullptr);
  pendingQuestion.dialog = dialog;
  gtk_window_present(GTK_WINDOW(dialog));
}

gboolean onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  // The request carries no origin; the top-level page is the only frame the
  // app ever shows, and navigation keeps it on the app's own scheme.
  const char* uri = webkit_web_view_get_uri(view);
  switch (content::decidePermission(kindOf(request), uri ? uri : "", microphoneAnswer)) {
    case PermissionDecision::Allow:
      answer(request, true);
      break;
    case PermissionDecision::Deny:
      answer(request, false);
      break;
    case PermissionDecision::AskUser:
      askUser(view, request);
      break;
  }
  return TRUE;
}

gboolean onPermissionQuery(WebKitWebView* view, WebKitPermissionStateQuery* query, gpointer) {
  const char* uri = webkit_web_view_get_uri(view);
  const char* name = webkit_permission_state_query_get_name(query);
  const auto state = content::queryPermission(name ? name : "", uri ? uri : "", microphoneAnswer);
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

}  // namespace

void enableMediaCapture(WebKitSettings* settings, bool mockDevices) {
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_webaudio(settings, TRUE);
  webkit_settings_set_enable_media_capabilities(settings, TRUE);
  webkit_settings_set_enable_mock_capture_devices(settings, mockDevices);
}

void installPermissionHandler(WebKitWebView* view, SettingsStore& settings) {
  answerStore = &settings;
  if (!answerGivenByTest) microphoneAnswer = settings.getBool(permissionGroup, microphoneKey);
  g_signal_connect(view, "permission-request", G_CALLBACK(onPermissionRequest), nullptr);
  g_signal_connect(view, "query-permission-state", G_CALLBACK(onPermissionQuery), nullptr);
}

void forgetPermissionSettings() { answerStore = nullptr; }

void revokeMicrophonePermission() {
  microphoneAnswer.reset();
  if (answerStore) answerStore->remove(permissionGroup, microphoneKey);
}

namespace {
bool mockCaptureDevices = false;
}  // namespace

void setMockCaptureDevicesForRun(bool mock) { mockCaptureDevices = mock; }
bool mockCaptureDevicesForRun() { return mockCaptureDevices; }

void setMicrophoneAnswerForRun(std::optional<bool> answer) {
  microphoneAnswer = answer;
  answerGivenByTest = answer.has_value();
}

}  // namespace sorvel::gtk
