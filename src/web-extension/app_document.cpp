#include "web-extension/app_document.hpp"

#include "bridge/page_channel.hpp"

namespace sorvel::webprocess {
namespace {

// The tag of the document the page's main frame holds, kept on the page.
constexpr const char currentDocumentKey[] = "sorvel-current-document";

}  // namespace

void tellView(WebKitWebPage* page, std::string_view messageName, const std::string& tag) {
  const std::string name(messageName);
  WebKitUserMessage* message =
      webkit_user_message_new(name.c_str(), g_variant_new_string(tag.c_str()));
  webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
}

void announceDocument(WebKitWebPage* page, const std::string& tag) {
  g_object_set_data_full(G_OBJECT(page), currentDocumentKey, g_strdup(tag.c_str()), g_free);
  tellView(page, bridge::documentMessageName, tag);
}

bool isCurrentDocument(WebKitWebPage* page, std::string_view tag) {
  const auto* current =
      static_cast<const char*>(g_object_get_data(G_OBJECT(page), currentDocumentKey));
  return current && *current && tag == current;
}

void appDocumentReady(const AppDocument& document) {
  installPageBridge(document);
  installDialogTickets(document);
  installByteChannel(document);
  installProcessorCount(document);
}

}  // namespace sorvel::webprocess
