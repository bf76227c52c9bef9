// The runner's parser must accept exactly the statements the app writes and
// give back the very title and body that went in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "integrations/notification_script.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorvel::integrations;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // Any text: what parses must be a statement the app could have written.
  if (const auto parsed = parseNotificationScript(input)) {
    check(notificationScript(parsed->title, parsed->body) == input);
  }

  // Title, a zero byte, then the body: the round trip is exact.
  const std::size_t split = input.find('\0');
  const std::string title(input.substr(0, split));
  const std::string body(split == std::string_view::npos ? "" : input.substr(split + 1));
  const auto back = parseNotificationScript(notificationScript(title, body));
  check(back.has_value() && back->title == title && back->body == body);
  return 0;
}
