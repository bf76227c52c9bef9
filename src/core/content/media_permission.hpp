#pragma once

#include <optional>
#include <string_view>

namespace sorvel::content {

// What a page asks the engine for.
enum class PermissionKind {
  Microphone,  // audio capture only
  Camera,      // any request that includes video capture
  Screen,      // display capture
  Other,       // geolocation, notifications, pointer lock, ...
};

enum class PermissionDecision { Allow, Deny, AskUser };

// The microphone is granted only to the app's own pages, after the user said
// yes once in this run; everything else is refused without asking.
PermissionDecision decidePermission(PermissionKind kind, std::string_view pageUri,
                                    std::optional<bool> rememberedAnswer);

}  // namespace sorvel::content
