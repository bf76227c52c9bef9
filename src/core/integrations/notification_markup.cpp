#include "integrations/notification_markup.hpp"

#include "integrations/notification_script.hpp"

namespace sorvel::integrations {

std::string notificationMarkupEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string notificationBody(std::string_view body, bool serverReadsMarkup) {
  std::string out(kMakerLabel);
  if (body.empty()) return out;
  out += '\n';
  out += serverReadsMarkup ? notificationMarkupEscape(body) : std::string(body);
  return out;
}

}  // namespace sorvel::integrations
