#include "gtk/support/main_loop_work.hpp"

#include <glib.h>

#include <memory>
#include <utility>

#include "support/callback_data.hpp"

namespace sorvel::gtk {

std::unique_ptr<bridge::ThreadWorkQueue> makeMainLoopWorkQueue(std::size_t capacity) {
  using Continuation = bridge::WorkQueue::Continuation;
  // Always as a source of the main context, never g_main_context_invoke: that
  // runs the answer at once on the worker's thread whenever it can acquire
  // the context, i.e. while the main thread is not iterating it.
  return std::make_unique<bridge::ThreadWorkQueue>(capacity, [](Continuation then) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
          (*static_cast<Continuation*>(data))();
          return G_SOURCE_REMOVE;
        },
        handOff(std::make_unique<Continuation>(std::move(then))), deleteData<Continuation>);
  });
}

}  // namespace sorvel::gtk
