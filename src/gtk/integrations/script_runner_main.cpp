// sorvel-script-runner: carries out the one notification statement the app
// sends and posts it through the desktop's notification service.
//
//   sorvel-script-runner -e 'display notification "BODY" with title "TITLE" subtitle "VANTARO"'

#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "integrations/notification_markup.hpp"
#include "integrations/notification_script.hpp"
#include "support/gobject_ptr.hpp"

namespace {

using sorvel::GCharPtr;
using sorvel::GErrorPtr;
using sorvel::GObjectPtr;
using sorvel::GVariantPtr;
using sorvel::OutError;

constexpr const char* kBusName = "org.freedesktop.Notifications";
constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

int refuse(const char* why) {
  std::fprintf(stderr,
               "sorvel-script-runner: %s\n"
               "usage: sorvel-script-runner -e 'display notification \"BODY\" with title "
               "\"TITLE\" subtitle \"VANTARO\"'\n",
               why);
  return 2;
}

// D-Bus strings must be UTF-8: bytes that are not become U+FFFD.
std::string validUtf8(const std::string& text) {
  const GCharPtr valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  return valid.get();
}

bool serverReadsMarkup(GDBusConnection* bus) {
  const GVariantPtr reply(g_dbus_connection_call_sync(
      bus, kBusName, kObjectPath, kInterface, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
  if (!reply) return false;
  bool markup = false;
  GVariantIter* caps = nullptr;
  const char* cap = nullptr;
  g_variant_get(reply.get(), "(as)", &caps);
  while (g_variant_iter_loop(caps, "&s", &cap)) {
    if (std::strcmp(cap, "body-markup") == 0) markup = true;
  }
  g_variant_iter_free(caps);
  return markup;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "-e") != 0) {
    return refuse("expected exactly two arguments: -e and one statement");
  }
  const auto text = sorvel::integrations::parseNotificationScript(argv[2]);
  if (!text) return refuse("this statement is not understood");

  GErrorPtr error;
  const auto bus = GObjectPtr<GDBusConnection>::adopt(
      g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, OutError(error)));
  if (!bus) {
    std::fprintf(stderr, "sorvel-script-runner: no session bus: %s\n", error->message);
    return 1;
  }

  const std::string summary = validUtf8(text->title);
  const std::string body =
      sorvel::integrations::notificationBody(validUtf8(text->body), serverReadsMarkup(bus.get()));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("sorvel-voiceover"));
  const GVariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), kBusName, kObjectPath, kInterface, "Notify",
      g_variant_new("(susssasa{sv}i)", "Sorvel Voiceover", 0u, "sorvel-voiceover", summary.c_str(),
                    body.c_str(), nullptr, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, OutError(error)));
  if (!reply) {
    std::fprintf(stderr, "sorvel-script-runner: notification not posted: %s\n", error->message);
    return 1;
  }
  return 0;
}
