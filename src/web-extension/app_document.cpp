#include "web-extension/app_document.hpp"

#include "web-extension/byte_channel.hpp"

namespace sorvel::webprocess {

void appDocumentReady(const AppDocument& document) {
  installPageBridge(document);
  installDialogTickets(document);
  installByteChannel(document.page, document.frame, webkit_script_world_get_default());
}

}  // namespace sorvel::webprocess
