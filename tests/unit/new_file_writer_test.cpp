#include "bridge/new_file_writer.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_folder.hpp"

using namespace sorvel::bridge;
using namespace sorvel::test;
namespace fs = std::filesystem;

namespace {

enum class Step {
  None,
  OpenFolder,
  OpenUnnamed,
  OpenNamed,
  Write,
  Fsync,
  FolderFsync,
  Link,
  Rename
};

// Real system calls, with one step made to fail (and a hook to act before a step).
class FaultySyscalls : public SaveSyscalls {
 public:
  Step failAt = Step::None;
  int error = EIO;
  int failuresLeft = 1 << 30;  // how many calls of that step fail
  bool noUnnamed = false;      // act like a file system without O_TMPFILE
  bool noRenameNoReplace = false;
  std::size_t maxWrite = 0;  // > 0: short writes of at most this many bytes
  std::function<void(const char*)> beforePublish;
  int writes = 0;
  int folderFd = -1;

  int openFolder(const char* path) override {
    if (auto e = fault(Step::OpenFolder)) return e;
    return folderFd = SaveSyscalls::openFolder(path);
  }
  int openUnnamed(int folder) override {
    if (noUnnamed) return -EOPNOTSUPP;
    if (auto e = fault(Step::OpenUnnamed)) return e;
    return SaveSyscalls::openUnnamed(folder);
  }
  int openNamed(int folder, const char* name) override {
    if (auto e = fault(Step::OpenNamed)) return e;
    return SaveSyscalls::openNamed(folder, name);
  }
  ssize_t write(int fd, const void* data, std::size_t size) override {
    // A failure after the first write leaves a partly written temporary file.
    if (writes++ > 0)
      if (auto e = fault(Step::Write)) return e;
    if (maxWrite) size = std::min(size, maxWrite);
    return SaveSyscalls::write(fd, data, size);
  }
  int fsync(int fd) override {
    if (auto e = fault(fd == folderFd ? Step::FolderFsync : Step::Fsync)) return e;
    return SaveSyscalls::fsync(fd);
  }
  int linkUnnamed(int fd, int folder, const char* name) override {
    if (beforePublish) beforePublish(name);
    if (auto e = fault(Step::Link)) return e;
    return SaveSyscalls::linkUnnamed(fd, folder, name);
  }
  int renameNoReplace(int folder, const char* from, const char* to) override {
    if (beforePublish) beforePublish(to);
    if (noRenameNoReplace) return -EINVAL;
    if (auto e = fault(Step::Rename)) return e;
    return SaveSyscalls::renameNoReplace(folder, from, to);
  }
  int link(int folder, const char* from, const char* to) override {
    if (auto e = fault(Step::Link)) return e;
    return SaveSyscalls::link(folder, from, to);
  }

 private:
  int fault(Step step) {
    if (step != failAt || failuresLeft == 0) return 0;
    --failuresLeft;
    return -error;
  }
};

std::string pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + i % 23);
  return s;
}

ChunkSource sourceOf(const std::string& bytes) {
  auto pos = std::make_shared<std::size_t>(0);
  return [&bytes, pos](std::span<std::uint8_t> buffer) -> std::optional<std::size_t> {
    const std::size_t n = std::min(buffer.size(), bytes.size() - *pos);
    std::memcpy(buffer.data(), bytes.data() + *pos, n);
    *pos += n;
    return n;
  };
}

constexpr std::size_t chunk = 4096;

}  // namespace

TEST(NewFileWriter, AFaultAtAnyStepLeavesNoTraceAndNoFileTouched) {
  struct Case {
    const char* what;
    Step step;
    int error;
    bool named;  // the fallback for file systems without unnamed files
  };
  const Case cases[] = {
      {"folder missing", Step::OpenFolder, ENOENT, false},
      {"no unnamed file", Step::OpenUnnamed, EACCES, false},
      {"disk full while writing", Step::Write, ENOSPC, false},
      {"I/O error while writing", Step::Write, EIO, false},
      {"I/O error at sync", Step::Fsync, EIO, false},
      {"I/O error at publish", Step::Link, EIO, false},
      {"folder sync fails", Step::FolderFsync, EIO, false},
      {"named: cannot create", Step::OpenNamed, EROFS, true},
      {"named: disk full while writing", Step::Write, ENOSPC, true},
      {"named: I/O error at sync", Step::Fsync, EIO, true},
      {"named: I/O error at publish", Step::Rename, EIO, true},
      {"named: folder sync fails", Step::FolderFsync, EIO, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    writeFile(dir / "take.wav", "older take");
    FaultySyscalls sys;
    sys.failAt = c.step;
    sys.error = c.error;
    sys.noUnnamed = c.named;
    const std::string bytes = pattern(5 * chunk + 100);
    const NewFileResult result = writeNewFile(dir.path(), "take.wav", sourceOf(bytes), sys, chunk);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(listFolder(dir.path()), std::set<std::string>{"take.wav"});
    EXPECT_EQ(readFile(dir / "take.wav"), "older take");
  }
}

TEST(NewFileWriter, ASourceThatGivesUpPublishesNothing) {
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    TempFolder dir;
    FaultySyscalls sys;
    sys.noUnnamed = named;
    int calls = 0;
    const ChunkSource source = [&](std::span<std::uint8_t> buffer) -> std::optional<std::size_t> {
      if (++calls == 3) return std::nullopt;
      std::fill(buffer.begin(), buffer.end(), 'z');
      return buffer.size();
    };
    const NewFileResult result = writeNewFile(dir.path(), "take.wav", source, sys, chunk);
    EXPECT_TRUE(result.badSource);
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(listFolder(dir.path()), std::set<std::string>{});
  }
}

TEST(NewFileWriter, CompleteFileUnderTheFirstFreeNameOnEveryPath) {
  struct Case {
    const char* what;
    bool named;
    bool noRenameNoReplace;
    std::size_t maxWrite;
    Step interrupted;  // EINTR once at this step is retried
  };
  const Case cases[] = {
      {"unnamed", false, false, 0, Step::None},
      {"named with rename", true, false, 0, Step::None},
      {"named with link", true, true, 0, Step::None},
      {"short writes", false, false, 1000, Step::None},
      {"interrupted write", false, false, 0, Step::Write},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    writeFile(dir / "take.wav", "one");
    fs::create_directory(dir / "take-2.wav");
    FaultySyscalls sys;
    sys.noUnnamed = c.named;
    sys.noRenameNoReplace = c.noRenameNoReplace;
    sys.maxWrite = c.maxWrite;
    sys.failAt = c.interrupted;
    sys.error = EINTR;
    sys.failuresLeft = 1;
    const std::string bytes = pattern(3 * chunk + 1);
    const NewFileResult result = writeNewFile(dir.path(), "take.wav", sourceOf(bytes), sys, chunk);
    ASSERT_EQ(result.error, 0) << std::strerror(result.error);
    EXPECT_EQ(result.path, dir / "take-3.wav");
    EXPECT_TRUE(readFile(dir / "take-3.wav") == bytes);
    EXPECT_EQ(readFile(dir / "take.wav"), "one");
    EXPECT_EQ(listFolder(dir.path()),
              (std::set<std::string>{"take.wav", "take-2.wav", "take-3.wav"}));
  }
}

TEST(NewFileWriter, ANameTakenJustBeforePublishingMovesOnAndReplacesNothing) {
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    TempFolder dir;
    FaultySyscalls sys;
    sys.noUnnamed = named;
    int raced = 0;
    // Another program creates each name we are about to use, twice.
    sys.beforePublish = [&](const char* name) {
      if (raced++ < 2) writeFile(dir / name, std::string("theirs ") + name);
    };
    const std::string bytes = pattern(chunk);
    const NewFileResult result = writeNewFile(dir.path(), "take.wav", sourceOf(bytes), sys, chunk);
    ASSERT_EQ(result.error, 0);
    EXPECT_EQ(result.path, dir / "take-3.wav");
    EXPECT_EQ(readFile(dir / "take.wav"), "theirs take.wav");
    EXPECT_EQ(readFile(dir / "take-2.wav"), "theirs take-2.wav");
    EXPECT_TRUE(readFile(dir / "take-3.wav") == bytes);
    EXPECT_EQ(listFolder(dir.path()),
              (std::set<std::string>{"take.wav", "take-2.wav", "take-3.wav"}));
  }
}

TEST(NewFileWriter, ADanglingLinkIsNeitherFollowedNorReplaced) {
  TempFolder dir;
  fs::create_symlink(dir / "elsewhere.wav", dir / "take.wav");
  const std::string bytes = "new";
  const NewFileResult result = writeNewFile(dir.path(), "take.wav", sourceOf(bytes));
  ASSERT_EQ(result.error, 0);
  EXPECT_EQ(result.path, dir / "take-2.wav");
  EXPECT_TRUE(fs::is_symlink(dir / "take.wav"));
  EXPECT_FALSE(fs::exists(dir / "elsewhere.wav"));
  EXPECT_EQ(readFile(dir / "take-2.wav"), "new");
}

TEST(NewFileWriter, NumbersFromTwoAndKeepsOnlyTheLastExtensionApart) {
  struct Case {
    std::vector<std::string> existing;
    std::string asked;
    std::string expected;
  };
  const Case cases[] = {
      {{}, "take.wav", "take.wav"},
      {{"take.wav"}, "take.wav", "take-2.wav"},
      {{"take.wav", "take-2.wav"}, "take.wav", "take-3.wav"},
      {{"take.wav", "take-3.wav"}, "take.wav", "take-2.wav"},
      {{"take"}, "take", "take-2"},
      {{"archive.tar.gz"}, "archive.tar.gz", "archive.tar-2.gz"},
      {{"take-2.wav"}, "take-2.wav", "take-2-2.wav"},
      {{".wav"}, ".wav", ".wav-2"},
      {{"take.wav", "take-2.wav", "take-3.wav", "take-4.wav", "take-5.wav", "take-6.wav",
        "take-7.wav", "take-8.wav", "take-9.wav"},
       "take.wav",
       "take-10.wav"},
      {{"Take.wav"}, "take.wav", "take.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    TempFolder dir;
    for (const auto& name : c.existing) writeFile(dir / name, "x");
    const NewFileResult result = writeNewFile(dir.path(), c.asked, sourceOf("new"));
    ASSERT_EQ(result.error, 0);
    EXPECT_EQ(result.path, dir / c.expected);
    EXPECT_EQ(listFolder(dir.path()).size(), c.existing.size() + 1);
  }
}

TEST(NewFileWriter, AFolderOrALinkToAFileHoldsItsName) {
  TempFolder dir;
  fs::create_directory(dir / "take.wav");
  EXPECT_EQ(writeNewFile(dir.path(), "take.wav", sourceOf("a")).path, dir / "take-2.wav");
  writeFile(dir / "target", "x");
  fs::create_symlink(dir / "target", dir / "linked.wav");
  EXPECT_EQ(writeNewFile(dir.path(), "linked.wav", sourceOf("b")).path, dir / "linked-2.wav");
  EXPECT_EQ(readFile(dir / "target"), "x");
}
