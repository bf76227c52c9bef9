#pragma once

#include <glib-object.h>

#include <memory>

namespace sorvel {

// The one way user data of a C callback is owned: made as a unique_ptr, given
// up with handOff, and taken back by exactly one of
// - reclaim<T>, in a callback that runs once (an async reply);
// - deleteData<T>, as the GDestroyNotify of a source, a function or an object;
// - deleteClosureData<T>, as the GClosureNotify of a signal handler.
template <typename T>
gpointer handOff(std::unique_ptr<T> data) {
  return data.release();
}

template <typename T>
std::unique_ptr<T> reclaim(gpointer data) {
  return std::unique_ptr<T>(static_cast<T*>(data));
}

template <typename T>
void deleteData(gpointer data) {
  delete static_cast<T*>(data);
}

template <typename T>
void deleteClosureData(gpointer data, GClosure*) {
  delete static_cast<T*>(data);
}

// Data that lives as long as the object it is kept on; the pointer returned
// stays valid until then.
template <typename T>
T* keepOn(gpointer object, const char* key, std::unique_ptr<T> data) {
  T* kept = data.get();
  g_object_set_data_full(G_OBJECT(object), key, handOff(std::move(data)), deleteData<T>);
  return kept;
}

}  // namespace sorvel
