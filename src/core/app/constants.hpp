#pragma once

#include <string_view>

namespace sorvel::app {

// The application's display name: window title, menu titles, the voice-over
// folder's name, default notification title, alert heading, FCPXML event name.
inline constexpr std::string_view appName = "Sorvel Voiceover";

// The page loaded at launch, served by the app's own content scheme.
inline constexpr std::string_view contentScheme = "sorvel-app";
inline constexpr std::string_view startURL = "sorvel-app://app/sorvel-voiceover/index.html";

// Persisted keys.
inline constexpr std::string_view zoomKey = "SorvelVoiceoverZoom";
inline constexpr std::string_view windowStateKey = "SorvelVoiceoverMain";

// Name under which the page posts its bridge messages.
inline constexpr std::string_view bridgeHandlerName = "sorvel";

}  // namespace sorvel::app
