#pragma once

#include <string>

namespace sorvel::bridge {

// Not an errno: every numbered variant of a name is taken.
inline constexpr int noFreeNameError = 0x10001;

// A human-readable, German where known, description of a system error number:
// the failures saves and reads of the user's files meet in practice.
std::string describeError(int errnum);

}  // namespace sorvel::bridge
