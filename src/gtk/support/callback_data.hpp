#pragma once

#include <glib-object.h>

#include <memory>

namespace sorvel::gtk {

// Data a GLib callback gets as a gpointer. It is owned by a unique_ptr up to
// the call that takes it, handed over with `release()`, and owned again by
// whoever GLib gives it back to: a one-shot callback with takeData, a destroy
// notify with dropData. No other new or delete.
template <typename T>
std::unique_ptr<T> takeData(gpointer data) {
  return std::unique_ptr<T>(static_cast<T*>(data));
}

// A GDestroyNotify for data of type T.
template <typename T>
void dropData(gpointer data) {
  takeData<T>(data);
}

}  // namespace sorvel::gtk
