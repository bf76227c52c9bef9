#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/gobject_ptr.hpp"

namespace sorvel::gtk {

// The app's current document: the one the view's main frame holds, as the web
// process module announced it, named by the unguessable tag it gave that
// document. Everything a document may do in the app goes by this tag: the
// bridge answers only its messages, binary saves belong to it, and only it
// opens dialogs. No other part of the app keeps a notion of its own.
class AppDocument {
 public:
  using Listener = std::function<void(const std::string& tag)>;

  AppDocument() = default;
  ~AppDocument();
  AppDocument(const AppDocument&) = delete;
  AppDocument& operator=(const AppDocument&) = delete;

  // Starts listening to the view's announcements; once, when the view exists.
  void attach(WebKitWebView* view);

  // Empty while the main frame holds no announced document of the app's page.
  const std::string& tag() const { return tag_; }
  bool shown() const { return !tag_.empty(); }
  // Whether `tag` names the document shown now; never for an empty tag.
  bool isCurrent(std::string_view tag) const { return !tag_.empty() && tag == tag_; }
  // Whether that document announced the dialog the engine now asks for; the
  // announcement is used up.
  bool takeDialogTicket() { return std::exchange(dialogTicket_, false); }

  // Hears every change of document with the new tag ("" for none); the id
  // ends the listening.
  int listen(Listener listener);
  void stopListening(int id);

 private:
  static gboolean onUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer self);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  void show(std::string tag);

  GObjectPtr<WebKitWebView> view_;
  gulong signals_[3] = {};
  std::string tag_;
  bool dialogTicket_ = false;  // announced by the current document, not yet shown
  std::vector<std::pair<int, Listener>> listeners_;
  int lastListener_ = 0;
};

}  // namespace sorvel::gtk
