#pragma once

#include <string>

namespace sorvel::bridge {

// A human-readable, German where known, description of a system error number.
std::string describeError(int errnum);

}  // namespace sorvel::bridge
