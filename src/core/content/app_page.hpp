#pragma once

#include <string_view>

namespace sorvel::content {

// True only for documents of the app's own page: the content scheme (any case,
// as URL schemes are), the host exactly "app" with no user, password or port,
// and a path. "sorvel-app://app.evil/", "sorvel-app://app@x/", "sorvel-app://app:1/",
// "sorvel-app:app/" and "sorvel-app://app" are not. The navigation policy, the
// web process module and the bridge all ask this one question.
bool isAppPage(std::string_view uri);

}  // namespace sorvel::content
