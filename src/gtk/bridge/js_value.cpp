#include "gtk/bridge/js_value.hpp"

#include "gtk/support/gobject_ptr.hpp"

namespace sorvel::gtk {
namespace {

struct StrvDeleter {
  void operator()(char** v) const { g_strfreev(v); }
};

std::string toStdString(JSCValue* value) {
  // One copy out of the engine, one into the string; large audio payloads
  // are then only moved.
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(data ? data : "", data ? size : 0);
  g_bytes_unref(bytes);
  return text;
}

}  // namespace

bridge::Value toBridgeValue(JSCValue* value, int maxDepth) {
  using bridge::Value;
  if (!value || jsc_value_is_null(value) || jsc_value_is_undefined(value)) return Value();
  if (jsc_value_is_boolean(value)) return Value(jsc_value_to_boolean(value) != FALSE);
  if (jsc_value_is_number(value)) return Value(jsc_value_to_double(value));
  if (jsc_value_is_string(value)) return Value(toStdString(value));
  if (maxDepth <= 0) return Value();
  if (jsc_value_is_array(value)) {
    auto length = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(value, "length"));
    const auto count = static_cast<unsigned>(jsc_value_to_double(length.get()));
    Value::Array items;
    items.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
      auto item = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property_at_index(value, i));
      items.push_back(toBridgeValue(item.get(), maxDepth - 1));
    }
    return Value(std::move(items));
  }
  if (jsc_value_is_object(value)) {
    Value::Dict dict;
    std::unique_ptr<char*, StrvDeleter> names(jsc_value_object_enumerate_properties(value));
    for (char** name = names.get(); name && *name; ++name) {
      auto member = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(value, *name));
      dict.insert_or_assign(*name, toBridgeValue(member.get(), maxDepth - 1));
    }
    return Value(std::move(dict));
  }
  return Value();
}

}  // namespace sorvel::gtk
