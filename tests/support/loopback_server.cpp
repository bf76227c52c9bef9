#include "support/loopback_server.hpp"

#include <gtest/gtest.h>

namespace sorvel::test {

LoopbackServer::LoopbackServer(LoopbackServerOptions options)
    : options_(options), server_(GObjectPtr<SoupServer>::adopt(soup_server_new(nullptr, nullptr))) {
  soup_server_add_handler(server_.get(), nullptr, &LoopbackServer::serve, this, nullptr);
  GErrorPtr error;
  soup_server_listen_local(server_.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, OutError(error));
  EXPECT_FALSE(error) << error->message;
  GSList* uris = soup_server_get_uris(server_.get());
  base_ = GCharPtr(g_uri_to_string(static_cast<GUri*>(uris->data))).get();
  if (!base_.empty() && base_.back() == '/') base_.pop_back();
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

bool LoopbackServer::saw(const std::string& request) const {
  for (const auto& r : requests_)
    if (r == request || r.starts_with(request + "?")) return true;
  return false;
}

std::vector<std::string> LoopbackServer::requestsStartingWith(const std::string& prefix) const {
  std::vector<std::string> found;
  for (const auto& r : requests_)
    if (r.starts_with(prefix)) found.push_back(r);
  return found;
}

void LoopbackServer::serve(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                           gpointer data) {
  auto* self = static_cast<LoopbackServer*>(data);
  const char* query = g_uri_get_query(soup_server_message_get_uri(msg));
  self->requests_.push_back(std::string(soup_server_message_get_method(msg)) + " " + path +
                            (query ? std::string("?") + query : ""));
  if (self->options_.allowAnyOrigin) {
    soup_message_headers_replace(soup_server_message_get_response_headers(msg),
                                 "Access-Control-Allow-Origin", "*");
  }
  if (const auto file = self->attachments_.find(path); file != self->attachments_.end()) {
    soup_message_headers_replace(soup_server_message_get_response_headers(msg),
                                 "Content-Disposition",
                                 ("attachment; filename=\"" + file->second.first + "\"").c_str());
    soup_server_message_set_status(msg, 200, nullptr);
    soup_server_message_set_response(msg, "application/octet-stream", SOUP_MEMORY_COPY,
                                     file->second.second.data(), file->second.second.size());
    return;
  }
  const auto found = self->pages_.find(path);
  if (found == self->pages_.end()) {
    if (self->options_.answerUnknownPaths) {
      soup_server_message_set_status(msg, 200, nullptr);
      soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_STATIC, "", 0);
    } else {
      soup_server_message_set_status(msg, 404, nullptr);
    }
    return;
  }
  soup_server_message_set_status(msg, 200, nullptr);
  soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_COPY, found->second.data(),
                                   found->second.size());
}

}  // namespace sorvel::test
