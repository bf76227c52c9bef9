#include "content/media_permission.hpp"

#include <string>

#include "content/app_page.hpp"

namespace sorvel::content {

PermissionDecision decidePermission(PermissionKind kind, std::string_view pageUri,
                                    std::optional<bool> rememberedAnswer) {
  if (kind != PermissionKind::Microphone || !isAppPage(pageUri)) return PermissionDecision::Deny;
  if (!rememberedAnswer) return PermissionDecision::AskUser;
  return *rememberedAnswer ? PermissionDecision::Allow : PermissionDecision::Deny;
}

std::optional<PermissionState> queryPermission(std::string_view name, std::string_view pageUri,
                                               std::optional<bool> rememberedAnswer) {
  if (name != "microphone" || !isAppPage(pageUri)) return std::nullopt;
  if (!rememberedAnswer) return PermissionState::Prompt;
  return *rememberedAnswer ? PermissionState::Granted : PermissionState::Denied;
}

}  // namespace sorvel::content
