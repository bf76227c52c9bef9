#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvel::content {

enum class NavigationDecision {
  Allow,
  // Hand the address to the desktop's default handler and keep the page where it is.
  OpenExternallyAndCancel,
};

// The scheme of an absolute address ("https" of "https://x"); nullopt when it has none.
std::optional<std::string_view> urlScheme(std::string_view url);

// Link clicks to web addresses go to the browser; everything else stays in the view.
NavigationDecision decideNavigation(std::optional<std::string_view> url, bool isLinkClick);

// Whether the main frame may show a document from this address: only the app's
// own page, whatever started the navigation (script, form, redirect, history,
// drop, the view itself).
bool mainFrameMayShow(std::optional<std::string_view> url);

// Navigations to documents that come without a response of their own
// (about:blank, data:) commit before any later check could stop them, and the
// engine does not say which frame a navigation is for: they are refused in
// every frame. A frame's first empty document and srcdoc frames are not
// navigations and stay.
bool isResponselessDocument(std::optional<std::string_view> url);

// Address a new-window request hands to the desktop; nullopt when there is nothing to open.
std::optional<std::string> newWindowAddress(std::optional<std::string_view> url);

}  // namespace sorvel::content
