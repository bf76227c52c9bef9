#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <optional>
#include <vector>

#include "support/gobject_ptr.hpp"

namespace sorvel::gtk {

class SettingsStore;

// Turns on microphone capture for the page. With mockDevices the engine's
// built-in fake microphone and camera replace the real ones (window tests).
void enableMediaCapture(WebKitSettings* settings, bool mockDevices = false);

// Answers every permission request of the web view: the microphone for the
// app's own pages after asking the user once, nothing else. The answer is
// kept in `settings` across runs, and the page may learn it without asking.
// A given answer (tests) stands for the user's and is not stored.
class MicrophonePermission {
 public:
  MicrophonePermission(WebKitWebView* view, SettingsStore& settings,
                       std::optional<bool> givenAnswer = std::nullopt);
  // Stops answering; an open question goes, its requests refused.
  ~MicrophonePermission();
  MicrophonePermission(const MicrophonePermission&) = delete;
  MicrophonePermission& operator=(const MicrophonePermission&) = delete;

  // Forgets the kept answer: the next request asks again.
  void revoke();

 private:
  static gboolean onRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self);
  static gboolean onQuery(WebKitWebView* view, WebKitPermissionStateQuery* query, gpointer self);
  void ask(WebKitPermissionRequest* request);
  void answered(int response);

  GObjectPtr<WebKitWebView> view_;
  SettingsStore& settings_;
  std::optional<bool> given_;
  std::optional<bool> answer_;
  GtkWidget* dialog_ = nullptr;  // the one open question
  std::vector<GObjectPtr<WebKitPermissionRequest>> waiting_;
};

}  // namespace sorvel::gtk
