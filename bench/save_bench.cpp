// "save" through the real bridge against the plain cost of writing and syncing
// the same bytes, measured in the same run on the same disk.
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bridge/base64.hpp"
#include "bridge/bridge.hpp"

using namespace sorvel::bridge;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Folders : UserFolders {
  fs::path root;
  std::optional<fs::path> musicFolder() const override { return root; }
  fs::path homeFolder() const override { return root; }
};
struct NoDesktop : Desktop {
  bool openAddress(const std::string&) override { return true; }
  void revealFile(const fs::path&, DoneFn done) override { done(std::nullopt); }
};
struct NoFinalCut : FinalCutHandoff {
  void sendToFinalCut(const FinalCutRequest&, ReplyFn reply) override { reply(Reply::success()); }
};
struct NoNotifier : Notifier {
  void notify(const std::string&, const std::string&, DoneFn done) override { done(std::nullopt); }
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// CPU time of the whole process, helper threads included: on a busy machine the
// save (mostly CPU) suffers more than the plain write (mostly waiting on the disk).
double cpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The limit: one write of the whole buffer and an fsync into a new file.
double writeAndSync(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  const auto start = Clock::now();
  const int fd = ::open(file.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) std::abort();
  ::close(fd);
  const double t = seconds(Clock::now() - start);
  fs::remove(file);
  return t;
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "sorvel-save-bench.XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path root = pattern;
  Folders folders;
  folders.root = root;
  NoDesktop desktop;
  NoFinalCut finalCut;
  NoNotifier notifier;
  Bridge bridge({folders, desktop, finalCut, notifier});
  const int rounds = 7;

  std::printf("%-8s %12s %10s %14s %10s %12s %8s %8s\n", "size", "decode GB/s", "decode s",
              "write+fsync s", "save s", "save cpu s", "ratio", "best");
  for (std::size_t mb : {10u, 100u}) {
    std::vector<std::uint8_t> bytes(mb << 20);
    std::uint32_t x = 12345;
    for (auto& b : bytes) b = static_cast<std::uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
    const std::string b64 = base64Encode(bytes);
    Value::Dict body{{"cmd", Value("save")}, {"name", Value("bench.wav")}, {"b64", Value(b64)}};
    const Value message(std::move(body));

    std::vector<std::uint8_t> out(bytes.size());
    std::vector<double> decode, limit, save, saveCpu;
    for (int r = 0; r < rounds; ++r) {
      const auto start = Clock::now();
      if (!base64DecodeGroups(b64, out.data(), true)) return 1;
      decode.push_back(seconds(Clock::now() - start));

      limit.push_back(writeAndSync(root / "reference.bin", bytes));

      const double cpuStart = cpuSeconds();
      const auto saveStart = Clock::now();
      Reply reply;
      bridge.handle(message, [&](Reply r2) { reply = std::move(r2); });
      save.push_back(seconds(Clock::now() - saveStart));
      saveCpu.push_back(cpuSeconds() - cpuStart);
      if (reply.kind != Reply::Kind::Path) {
        std::fprintf(stderr, "save failed: %s\n", reply.text.c_str());
        return 1;
      }
      fs::remove(reply.text);
    }
    if (out != bytes) return 1;
    const double d = median(decode), l = median(limit), s = median(save);
    std::printf("%5zu MB %12.2f %10.4f %14.4f %10.4f %12.4f %7.2fx %7.2fx\n", mb,
                b64.size() / d / 1e9, d, l, s, median(saveCpu), l / s,
                *std::min_element(limit.begin(), limit.end()) /
                    *std::min_element(save.begin(), save.end()));
  }
  std::printf(
      "ratio = write+fsync time / whole save time, medians of %d rounds; best = fastest "
      "against fastest (1.0 = at the write limit)\n",
      rounds);
  fs::remove_all(root);
  return 0;
}
