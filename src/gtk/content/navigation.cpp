#include "gtk/content/navigation.hpp"

#include <memory>
#include <optional>
#include <string_view>

#include "content/launch_policy.hpp"
#include "content/navigation_policy.hpp"
#include "support/callback_data.hpp"

namespace sorvel::gtk {
namespace {

struct Policy {
  OpenAddress open;
  content::GestureGate gestures;

  // Hands the address to the desktop only for a fresh press of the user's
  // that the engine vouches for, and only web and mail addresses.
  void launch(std::string_view address, WebKitNavigationAction* action) {
    if (!content::isLaunchableAddress(address)) return;
    const bool gesture = action && webkit_navigation_action_is_user_gesture(action);
    if (gestures.takeLaunch(gesture)) open(std::string(address));
  }
};

std::optional<std::string_view> addressOf(WebKitNavigationAction* action) {
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!uri) return std::nullopt;
  return std::string_view(uri);
}

// The main frame keeps the app's own page. The navigation action does not say
// which frame it targets, the response does: anything else for the main frame
// is refused there, before it can replace the page.
gboolean decideResponse(WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return FALSE;
  WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  const char* asked = request ? webkit_uri_request_get_uri(request) : nullptr;
  const char* got = response ? webkit_uri_response_get_uri(response) : nullptr;
  if (content::mainFrameMayShow(asked ? std::optional<std::string_view>(asked) : std::nullopt) &&
      content::mainFrameMayShow(got ? std::optional<std::string_view>(got) : std::nullopt)) {
    return FALSE;
  }
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return TRUE;
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    return decideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
  }
  // New-window requests are left to "create", so each opens the browser once.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const auto address = addressOf(action);
  if (content::isResponselessDocument(address)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  const bool linkClick = action && webkit_navigation_action_get_navigation_type(action) ==
                                       WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (content::decideNavigation(address, linkClick) ==
      content::NavigationDecision::OpenExternallyAndCancel) {
    static_cast<Policy*>(data)->launch(*address, action);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;  // WebKit's default: go ahead
}

GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  if (auto address = content::newWindowAddress(addressOf(action))) {
    static_cast<Policy*>(data)->launch(*address, action);
  }
  return nullptr;  // never a second view
}

// Real presses only: script cannot make these events.
gboolean onInput(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
  const GdkEventType type = gdk_event_get_event_type(event);
  if (type == GDK_BUTTON_PRESS || type == GDK_KEY_PRESS || type == GDK_TOUCH_BEGIN) {
    static_cast<Policy*>(data)->gestures.userInput();
  }
  return FALSE;  // the page gets every event as before
}

// A link the engine cannot show (mailto:, unknown schemes) would otherwise replace
// the studio page, and whatever the user had in it, with an error page. Failed
// loads show nothing: the page that was there stays, a failed start leaves the
// window's background.
// Documents that come without a response of their own (about:blank, data:)
// are stopped as their load starts or is redirected, before they commit.
void onLoadChanged(WebKitWebView* web, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_REDIRECTED) return;
  const char* uri = webkit_web_view_get_uri(web);
  if (!content::mainFrameMayShow(uri ? std::optional<std::string_view>(uri) : std::nullopt)) {
    webkit_web_view_stop_loading(web);
  }
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer) { return TRUE; }

}  // namespace

void connectNavigationPolicy(WebKitWebView* web, OpenAddress openAddress) {
  Policy* stored = keepOn(web, "sorvel-open-address",
                          std::make_unique<Policy>(Policy{std::move(openAddress), {}}));
  GtkEventController* input = gtk_event_controller_legacy_new();
  gtk_event_controller_set_propagation_phase(input, GTK_PHASE_CAPTURE);
  g_signal_connect(input, "event", G_CALLBACK(onInput), stored);
  gtk_widget_add_controller(GTK_WIDGET(web), input);
  g_signal_connect(web, "decide-policy", G_CALLBACK(onDecidePolicy), stored);
  g_signal_connect(web, "create", G_CALLBACK(onCreate), stored);
  g_signal_connect(web, "load-failed", G_CALLBACK(onLoadFailed), nullptr);
  g_signal_connect(web, "load-changed", G_CALLBACK(onLoadChanged), stored);
}

}  // namespace sorvel::gtk
