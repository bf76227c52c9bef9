#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sorvel::content {

// A dropped file, opened at the drop: what the page reads is exactly the
// `size` bytes of the file that was dropped, whatever later happens to its
// path (replaced, turned into a link, a pipe or a device). The descriptor
// closes when the last reader lets go.
class PinnedFile {
 public:
  PinnedFile(int fd, std::uint64_t size, std::string name)
      : fd_(fd), size_(size), name_(std::move(name)) {}
  ~PinnedFile();
  PinnedFile(const PinnedFile&) = delete;
  PinnedFile& operator=(const PinnedFile&) = delete;

  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }
  // The name it was dropped under (its path's last component).
  const std::string& name() const { return name_; }

 private:
  int fd_;
  std::uint64_t size_;
  std::string name_;
};

// Opens a dropped path without ever waiting on it (O_NONBLOCK) and keeps it
// only when it is a regular file. A link is followed only when the user
// dropped the link itself (it is one at the drop); otherwise a path that has
// turned into a link meanwhile is refused (O_NOFOLLOW).
std::shared_ptr<PinnedFile> pinDroppedFile(const std::string& absolutePath);

// Files the user dropped on the window. The engine gives a page no access to
// dropped files, so the shell takes the drop and lets the app's page read each
// file under an address of its own that nobody can guess. Nothing else on the
// disk becomes reachable: only files pinned at a drop are ever served. Every
// file of the latest drop is kept, however many; the next drop replaces them.
class DroppedFiles {
 public:
  // Where the addresses live under the app's host; a dot folder, so no file
  // of the page itself can take the name.
  static constexpr std::string_view kFolder = "/.dropped/";

  // newToken: a fresh random token of URL-safe characters for each file
  // (default: 128 bits from the system's random source, as hex).
  explicit DroppedFiles(std::function<std::string()> newToken = {});

  // A new drop: the files of the previous one are forgotten.
  void beginDrop() { entries_.clear(); }
  // The URL path under which the pinned file is served from now on.
  std::string add(std::shared_ptr<PinnedFile> file);

  // The file behind a decoded request path, when it is a dropped file's path.
  std::shared_ptr<PinnedFile> find(std::string_view decodedPath) const;
  std::size_t size() const { return entries_.size(); }

 private:
  std::function<std::string()> newToken_;
  std::map<std::string, std::shared_ptr<PinnedFile>, std::less<>> entries_;
};

// 128 bits from the system's random source, as 32 lower-case hex digits.
std::string randomToken();

}  // namespace sorvel::content
