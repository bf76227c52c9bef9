#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sorvel::content {

// Files the user dropped on the window. The engine gives a page no access to
// dropped files, so the shell takes the drop and lets the app's page read each
// file under an address of its own that nobody can guess. Nothing else on the
// disk becomes reachable: only paths handed to add() are ever served.
class DroppedFiles {
 public:
  // Where the addresses live under the app's host; a dot folder, so no file
  // of the page itself can take the name.
  static constexpr std::string_view kFolder = "/.dropped/";
  // Older drops are forgotten beyond this many files.
  static constexpr std::size_t kKept = 256;

  // newToken: a fresh random token of URL-safe characters for each file
  // (default: 128 bits from the system's random source, as hex).
  explicit DroppedFiles(std::function<std::string()> newToken = {});

  // The URL path under which the file at absolutePath is served from now on.
  std::string add(std::string absolutePath);

  // The file behind a decoded request path, when it is a dropped file's path.
  std::optional<std::string> find(std::string_view decodedPath) const;

 private:
  struct Entry {
    std::string urlPath;
    std::string file;
  };
  std::function<std::string()> newToken_;
  std::deque<Entry> entries_;
};

// 128 bits from the system's random source, as 32 lower-case hex digits.
std::string randomToken();

}  // namespace sorvel::content
