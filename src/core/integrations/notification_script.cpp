#include "integrations/notification_script.hpp"

namespace sorvel::integrations {
namespace {

constexpr std::string_view kBefore = "display notification \"";
constexpr std::string_view kBetween = "\" with title \"";
constexpr std::string_view kAfter = "\" subtitle \"VANTARO\"";

bool consume(std::string_view& rest, std::string_view expected) {
  if (!rest.starts_with(expected)) return false;
  rest.remove_prefix(expected.size());
  return true;
}

// Reads an escaped string up to (not including) its closing double quote.
std::optional<std::string> unescapeUntilQuote(std::string_view& rest) {
  std::string out;
  while (!rest.empty()) {
    const char c = rest.front();
    if (c == '"') return out;
    if (c == '\\') {
      if (rest.size() < 2 || (rest[1] != '\\' && rest[1] != '"')) return std::nullopt;
      out += rest[1];
      rest.remove_prefix(2);
      continue;
    }
    out += c;
    rest.remove_prefix(1);
  }
  return std::nullopt;  // no closing quote
}

}  // namespace

std::string scriptEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

std::string notificationScript(std::string_view title, std::string_view body) {
  std::string script(kBefore);
  script += scriptEscape(body);
  script += kBetween;
  script += scriptEscape(title);
  script += kAfter;
  return script;
}

std::string argumentSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\0') {
      out += "\xEF\xBF\xBD";
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<NotificationText> parseNotificationScript(std::string_view script) {
  std::string_view rest = script;
  if (!consume(rest, kBefore)) return std::nullopt;
  auto body = unescapeUntilQuote(rest);
  if (!body || !consume(rest, kBetween)) return std::nullopt;
  auto title = unescapeUntilQuote(rest);
  if (!title || !consume(rest, kAfter) || !rest.empty()) return std::nullopt;
  return NotificationText{std::move(*title), std::move(*body)};
}

}  // namespace sorvel::integrations
