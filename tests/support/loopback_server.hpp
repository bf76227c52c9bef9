#pragma once
// A web server on the loopback address for frames and pages that are not the
// app's own. It keeps every request it saw ("GET /x" or "GET /x?query").

#include <libsoup/soup.h>

#include <map>
#include <string>
#include <vector>

#include "support/gobject_ptr.hpp"

namespace sorvel::test {

struct LoopbackServerOptions {
  // Paths without a page answer 200 with an empty body instead of 404, so a
  // page can report through plain requests ("GET /ran") without errors.
  bool answerUnknownPaths = false;
  // Every answer carries Access-Control-Allow-Origin: *.
  bool allowAnyOrigin = false;
};

class LoopbackServer {
 public:
  explicit LoopbackServer(LoopbackServerOptions options = {});
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Serves html at path (e.g. "/frame.html").
  void page(const std::string& path, const std::string& html) { pages_[path] = html; }
  // Serves body at path as a download ("Content-Disposition: attachment").
  void attachment(const std::string& path, const std::string& fileName, const std::string& body) {
    attachments_[path] = {fileName, body};
  }
  // "http://127.0.0.1:port", without a trailing slash.
  const std::string& base() const { return base_; }

  // Whether the request was seen, with or without a query.
  bool saw(const std::string& request) const;
  std::vector<std::string> requestsStartingWith(const std::string& prefix) const;

 private:
  static void serve(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                    gpointer data);

  LoopbackServerOptions options_;
  std::string base_;
  std::map<std::string, std::string> pages_;
  std::map<std::string, std::pair<std::string, std::string>> attachments_;  // file name, body
  std::vector<std::string> requests_;
  // Last, so it goes first: no handler runs into freed members.
  GObjectPtr<SoupServer> server_;
};

}  // namespace sorvel::test
