#include "gtk/support/main_loop_work.hpp"

#include <glib.h>

#include <utility>

namespace sorvel::gtk {

std::unique_ptr<bridge::ThreadWorkQueue> makeMainLoopWorkQueue(std::size_t capacity) {
  using Continuation = bridge::WorkQueue::Continuation;
  return std::make_unique<bridge::ThreadWorkQueue>(capacity, [](Continuation then) {
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
          (*static_cast<Continuation*>(data))();
          return G_SOURCE_REMOVE;
        },
        new Continuation(std::move(then)),
        +[](gpointer data) { delete static_cast<Continuation*>(data); });
  });
}

}  // namespace sorvel::gtk
