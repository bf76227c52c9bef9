#include "bridge/bridge.hpp"

namespace sorvel::bridge {

// Placeholder until the command dispatch lands: refuses every message.
void Bridge::handle(const Value&, ReplyFn reply) {
  (void)services_;
  reply(Reply::error("Unbekannter Befehl"));
}

}  // namespace sorvel::bridge
