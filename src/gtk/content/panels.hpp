#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>

namespace sorvel::gtk {

// Whether the dialog the engine asks for was announced by the app's own
// top-level document (see AppDocument::takeDialogTicket).
using DialogTicket = std::function<bool()>;

// The page's file inputs get the desktop's file chooser for audio and video files;
// its alerts become a modal message on the window the view is in, and the
// question before leaving a page that asks for it (a recording runs) a German
// one. Confirmations and prompts keep the web view's own behaviour. Alerts,
// confirmations and prompts from anything but the app's top-level document
// (frames, other pages) are answered at once without a dialog.
void connectPanels(WebKitWebView* web, DialogTicket fromAppDocument);

// Whether the question before leaving the page is open now.
bool askingBeforeLeaving();
// How many such questions were shown so far in this run.
int leaveQuestionsShown();
// The same question for closing or quitting while a take is being recorded;
// `answered` gets whether the user chose to leave.
void askToLeaveRecording(GtkWindow* parent, std::function<void(bool leave)> answered);

}  // namespace sorvel::gtk
