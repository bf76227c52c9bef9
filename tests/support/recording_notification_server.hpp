#pragma once

// A stand-in for the desktop's notification service: owns
// org.freedesktop.Notifications on the session bus and records every Notify call.

#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/gobject_ptr.hpp"
#include "support/main_loop_wait.hpp"

namespace sorvel::test {

struct RecordedNotification {
  std::string appName;
  guint32 replacesId = 0;
  std::string appIcon;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
  std::string desktopEntryHint;
  gint32 expireTimeout = 0;
};

class RecordingNotificationServer {
 public:
  explicit RecordingNotificationServer(bool bodyMarkup = true) : bodyMarkup_(bodyMarkup) {
    bus_ = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus_) return;
    const std::unique_ptr<GDBusNodeInfo, void (*)(GDBusNodeInfo*)> node(
        g_dbus_node_info_new_for_xml(kInterfaceXml, nullptr), g_dbus_node_info_unref);
    static const GDBusInterfaceVTable vtable{
        &RecordingNotificationServer::onCall, nullptr, nullptr, {}};
    registration_ =
        g_dbus_connection_register_object(bus_.get(), "/org/freedesktop/Notifications",
                                          node->interfaces[0], &vtable, this, nullptr, nullptr);
    ownerId_ = g_bus_own_name_on_connection(
        bus_.get(), "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const char*, gpointer self) {
          static_cast<RecordingNotificationServer*>(self)->owned_ = true;
        },
        nullptr, this, nullptr);
  }
  ~RecordingNotificationServer() {
    if (ownerId_) g_bus_unown_name(ownerId_);
    if (registration_) g_dbus_connection_unregister_object(bus_.get(), registration_);
  }
  RecordingNotificationServer(const RecordingNotificationServer&) = delete;
  RecordingNotificationServer& operator=(const RecordingNotificationServer&) = delete;

  // Pumps the main context until the bus name is ours.
  bool start() {
    return registration_ && runUntil([this] { return owned_; }, 10s);
  }
  bool waitForCalls(std::size_t count, std::chrono::milliseconds timeout = 10s) {
    return runUntil([&] { return calls_.size() >= count; }, timeout);
  }
  const std::vector<RecordedNotification>& calls() const { return calls_; }

 private:
  static constexpr const char* kInterfaceXml =
      "<node><interface name='org.freedesktop.Notifications'>"
      "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
      "<arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='s' direction='in'/><arg type='as' direction='in'/>"
      "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
      "<arg type='u' direction='out'/></method>"
      "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
      "<method name='GetServerInformation'><arg type='s' direction='out'/>"
      "<arg type='s' direction='out'/><arg type='s' direction='out'/>"
      "<arg type='s' direction='out'/></method>"
      "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
      "</interface></node>";

  static void onCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                     GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<RecordingNotificationServer*>(data);
    const std::string name = method;
    if (name == "Notify") {
      RecordedNotification n;
      const char *app, *icon, *summary, *body;
      GVariantIter* actions;
      GVariant* hintsOut = nullptr;
      g_variant_get(params, "(&su&s&s&sas@a{sv}i)", &app, &n.replacesId, &icon, &summary, &body,
                    &actions, &hintsOut, &n.expireTimeout);
      const GVariantPtr hints(hintsOut);
      n.appName = app;
      n.appIcon = icon;
      n.summary = summary;
      n.body = body;
      const char* action;
      while (g_variant_iter_loop(actions, "&s", &action)) n.actions.emplace_back(action);
      g_variant_iter_free(actions);
      const char* entry = nullptr;
      if (g_variant_lookup(hints.get(), "desktop-entry", "&s", &entry)) n.desktopEntryHint = entry;
      self->calls_.push_back(std::move(n));
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(u)", static_cast<guint32>(self->calls_.size())));
    } else if (name == "GetCapabilities") {
      const char* withMarkup[] = {"body", "body-markup", nullptr};
      const char* plain[] = {"body", nullptr};
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(^as)", self->bodyMarkup_ ? withMarkup : plain));
    } else if (name == "GetServerInformation") {
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(ssss)", "recorder", "tests", "1", "1.2"));
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  bool bodyMarkup_;
  GObjectPtr<GDBusConnection> bus_;
  guint registration_ = 0;
  guint ownerId_ = 0;
  bool owned_ = false;
  std::vector<RecordedNotification> calls_;
};

}  // namespace sorvel::test
