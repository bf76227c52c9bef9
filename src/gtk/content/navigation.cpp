#include "gtk/content/navigation.hpp"

#include <optional>
#include <string_view>

#include "content/navigation_policy.hpp"

namespace sorvel::gtk {
namespace {

std::optional<std::string_view> addressOf(WebKitNavigationAction* action) {
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!uri) return std::nullopt;
  return std::string_view(uri);
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
  // New-window requests are left to "create", so each opens the browser once.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const auto address = addressOf(action);
  const bool linkClick = action && webkit_navigation_action_get_navigation_type(action) ==
                                       WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (content::decideNavigation(address, linkClick) ==
      content::NavigationDecision::OpenExternallyAndCancel) {
    (*static_cast<OpenAddress*>(data))(std::string(*address));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;  // WebKit's default: go ahead
}

GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  if (auto address = content::newWindowAddress(addressOf(action))) {
    (*static_cast<OpenAddress*>(data))(*address);
  }
  return nullptr;  // never a second view
}

// A link the engine cannot show (mailto:, unknown schemes) would otherwise replace
// the studio page, and whatever the user had in it, with an error page. Failed
// loads show nothing: the page that was there stays, a failed start leaves the
// window's background.
gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer) { return TRUE; }

}  // namespace

void connectNavigationPolicy(WebKitWebView* web, OpenAddress openAddress) {
  auto* stored = new OpenAddress(std::move(openAddress));
  g_object_set_data_full(G_OBJECT(web), "sorvel-open-address", stored,
                         [](gpointer p) { delete static_cast<OpenAddress*>(p); });
  g_signal_connect(web, "decide-policy", G_CALLBACK(onDecidePolicy), stored);
  g_signal_connect(web, "create", G_CALLBACK(onCreate), stored);
  g_signal_connect(web, "load-failed", G_CALLBACK(onLoadFailed), nullptr);
}

}  // namespace sorvel::gtk
