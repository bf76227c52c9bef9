#pragma once

#include <cstddef>
#include <string_view>

namespace sorvel::app {

// A menu command's action, spelled once for the menu table and the action tables.
class ActionName {
 public:
  constexpr ActionName() = default;
  // "app.zoomIn" (the application) or "win.close" (the main window). Always a
  // string literal, so name() stays NUL-terminated.
  constexpr ActionName(const char* detailed) : detailed_(detailed) {}

  constexpr std::string_view detailed() const { return detailed_; }
  constexpr operator std::string_view() const { return detailed_; }
  constexpr bool empty() const { return detailed_.empty(); }
  constexpr bool ofApplication() const { return detailed_.starts_with("app."); }
  constexpr bool ofWindow() const { return detailed_.starts_with("win."); }
  // "zoomIn": the name inside its scope, as the action map knows it.
  constexpr const char* name() const { return detailed_.data() + scopeLength; }

  friend constexpr bool operator==(ActionName a, ActionName b) {
    return a.detailed_ == b.detailed_;
  }

 private:
  static constexpr std::size_t scopeLength = 4;  // "app." or "win."
  std::string_view detailed_;
};

namespace action {
// The application's own commands and the application-wide ones.
inline constexpr ActionName about = "app.about";
inline constexpr ActionName openWebsite = "app.openWebsite";
inline constexpr ActionName hide = "app.hide";
inline constexpr ActionName hideOthers = "app.hideOthers";
inline constexpr ActionName quit = "app.quit";
inline constexpr ActionName openFolder = "app.openFolder";
inline constexpr ActionName revokeMicrophone = "app.revokeMicrophone";
inline constexpr ActionName reload = "app.reload";
inline constexpr ActionName zoomIn = "app.zoomIn";
inline constexpr ActionName zoomOut = "app.zoomOut";
inline constexpr ActionName zoomReset = "app.zoomReset";
// The main window and the page's editing.
inline constexpr ActionName close = "win.close";
inline constexpr ActionName minimize = "win.minimize";
inline constexpr ActionName maximize = "win.maximize";
inline constexpr ActionName fullscreen = "win.fullscreen";
inline constexpr ActionName undo = "win.undo";
inline constexpr ActionName redo = "win.redo";
inline constexpr ActionName cut = "win.cut";
inline constexpr ActionName copy = "win.copy";
inline constexpr ActionName paste = "win.paste";
inline constexpr ActionName selectAll = "win.selectAll";
}  // namespace action

}  // namespace sorvel::app
