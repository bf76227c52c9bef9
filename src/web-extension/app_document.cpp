#include "web-extension/app_document.hpp"

namespace sorvel::extension {

void appDocumentReady(const AppDocument& document) { installPageBridge(document); }

}  // namespace sorvel::extension
