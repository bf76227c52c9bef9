#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvel::integrations {

// The maker label every notification carries.
inline constexpr std::string_view kMakerLabel = "VANTARO";

// Every backslash doubled, then every double quote preceded by a backslash.
std::string scriptEscape(std::string_view text);

// display notification "{body}" with title "{title}" subtitle "VANTARO"
std::string notificationScript(std::string_view title, std::string_view body);

// A command-line argument ends at its first NUL byte; each NUL becomes U+FFFD
// so the rest of the statement still reaches the runner.
std::string argumentSafe(std::string_view text);

struct NotificationText {
  std::string title;
  std::string body;
  bool operator==(const NotificationText&) const = default;
};

// Reads back exactly the statement notificationScript writes and undoes the
// escaping. Anything else (other words, spacing, subtitle, escapes other than
// \\ and \", text after the statement) gives nothing.
std::optional<NotificationText> parseNotificationScript(std::string_view script);

}  // namespace sorvel::integrations
