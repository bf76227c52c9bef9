#include "content/media_permission.hpp"

#include <string>

#include "app/constants.hpp"

namespace sorvel::content {

bool isOwnPage(std::string_view uri) {
  // Scheme names are case-insensitive; the host must be exactly "app" and be
  // followed by a path, so "sorvel-app://app.evil/" or "sorvel-app://apple/" fail.
  const std::string_view scheme = app::contentScheme;
  if (uri.size() < scheme.size() + 3) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    char c = uri[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != scheme[i]) return false;
  }
  const std::string_view rest = uri.substr(scheme.size());
  return rest.starts_with("://app/");
}

PermissionDecision decidePermission(PermissionKind kind, std::string_view pageUri,
                                    std::optional<bool> rememberedAnswer) {
  if (kind != PermissionKind::Microphone || !isOwnPage(pageUri)) return PermissionDecision::Deny;
  if (!rememberedAnswer) return PermissionDecision::AskUser;
  return *rememberedAnswer ? PermissionDecision::Allow : PermissionDecision::Deny;
}

}  // namespace sorvel::content
