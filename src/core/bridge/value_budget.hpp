#pragma once

#include <cstddef>

namespace sorvel::bridge {

// How much of a posted value the bridge is willing to look at. Every visit
// counts, so a shared or cyclic reference costs as often as it is reached.
struct ValueLimits {
  std::size_t nodes = 10000;                       // values visited, containers and leaves
  std::size_t depth = 32;                          // nesting of arrays and objects
  std::size_t arrayLength = 10000;                 // declared length of one array (sparse ones too)
  std::size_t stringBytes = std::size_t{1} << 30;  // all strings and keys together
};

// Spends a value conversion's budget; once one limit is passed, every further
// request fails too, so the caller can stop at the first refusal.
class ValueBudget {
 public:
  explicit ValueBudget(ValueLimits limits = {}) : limits_(limits) {}

  // One more value at the given nesting depth (0 for the message itself).
  bool visit(std::size_t depth) {
    if (exhausted_ || depth > limits_.depth || nodes_ >= limits_.nodes) return fail();
    ++nodes_;
    return true;
  }
  // An array about to be walked, or an object with that many keys.
  bool members(std::size_t count) {
    if (exhausted_ || count > limits_.arrayLength || count > limits_.nodes - nodes_) return fail();
    return true;
  }
  bool string(std::size_t bytes) {
    if (exhausted_ || bytes > limits_.stringBytes - stringBytes_) return fail();
    stringBytes_ += bytes;
    return true;
  }
  bool exhausted() const { return exhausted_; }

 private:
  bool fail() {
    exhausted_ = true;
    return false;
  }

  ValueLimits limits_;
  std::size_t nodes_ = 0;
  std::size_t stringBytes_ = 0;
  bool exhausted_ = false;
};

}  // namespace sorvel::bridge
