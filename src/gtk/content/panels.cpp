#include "gtk/content/panels.hpp"

#include <memory>
#include <string>
#include <vector>

#include "app/constants.hpp"
#include "support/callback_data.hpp"
#include "support/gobject_ptr.hpp"

namespace sorvel::gtk {
namespace {

constexpr const char* chooserMessage = "Audiodateien für die Stimme auswählen";

void onChooserResponse(GtkNativeDialog* dialog, int response, gpointer data) {
  // Both references were taken when the chooser opened; they end here.
  auto request = GObjectPtr<WebKitFileChooserRequest>::adopt(WEBKIT_FILE_CHOOSER_REQUEST(data));
  auto chooser = GObjectPtr<GtkNativeDialog>::adopt(dialog);
  if (response != GTK_RESPONSE_ACCEPT) {
    webkit_file_chooser_request_cancel(request.get());
    return;
  }
  auto files = GObjectPtr<GListModel>::adopt(gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog)));
  std::vector<std::string> paths;
  for (guint i = 0; i < g_list_model_get_n_items(files.get()); ++i) {
    auto file = GObjectPtr<GFile>::adopt(G_FILE(g_list_model_get_item(files.get(), i)));
    GCharPtr path(g_file_get_path(file.get()));
    if (path) paths.emplace_back(path.get());
  }
  if (paths.empty()) {
    webkit_file_chooser_request_cancel(request.get());
    return;
  }
  std::vector<const char*> raw;
  for (const auto& p : paths) raw.push_back(p.c_str());
  raw.push_back(nullptr);
  webkit_file_chooser_request_select_files(request.get(), raw.data());
}

// The main window: the one the web view sits in.
GtkWindow* windowOf(WebKitWebView* web) {
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(web));
  return GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
}

gboolean onRunFileChooser(WebKitWebView* web, WebKitFileChooserRequest* request, gpointer) {
  GtkWindow* window = windowOf(web);
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      chooserMessage, window, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser),
                                       webkit_file_chooser_request_get_select_multiple(request));
  // What the input itself accepts plays no part: audio and video only.
  auto filter = GObjectPtr<GtkFileFilter>::adopt(gtk_file_filter_new());
  gtk_file_filter_set_name(filter.get(), "Audio und Video");
  gtk_file_filter_add_mime_type(filter.get(), "audio/*");
  gtk_file_filter_add_mime_type(filter.get(), "video/*");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter.get());
  gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(chooser), filter.get());
  g_object_ref(request);
  g_signal_connect(chooser, "response", G_CALLBACK(onChooserResponse), request);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  return TRUE;
}

void onAlertResponse(GtkDialog* dialog, int, gpointer data) {
  auto* scriptDialog = static_cast<WebKitScriptDialog*>(data);
  webkit_script_dialog_close(scriptDialog);
  webkit_script_dialog_unref(scriptDialog);
  gtk_window_destroy(GTK_WINDOW(dialog));
}

void showAlert(WebKitWebView* web, WebKitScriptDialog* scriptDialog) {
  const std::string heading(app::appName);
  GtkWidget* dialog = gtk_message_dialog_new(windowOf(web), GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER,
                                             GTK_BUTTONS_OK, "%s", heading.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                           webkit_script_dialog_get_message(scriptDialog));
  // The page waits until the dialog is closed, so keep it alive until then.
  g_signal_connect(dialog, "response", G_CALLBACK(onAlertResponse),
                   webkit_script_dialog_ref(scriptDialog));
  gtk_window_present(GTK_WINDOW(dialog));
}

int leavingQuestions = 0;
int leavingQuestionsShown = 0;

// The German question before a page with a running recording is left;
// `answered` gets whether the user chose "Verlassen".
void showLeaveQuestion(GtkWindow* parent, std::function<void(bool leave)> answered) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, "Eine Aufnahme läuft.");
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog),
      "Wenn du die Seite jetzt verlässt, endet die Aufnahme. Das bisher Aufgenommene wird beim "
      "nächsten Start zur Rettung angeboten.");
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Weiter aufnehmen", GTK_RESPONSE_REJECT);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Verlassen", GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
  ++leavingQuestions;
  ++leavingQuestionsShown;
  using Answer = std::function<void(bool)>;
  g_signal_connect_data(dialog, "response",
                        G_CALLBACK(+[](GtkDialog* shown, int response, gpointer data) {
                          --leavingQuestions;
                          const Answer answer = *static_cast<Answer*>(data);
                          gtk_window_destroy(GTK_WINDOW(shown));
                          answer(response == GTK_RESPONSE_ACCEPT);
                        }),
                        handOff(std::make_unique<Answer>(std::move(answered))),
                        deleteClosureData<Answer>, GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(dialog));
}

// The page asks before it is left by a reload only while a take is being
// recorded; the engine's own question would be English.
gboolean askBeforeLeaving(WebKitWebView* web, WebKitScriptDialog* scriptDialog) {
  webkit_script_dialog_ref(scriptDialog);
  showLeaveQuestion(windowOf(web), [scriptDialog](bool leave) {
    webkit_script_dialog_confirm_set_confirmed(scriptDialog, leave);
    webkit_script_dialog_close(scriptDialog);
    webkit_script_dialog_unref(scriptDialog);
  });
  return TRUE;
}

gboolean onScriptDialog(WebKitWebView* web, WebKitScriptDialog* scriptDialog, gpointer data) {
  const auto& fromAppDocument = *static_cast<DialogTicket*>(data);
  switch (webkit_script_dialog_get_dialog_type(scriptDialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      if (!fromAppDocument()) {
        // Handled by showing nothing: the engine closes it when the signal
        // returns, so confirm gives false and prompt null, as after "Abbrechen".
        return TRUE;
      }
      if (webkit_script_dialog_get_dialog_type(scriptDialog) != WEBKIT_SCRIPT_DIALOG_ALERT) {
        return FALSE;  // the engine's own confirmation and prompt
      }
      showAlert(web, scriptDialog);
      return TRUE;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      return askBeforeLeaving(web, scriptDialog);
  }
  return FALSE;
}

}  // namespace

bool askingBeforeLeaving() { return leavingQuestions > 0; }

int leaveQuestionsShown() { return leavingQuestionsShown; }

void askToLeaveRecording(GtkWindow* parent, std::function<void(bool leave)> answered) {
  showLeaveQuestion(parent, std::move(answered));
}

void connectPanels(WebKitWebView* web, DialogTicket fromAppDocument) {
  g_signal_connect(web, "run-file-chooser", G_CALLBACK(onRunFileChooser), nullptr);
  DialogTicket* ticket = keepOn(web, "sorvel-dialog-ticket",
                                std::make_unique<DialogTicket>(std::move(fromAppDocument)));
  g_signal_connect(web, "script-dialog", G_CALLBACK(onScriptDialog), ticket);
}

}  // namespace sorvel::gtk
