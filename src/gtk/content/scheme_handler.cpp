#include "gtk/content/scheme_handler.hpp"

#include <gio/gio.h>

#include <array>
#include <memory>
#include <string>
#include <utility>

#include "content/contained_file.hpp"
#include "content/scheme_mapping.hpp"
#include "content/url_path.hpp"
#include "gtk/content/pinned_file_stream.hpp"
#include "support/callback_data.hpp"
#include "support/gobject_ptr.hpp"

namespace sorvel::gtk {
namespace {

std::optional<std::string> registryMimeType(const std::string& file) {
  GCharPtr type(g_content_type_guess(file.c_str(), nullptr, 0, nullptr));
  if (!type) return std::nullopt;
  GCharPtr mime(g_content_type_get_mime_type(type.get()));
  if (!mime) return std::nullopt;
  return std::string(mime.get());
}

void finish(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length,
            const std::string& type) {
  auto response =
      GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream, length));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  const std::string lengthText = std::to_string(length);
  const std::array<std::pair<const char*, const char*>, 4> fields{{
      {"Content-Type", type.c_str()},
      {"Content-Length", lengthText.c_str()},
      {"Cache-Control", "no-cache"},
      {"Access-Control-Allow-Origin", "*"},
  }};
  for (const auto& [name, value] : fields) soup_message_headers_append(headers, name, value);
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void fail(WebKitURISchemeRequest* request) {
  GErrorPtr error(
      g_error_new_literal(urlErrorQuark(), urlErrorFileDoesNotExist, "Die Datei existiert nicht."));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

}  // namespace

GQuark urlErrorQuark() { return g_quark_from_static_string("sorvel-url-error"); }

SchemeHandler::SchemeHandler(const std::string& root) : root_(content::standardizePath(root)) {}

void SchemeHandler::registerOn(WebKitWebContext* context, const char* scheme) {
  webkit_web_context_register_uri_scheme(
      context, scheme,
      [](WebKitURISchemeRequest* request, gpointer self) {
        static_cast<const SchemeHandler*>(self)->start(request);
      },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
}

void SchemeHandler::start(WebKitURISchemeRequest* request) const {
  // The scheme only serves files: a request that carries a body (POST, PUT …)
  // is no way into the app, whatever the CORS headers let through.
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && g_strcmp0(method, "GET") != 0 && g_strcmp0(method, "HEAD") != 0) {
    fail(request);
    return;
  }
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const auto path = content::decodedURLPath(uri ? uri : "");
  if (auto dropped = path ? dropped_.find(*path) : nullptr) {
    serveDropped(request, std::move(dropped));
    return;
  }
  const auto file = path ? content::mapContentPath(root_, *path) : std::nullopt;
  auto contents = file ? content::readFileInside(root_, *file) : std::nullopt;
  if (!contents) {
    fail(request);
    return;
  }

  const std::string type = content::contentTypeFor(*file, registryMimeType(*file));
  const auto length = static_cast<gint64>(contents->size());
  // The bytes move into the stream once; GLib frees them with the stream.
  auto owned = std::make_unique<std::string>(std::move(*contents));
  const void* data = owned->data();
  const std::size_t size = owned->size();
  const GBytesPtr bytes(
      g_bytes_new_with_free_func(data, size, deleteData<std::string>, handOff(std::move(owned))));
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  finish(request, stream.get(), length, type);
}

void SchemeHandler::serveDropped(WebKitURISchemeRequest* request,
                                 std::shared_ptr<content::PinnedFile> file) const {
  const std::string name = file->name();
  // Streamed from the file pinned at the drop, read off the main loop: a
  // dropped take may be larger than memory, and its path may since lead elsewhere.
  const auto length = static_cast<gint64>(file->size());
  auto stream = GObjectPtr<GInputStream>::adopt(pinnedFileStreamNew(std::move(file), name));
  finish(request, stream.get(), length, content::contentTypeFor(name, registryMimeType(name)));
}

}  // namespace sorvel::gtk
