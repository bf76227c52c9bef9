#include "gtk/bridge/js_value.hpp"

#include <memory>
#include <new>
#include <string>

#include "support/gobject_ptr.hpp"

namespace sorvel::gtk {
namespace {

using bridge::Value;
using bridge::ValueBudget;

struct StrvDeleter {
  void operator()(char** v) const { g_strfreev(v); }
};

std::optional<std::string> toStdString(JSCValue* value, ValueBudget& budget) {
  // One copy out of the engine, one into the string; large audio payloads
  // are then only moved.
  GBytesPtr bytes(jsc_value_to_string_as_bytes(value));
  if (!bytes) return std::string();
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  if (!budget.string(size)) return std::nullopt;
  return std::string(data ? data : "", data ? size : 0);
}

std::optional<Value> convert(JSCValue* value, std::size_t depth, ValueBudget& budget) {
  if (!budget.visit(depth)) return std::nullopt;
  if (!value || jsc_value_is_null(value) || jsc_value_is_undefined(value)) return Value();
  if (jsc_value_is_boolean(value)) return Value(jsc_value_to_boolean(value) != FALSE);
  if (jsc_value_is_number(value)) return Value(jsc_value_to_double(value));
  if (jsc_value_is_string(value)) {
    auto text = toStdString(value, budget);
    if (!text) return std::nullopt;
    return Value(std::move(*text));
  }
  if (jsc_value_is_array(value)) {
    auto length = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(value, "length"));
    const double declared = jsc_value_to_double(length.get());
    // The declared length is checked before anything is reserved: a sparse
    // array of length 1e7 costs nothing to post.
    if (!(declared >= 0) || declared > 4294967295.0 ||
        !budget.members(static_cast<std::size_t>(declared))) {
      return std::nullopt;
    }
    const auto count = static_cast<unsigned>(declared);
    Value::Array items;
    items.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
      auto item = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property_at_index(value, i));
      auto converted = convert(item.get(), depth + 1, budget);
      if (!converted) return std::nullopt;
      items.push_back(std::move(*converted));
    }
    return Value(std::move(items));
  }
  if (jsc_value_is_object(value)) {
    std::unique_ptr<char*, StrvDeleter> names(jsc_value_object_enumerate_properties(value));
    const std::size_t count = names ? g_strv_length(names.get()) : 0;
    if (!budget.members(count)) return std::nullopt;
    Value::Dict dict;
    for (char** name = names.get(); name && *name; ++name) {
      if (!budget.string(std::char_traits<char>::length(*name))) return std::nullopt;
      auto member = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(value, *name));
      auto converted = convert(member.get(), depth + 1, budget);
      if (!converted) return std::nullopt;
      dict.insert_or_assign(*name, std::move(*converted));
    }
    return Value(std::move(dict));
  }
  return Value();  // functions and symbols do not survive posting anyway
}

}  // namespace

std::optional<Value> toBridgeValue(JSCValue* value, bridge::ValueLimits limits) {
  ValueBudget budget(limits);
  try {
    return convert(value, 0, budget);
  } catch (const std::exception&) {
    // bad_alloc, length_error: the same answer as any value too big to look at.
    return std::nullopt;
  }
}

}  // namespace sorvel::gtk
