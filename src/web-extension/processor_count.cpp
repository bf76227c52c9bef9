#include "app/processor_count.hpp"

#include <webkit/webkit-web-process-extension.h>

#include <string>

#include "support/gobject_ptr.hpp"
#include "web-extension/app_document.hpp"

namespace sorvel::webprocess {

void installProcessorCount(const AppDocument& document) {
  // The web process's own affinity: its workers run here, and it inherits the
  // app's (taskset, a cpuset) when the engine starts it.
  const std::string script = "Object.defineProperty(globalThis, 'sorvelProcessors', { value: " +
                             std::to_string(app::processorsOfThisProcess()) +
                             ", writable: false, configurable: false, enumerable: false });";
  GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(document.pageContext, script.c_str(), -1));
  if (jsc_context_get_exception(document.pageContext))
    jsc_context_clear_exception(document.pageContext);
}

}  // namespace sorvel::webprocess
