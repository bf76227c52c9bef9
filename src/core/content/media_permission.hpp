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
// yes once (the answer is kept across runs until revoked in the menu);
// everything else is refused without asking.
PermissionDecision decidePermission(PermissionKind kind, std::string_view pageUri,
                                    std::optional<bool> rememberedAnswer);

// What a page learns when it asks whether a permission is granted, without
// asking the user: the app's own pages learn the kept microphone answer, so
// the studio can open its level meter at once; others learn nothing (nullopt:
// the engine's own answer stands).
enum class PermissionState { Granted, Denied, Prompt };
std::optional<PermissionState> queryPermission(std::string_view name, std::string_view pageUri,
                                               std::optional<bool> rememberedAnswer);

}  // namespace sorvel::content
