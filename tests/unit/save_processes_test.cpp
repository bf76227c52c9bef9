#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "bridge/base64.hpp"
#include "bridge/bridge.hpp"
#include "bridge/save_syscalls.hpp"
#include "support/bridge_doubles.hpp"
#include "support/temp_folder.hpp"

using namespace sorvel::bridge;
using namespace sorvel::test;
namespace fs = std::filesystem;

namespace {

std::string bodyBytes(std::size_t size, char seed) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i * 7 + (i >> 12));
  return s;
}

std::string b64(const std::string& bytes) {
  return base64Encode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

Value saveMessage(const std::string& name, const std::string& data) {
  return dict({{"cmd", Value("save")}, {"name", Value(name)}, {"b64", Value(data)}});
}

// Tells the parent once the first chunk is on its way, then keeps the save
// hanging in the middle of its body.
class StallAfterFirstWrite : public SaveSyscalls {
 public:
  explicit StallAfterFirstWrite(int signalFd) : signalFd_(signalFd) {}
  ssize_t write(int fd, const void* data, std::size_t size) override {
    const ssize_t written = SaveSyscalls::write(fd, data, size);
    if (!told_) {
      told_ = true;
      char c = 'w';
      (void)!::write(signalFd_, &c, 1);
      for (;;) ::pause();
    }
    return written;
  }

 private:
  int signalFd_;
  bool told_ = false;
};

void killAndReap(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

}  // namespace

TEST(SaveProcesses, KilledMidSaveLeavesNothingBehind) {
  TempFolder music;
  FakeServices fakes;
  fakes.record->musicFolder = music.path();
  const std::string data = b64(bodyBytes(8 << 20, 1));
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    StallAfterFirstWrite sys(pipeFds[1]);
    Bridge(fakes.services(), sys).handle(saveMessage("take.wav", data), [](Reply) {});
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  char c = 0;
  ASSERT_EQ(::read(pipeFds[0], &c, 1), 1) << "the child never started writing";
  ::close(pipeFds[0]);
  killAndReap(child);
  const fs::path folder = music / "Sorvel Voiceover";
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(listFolder(folder), std::set<std::string>{});
}

TEST(SaveProcesses, KilledAtAnyMomentLeavesACompleteFileOrNone) {
  TempFolder music;
  FakeServices fakes;
  fakes.record->musicFolder = music.path();
  const std::string bytes = bodyBytes(4 << 20, 2);
  const std::string data = b64(bytes);
  const fs::path folder = music / "Sorvel Voiceover";
  for (int delayMs : {0, 1, 2, 4, 8, 16, 32}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Bridge(fakes.services()).handle(saveMessage("take.wav", data), [](Reply) {});
      ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    killAndReap(child);
    for (const auto& name : listFolder(folder)) {
      SCOPED_TRACE(name + " after " + std::to_string(delayMs) + " ms");
      EXPECT_EQ(name.front(), 't') << "only final names, no temporary files";
      EXPECT_TRUE(readFile(folder / name) == bytes) << "a partial file under a final name";
    }
  }
}

TEST(SaveProcesses, TwoProcessesSavingTheSameNameBothSucceedSeparately) {
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    TempFolder music;
    FakeServices fakes;
    fakes.record->musicFolder = music.path();
    fs::create_directory(music / "Sorvel Voiceover");
    const std::string bytes[2] = {bodyBytes(64 << 10, 'a'), bodyBytes(64 << 10, 'b')};
    const std::string data[2] = {b64(bytes[0]), b64(bytes[1])};
    int barrier[2];
    int results[2][2];
    ASSERT_EQ(::pipe(barrier), 0);
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(::pipe(results[i]), 0);
      children[i] = ::fork();
      ASSERT_GE(children[i], 0);
      if (children[i] == 0) {
        ::close(barrier[1]);
        char c;
        (void)!::read(barrier[0], &c, 1);  // returns once the parent closes its end
        std::string answer = "<none>";
        Bridge(fakes.services()).handle(saveMessage("take.wav", data[i]), [&](Reply r) {
          answer = (r.kind == Reply::Kind::Path ? "" : "error: ") + r.text;
        });
        (void)!::write(results[i][1], answer.data(), answer.size());
        ::_exit(0);
      }
      ::close(results[i][1]);
    }
    ::close(barrier[0]);
    ::close(barrier[1]);
    std::string paths[2];
    for (int i = 0; i < 2; ++i) {
      char buffer[4096];
      ssize_t n;
      while ((n = ::read(results[i][0], buffer, sizeof buffer)) > 0) paths[i].append(buffer, n);
      ::close(results[i][0]);
      int status = 0;
      ::waitpid(children[i], &status, 0);
      EXPECT_TRUE(WIFEXITED(status));
    }
    const fs::path folder = music / "Sorvel Voiceover";
    EXPECT_NE(paths[0], paths[1]);
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(paths[i].starts_with(folder.string() + "/take")) << paths[i];
      EXPECT_TRUE(readFile(paths[i]) == bytes[i]) << paths[i];
    }
    EXPECT_EQ(listFolder(folder), (std::set<std::string>{"take.wav", "take-2.wav"}));
  }
}
