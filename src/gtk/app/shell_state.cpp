#include "gtk/app/shell_state.hpp"

#include "gtk/app/app_delegate.hpp"

namespace sorvel::gtk {

ShellState& shellState(AppDelegate& app) {
  GObject* owner = G_OBJECT(app.application());
  auto* state = static_cast<ShellState*>(g_object_get_data(owner, "sorvel-shell-state"));
  if (!state) {
    state = new ShellState;
    g_object_set_data_full(owner, "sorvel-shell-state", state,
                           [](gpointer p) { delete static_cast<ShellState*>(p); });
  }
  return *state;
}

}  // namespace sorvel::gtk
