#pragma once

#include <jsc/jsc.h>

#include "bridge/value.hpp"

namespace sorvel::gtk {

// Converts what the page posted into bridge values: objects become Dict,
// arrays Array, strings, numbers and booleans themselves, null and undefined
// Null. Nesting beyond maxDepth (a posted value may be cyclic) becomes Null.
bridge::Value toBridgeValue(JSCValue* value, int maxDepth = 64);

}  // namespace sorvel::gtk
