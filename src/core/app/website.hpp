#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvel::app {

inline constexpr std::string_view defaultWebsite = "https://www.vantaro.de";

// Host name of an https address ("www.vantaro.de"); nullopt for anything else,
// including addresses with user info, an empty host or control characters.
std::optional<std::string> httpsHost(std::string_view address);

// The configured website when it is a usable https address, else the default.
std::string websiteFromSetting(std::optional<std::string_view> configured);

}  // namespace sorvel::app
