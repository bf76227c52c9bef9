#pragma once

#include <string>
#include <string_view>

namespace sorvel::integrations {

// Body text for a notification server that reads markup: "&", "<" and ">"
// become entities, so the text shows as given instead of as markup.
std::string notificationMarkupEscape(std::string_view text);

// The body sent to the notification server: the maker label on the first line
// (where a subtitle would stand), then the message, if any.
std::string notificationBody(std::string_view body, bool serverReadsMarkup);

}  // namespace sorvel::integrations
