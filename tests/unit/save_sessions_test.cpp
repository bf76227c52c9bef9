#include "bridge/save_sessions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "support/bridge_doubles.hpp"
#include "support/temp_folder.hpp"

namespace sorvel::bridge {
void PrintTo(const SessionReply& r, std::ostream* out) {
  *out << (r.ok ? "value \"" : "error \"") << r.text << '"';
}
}  // namespace sorvel::bridge

using namespace sorvel::bridge;
using namespace sorvel::test;
namespace fs = std::filesystem;

namespace {

// Tags the app's documents were announced with.
const std::string page = "5f0c8e2a9b7d41e6a3c2f18d0e9b6a47";
const std::string nextPage = "c91d3e7f20a84b5d96e1f0a2b3c4d5e6";
const std::string fullDiskText =
    "Konnte nicht speichern: Auf dem Gerät ist kein Speicherplatz mehr verfügbar";
const std::string goneText = "Konnte nicht speichern: Der Speichervorgang ist nicht mehr offen";

std::span<const std::uint8_t> asBytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Real system calls, one step of which can be made to fail.
struct FaultySyscalls : SaveSyscalls {
  enum class Step { None, OpenUnnamed, Write, Fsync } failAt = Step::None;
  int error = ENOSPC;
  bool noUnnamed = false;  // a file system without O_TMPFILE
  int folderFd = -1;

  int openFolder(const char* path) override { return folderFd = SaveSyscalls::openFolder(path); }
  int openUnnamed(int folder) override {
    if (noUnnamed) return -EOPNOTSUPP;
    if (failAt == Step::OpenUnnamed) return -error;
    return SaveSyscalls::openUnnamed(folder);
  }
  ssize_t write(int fd, const void* data, std::size_t size) override {
    if (failAt == Step::Write) return -error;
    return SaveSyscalls::write(fd, data, size);
  }
  int fsync(int fd) override {
    if (failAt == Step::Fsync && fd != folderFd) return -error;
    return SaveSyscalls::fsync(fd);
  }
};

std::size_t openFds() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

class SaveSessionsTest : public ::testing::Test {
 protected:
  SaveSessionsTest() { fakes.record->musicFolder = music / "Music"; }

  fs::path folder() const { return music / "Music" / "Sorvel Voiceover"; }
  std::vector<std::string> folderEntries() const {
    std::vector<std::string> names;
    if (fs::is_directory(folder()))
      for (const auto& entry : fs::directory_iterator(folder()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string begin(SaveSessions& sessions, const std::string& name) {
    const SessionReply r = sessions.begin(name, page);
    EXPECT_TRUE(r.ok) << r.text;
    return r.text;
  }

  TempFolder music;
  FakeServices fakes;
  FaultySyscalls sys;
};

}  // namespace

TEST_F(SaveSessionsTest, ChunksBecomeOneFileUnderTheSafeNameInAFolderMadeOnDemand) {
  SaveSessions sessions(fakes.folders, sys);
  const std::vector<std::string> chunks = {"RIFF", "", std::string("\0\1\2", 3),
                                           std::string(3 << 20, 'x')};
  const std::string token = begin(sessions, "Take 1: a/b.wav");
  EXPECT_EQ(token.size(), 32u);
  std::string all;
  for (const auto& chunk : chunks) {
    EXPECT_EQ(sessions.append(token, page, asBytes(chunk)), SessionReply::value({}));
    all += chunk;
  }
  EXPECT_EQ(folderEntries(), std::vector<std::string>{});  // nothing visible before the end
  const fs::path expected = folder() / "Take 1- a-b.wav";
  EXPECT_EQ(sessions.finish(token, page), SessionReply::value(expected.string()));
  EXPECT_EQ(readFile(expected), all);
  EXPECT_EQ(sessions.openCount(), 0u);
  EXPECT_EQ(sessions.finish(token, page), SessionReply::error(goneText));

  // No chunk at all is an empty file; an empty name gets the default.
  const std::string empty = begin(sessions, "");
  EXPECT_EQ(sessions.finish(empty, page),
            SessionReply::value((folder() / "Sorvel_Voiceover.wav").string()));
  EXPECT_EQ(fs::file_size(folder() / "Sorvel_Voiceover.wav"), 0u);
}

TEST_F(SaveSessionsTest, SessionsOfOneNameAtOnceEachGetTheirOwnName) {
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed temporary file" : "named temporary file");
    sys.noUnnamed = !unnamed;
    fs::remove_all(folder());
    fs::create_directories(folder());
    writeFile(folder() / "take.wav", "older");
    SaveSessions sessions(fakes.folders, sys);
    const std::string a = begin(sessions, "take.wav");
    const std::string b = begin(sessions, "take.wav");
    const std::string c = begin(sessions, "take.wav");
    for (int round = 0; round < 3; ++round) {
      EXPECT_TRUE(sessions.append(a, page, asBytes("a")).ok);
      EXPECT_TRUE(sessions.append(b, page, asBytes("bb")).ok);
      EXPECT_TRUE(sessions.append(c, page, asBytes("ccc")).ok);
    }
    EXPECT_EQ(sessions.finish(b, page), SessionReply::value((folder() / "take-2.wav").string()));
    EXPECT_EQ(sessions.abort(c, page), SessionReply::value({}));
    EXPECT_EQ(sessions.finish(a, page), SessionReply::value((folder() / "take-3.wav").string()));
    EXPECT_EQ(readFile(folder() / "take.wav"), "older");
    EXPECT_EQ(readFile(folder() / "take-2.wav"), "bbbbbb");
    EXPECT_EQ(readFile(folder() / "take-3.wav"), "aaa");
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"take-2.wav", "take-3.wav", "take.wav"}));
  }
}

TEST_F(SaveSessionsTest, EveryWayASessionEndsEarlyLeavesNothingBehind) {
  using Step = FaultySyscalls::Step;
  struct Case {
    const char* what;
    Step failAt;
    bool unnamed;
    // Ends the session after some bytes; returns the reply the page gets.
    std::function<SessionReply(SaveSessions&, const std::string&)> end;
    SessionReply expected;
  };
  const std::string chunk(1 << 20, 'x');
  const Case cases[] = {
      {"full disk at write", Step::Write, true,
       [&](SaveSessions& s, const std::string& t) { return s.append(t, page, asBytes(chunk)); },
       SessionReply::error(fullDiskText)},
      {"full disk at write, named", Step::Write, false,
       [&](SaveSessions& s, const std::string& t) { return s.append(t, page, asBytes(chunk)); },
       SessionReply::error(fullDiskText)},
      {"full disk at fsync", Step::Fsync, true,
       [](SaveSessions& s, const std::string& t) { return s.finish(t, page); },
       SessionReply::error(fullDiskText)},
      {"full disk at fsync, named", Step::Fsync, false,
       [](SaveSessions& s, const std::string& t) { return s.finish(t, page); },
       SessionReply::error(fullDiskText)},
      {"abort", Step::None, true,
       [](SaveSessions& s, const std::string& t) { return s.abort(t, page); },
       SessionReply::value({})},
      {"abort, named", Step::None, false,
       [](SaveSessions& s, const std::string& t) { return s.abort(t, page); },
       SessionReply::value({})},
      {"page moved on", Step::None, true,
       [](SaveSessions& s, const std::string& t) {
         s.keepOnly(nextPage);
         return s.finish(t, page);
       },
       SessionReply::error(goneText)},
      {"page moved on, named", Step::None, false,
       [](SaveSessions& s, const std::string& t) {
         s.keepOnly(nextPage);
         return s.finish(t, page);
       },
       SessionReply::error(goneText)},
      {"no document of the app's page shown", Step::None, false,
       [](SaveSessions& s, const std::string& t) {
         s.keepOnly("");
         return s.append(t, page, asBytes("late"));
       },
       SessionReply::error(goneText)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sys.failAt = Step::None;
    sys.noUnnamed = !c.unnamed;
    const std::size_t fdsBefore = openFds();
    {
      SaveSessions sessions(fakes.folders, sys);
      const std::string token = begin(sessions, "take.wav");
      ASSERT_TRUE(sessions.append(token, page, asBytes(chunk)).ok);
      sys.failAt = c.failAt;
      EXPECT_EQ(c.end(sessions, token), c.expected);
      EXPECT_EQ(sessions.openCount(), 0u);
      // The session is gone: a later step is refused, never written.
      sys.failAt = Step::None;
      EXPECT_EQ(sessions.append(token, page, asBytes("more")), SessionReply::error(goneText));
      EXPECT_EQ(sessions.abort(token, page), SessionReply::value({}));
      EXPECT_EQ(openFds(), fdsBefore);  // no temporary file held open
    }
    EXPECT_EQ(folderEntries(), std::vector<std::string>{});
  }
}

// Writes run later on the disk queue, in order with the finish: a finish taken
// while writes are pending publishes only once they all succeeded, and a
// session aborted meanwhile leaves nothing however its writes end.
TEST_F(SaveSessionsTest, DeferredWritesNeverPublishAFileWithAHole) {
  using Step = FaultySyscalls::Step;
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    sys.noUnnamed = !unnamed;
    const std::size_t fdsBefore = openFds();
    {
      SaveSessions sessions(fakes.folders, sys);
      // Second write fails: the finish queued behind it reports the failure.
      const std::string a = begin(sessions, "a.wav");
      auto first = sessions.reserve(a, page, 4);
      auto second = sessions.reserve(a, page, 4);
      auto taken = sessions.take(a, page);
      ASSERT_TRUE(std::holds_alternative<SaveSessions::Finishing>(taken));
      EXPECT_TRUE(
          SaveSessions::write(*std::get<SaveSessions::Appending>(first).target, asBytes("1234"))
              .ok);
      sys.failAt = Step::Write;
      EXPECT_EQ(
          SaveSessions::write(*std::get<SaveSessions::Appending>(second).target, asBytes("5678")),
          SessionReply::error(fullDiskText));
      sys.failAt = Step::None;
      first = second = SessionReply();
      EXPECT_EQ(SaveSessions::publish(std::get<SaveSessions::Finishing>(taken)),
                SessionReply::error(fullDiskText));

      // Aborted with a write still to run: the write goes nowhere.
      const std::string b = begin(sessions, "b.wav");
      auto pending = sessions.reserve(b, page, 4);
      EXPECT_EQ(sessions.abort(b, page), SessionReply::value({}));
      EXPECT_TRUE(
          SaveSessions::write(*std::get<SaveSessions::Appending>(pending).target, asBytes("late"))
              .ok);
      pending = SessionReply();

      // Reserved bytes count against the limits before they are written.
      SaveSessions small(fakes.folders, sys, SessionLimits{.maxFileBytes = 6});
      const std::string c = begin(small, "c.wav");
      EXPECT_TRUE(std::holds_alternative<SaveSessions::Appending>(small.reserve(c, page, 4)));
      EXPECT_FALSE(std::holds_alternative<SaveSessions::Appending>(small.reserve(c, page, 4)));
      EXPECT_EQ(small.openCount(), 0u);
    }
    EXPECT_EQ(openFds(), fdsBefore);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{});
  }
}

TEST_F(SaveSessionsTest, AFolderThatCannotBeWrittenFailsAtTheStart) {
  sys.failAt = FaultySyscalls::Step::OpenUnnamed;
  sys.error = EACCES;
  SaveSessions sessions(fakes.folders, sys);
  EXPECT_EQ(sessions.begin("take.wav", page),
            SessionReply::error("Konnte nicht speichern: Keine Berechtigung"));
  EXPECT_EQ(sessions.openCount(), 0u);

  // A plain file where the folder belongs stops root as much as anyone.
  sys.failAt = FaultySyscalls::Step::None;
  fs::remove_all(folder());
  writeFile(folder(), "in the way");
  EXPECT_EQ(sessions.begin("take.wav", page),
            SessionReply::error("Konnte nicht speichern: Ist kein Verzeichnis"));
  EXPECT_EQ(readFile(folder()), "in the way");
}

TEST_F(SaveSessionsTest, AnotherDocumentCanNeitherUseNorEndASession) {
  SaveSessions sessions(fakes.folders, sys);
  const std::string token = begin(sessions, "mine.wav");
  EXPECT_EQ(sessions.append(token, nextPage, asBytes("theirs")), SessionReply::error(goneText));
  EXPECT_EQ(sessions.finish(token, nextPage), SessionReply::error(goneText));
  EXPECT_EQ(sessions.abort(token, nextPage), SessionReply::value({}));
  EXPECT_EQ(sessions.append("not-a-token", page, asBytes("x")), SessionReply::error(goneText));
  sessions.keepOnly(page);
  ASSERT_TRUE(sessions.append(token, page, asBytes("mine")).ok);
  EXPECT_EQ(sessions.finish(token, page), SessionReply::value((folder() / "mine.wav").string()));
  EXPECT_EQ(readFile(folder() / "mine.wav"), "mine");
}

TEST_F(SaveSessionsTest, LimitsEndTheSessionThatCrossesThem) {
  const SessionLimits limits{
      .maxOpen = 2, .maxFileBytes = 10, .maxOpenBytes = 15, .maxChunkBytes = 8};
  SaveSessions sessions(fakes.folders, sys, limits);
  const std::string a = begin(sessions, "a.wav");
  const std::string b = begin(sessions, "b.wav");
  EXPECT_EQ(sessions.begin("c.wav", page),
            SessionReply::error("Konnte nicht speichern: Zu viele offene Dateien"));

  const SessionReply tooLarge =
      SessionReply::error("Konnte nicht speichern: Die Datei ist zu groß");
  EXPECT_TRUE(sessions.append(a, page, asBytes("12345678")).ok);
  EXPECT_TRUE(sessions.append(b, page, asBytes("1234567")).ok);
  EXPECT_EQ(sessions.append(b, page, asBytes("1")), tooLarge);  // 16 bytes open together
  EXPECT_EQ(sessions.openCount(), 1u);
  EXPECT_TRUE(sessions.append(a, page, asBytes("12")).ok);  // exactly the file limit
  EXPECT_EQ(sessions.append(a, page, asBytes("1")), tooLarge);

  const std::string c = begin(sessions, "c.wav");
  EXPECT_EQ(sessions.append(c, page, asBytes("123456789")),
            SessionReply::error("Konnte nicht speichern: Der Datenblock ist zu groß"));
  EXPECT_EQ(sessions.openCount(), 0u);
  EXPECT_EQ(folderEntries(), std::vector<std::string>{});
}
