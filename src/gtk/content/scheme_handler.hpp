#pragma once

#include <webkit/webkit.h>

#include <memory>
#include <string>

#include "content/dropped_files.hpp"

namespace sorvel::gtk {

// Domain of the one error a content request can fail with.
GQuark urlErrorQuark();
// The code of that error: the file does not exist (or may not be served).
inline constexpr int urlErrorFileDoesNotExist = -1100;

// Serves the files under one folder for the app's own URL scheme.
class SchemeHandler {
 public:
  // root: the served folder; standardised here and never changed.
  explicit SchemeHandler(const std::string& root);

  // Registers this handler for the scheme on the context and marks the scheme
  // as secure and CORS-enabled. The handler must outlive the context's use.
  void registerOn(WebKitWebContext* context, const char* scheme);

  // Answers one request completely before returning.
  void start(WebKitURISchemeRequest* request) const;

  // Files the user dropped, served under their own unguessable paths.
  content::DroppedFiles& droppedFiles() { return dropped_; }

 private:
  void serveDropped(WebKitURISchemeRequest* request,
                    std::shared_ptr<content::PinnedFile> file) const;

  std::string root_;
  content::DroppedFiles dropped_;
};

}  // namespace sorvel::gtk
