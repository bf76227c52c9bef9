#include "integrations/notification_markup.hpp"

#include "integrations/notification_script.hpp"
#include "integrations/xml_escape.hpp"

namespace sorvel::integrations {

std::string notificationMarkupEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (const char* entity = markupEntity(static_cast<unsigned char>(c))) {
      out += entity;
    } else {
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
