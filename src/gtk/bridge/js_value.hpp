#pragma once

#include <jsc/jsc.h>

#include <optional>

#include "bridge/value.hpp"
#include "bridge/value_budget.hpp"

namespace sorvel::gtk {

// Converts what the page posted into bridge values: objects become Dict,
// arrays Array, strings, numbers and booleans themselves, null and undefined
// Null. Nothing when the value needs more than the budget allows (cyclic or
// widely shared references, huge sparse arrays, deep nesting) or memory runs
// out; never throws.
std::optional<bridge::Value> toBridgeValue(JSCValue* value, bridge::ValueLimits limits = {});

}  // namespace sorvel::gtk
