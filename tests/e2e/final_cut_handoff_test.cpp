#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gtk/integrations/host_integrations.hpp"
#include "gtk/support/main_loop_work.hpp"
#include "integrations/file_url.hpp"
#include "integrations/final_cut_document.hpp"
#include "support/main_loop_wait.hpp"
#include "support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sorvel::bridge::Reply;
using sorvel::test::readFile;
using sorvel::test::runFor;
using sorvel::test::runUntil;
using sorvel::test::writeFile;

constexpr const char* kNotFound = "Final Cut Pro wurde auf diesem Mac nicht gefunden.";
constexpr const char* kWriteFailed = "Konnte Final-Cut-Datei nicht anlegen.";

// A fake editor: a desktop entry whose program copies the document it is given
// and records its argument list, so the test sees exactly what was launched.
class FakeEditors {
 public:
  FakeEditors() : dir_(fs::path(g_get_home_dir()) / "fake-editors") {
    fs::create_directories(dir_);
  }

  // Installs $XDG_DATA_HOME/applications/<id> running a recording script.
  void install(const std::string& id, const std::string& label) {
    const fs::path script = dir_ / (label + ".sh");
    writeFile(script,
              "#!/bin/sh\n"
              "printf '%s\\n' \"$#\" \"$@\" > '" +
                  (dir_ / (label + ".args.part")).string() +
                  "'\n"
                  "cp \"$1\" '" +
                  (dir_ / (label + ".doc")).string() +
                  "'\n"
                  "mv '" +
                  (dir_ / (label + ".args.part")).string() + "' '" + argsFile(label).string() +
                  "'\n");
    fs::permissions(script, fs::perms::owner_all);
    installEntry(id, script.string() + " %f");
  }

  // An entry that cannot start: its working folder does not exist.
  void installBroken(const std::string& id, const std::string& label) {
    install(id, label);
    const fs::path entry = fs::path(g_get_user_data_dir()) / "applications" / id;
    std::ofstream(entry, std::ios::app) << "Path=/nonexistent/folder\n";
  }

  void installEntry(const std::string& id, const std::string& exec) {
    writeFile(fs::path(g_get_user_data_dir()) / "applications" / id,
              "[Desktop Entry]\nType=Application\nName=Fake Editor\nExec=" + exec + "\n");
  }

  fs::path argsFile(const std::string& label) const { return dir_ / (label + ".args"); }
  fs::path docFile(const std::string& label) const { return dir_ / (label + ".doc"); }
  bool launched(const std::string& label) const { return fs::exists(argsFile(label)); }
  bool waitLaunched(const std::string& label) const {
    return runUntil([&] { return launched(label); }, 10s);
  }

 private:
  fs::path dir_;
};

struct Outcome {
  std::vector<Reply> replies;
  bool repliedBeforeReturn = false;
};

Outcome handOff(const sorvel::bridge::FinalCutRequest& request, bool waitForReply = true) {
  Outcome outcome;
  bool returned = false;
  // The editor is looked up and started on a worker thread; the answer comes
  // on the main loop, never before the call returns.
  auto handoff = sorvel::gtk::makeFinalCutHandoff(sorvel::gtk::makeMainLoopWorkQueue(8));
  handoff->sendToFinalCut(request, [&](Reply reply) {
    if (!returned) outcome.repliedBeforeReturn = true;
    outcome.replies.push_back(std::move(reply));
  });
  returned = true;
  if (waitForReply) {
    runUntil([&] { return !outcome.replies.empty(); }, 20s);
    runFor(200ms);  // a second reply would show up here
  }
  return outcome;
}

// Where the hand-off puts its documents on the test desktop (made 0700 here
// when a test needs something in it beforehand).
fs::path handoffDir() {
  const fs::path dir = fs::path(g_getenv("XDG_RUNTIME_DIR")) / "sorvel-voiceover";
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all);
  return dir;
}

std::vector<fs::path> documentsInTmp() {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(handoffDir())) {
    if (entry.path().extension() == ".fcpxml") found.push_back(entry.path());
  }
  return found;
}

class FinalCutHandoff : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gtk_init_check()); }
  FakeEditors editors;
};

TEST_F(FinalCutHandoff, EditorReceivesTheDocumentForTheSavedTake) {
  editors.install("com.apple.FinalCut.desktop", "full");
  const std::string take = std::string(g_get_home_dir()) + "/Music/Sorvel Voiceover/Take 1.wav";
  const Outcome outcome = handOff({take, "Take 1", 2.5, 2, 44100});

  ASSERT_EQ(outcome.replies.size(), 1u);
  EXPECT_EQ(outcome.replies[0], Reply::success());
  EXPECT_FALSE(outcome.repliedBeforeReturn);
  ASSERT_TRUE(editors.waitLaunched("full"));

  const fs::path document = handoffDir() / "Take 1.fcpxml";
  EXPECT_EQ(readFile(editors.argsFile("full")), "1\n" + document.string() + "\n");
  const auto expected = sorvel::integrations::finalCutDocument(
      {sorvel::integrations::fileURL(take), "Take 1", 2.5, 2, 44100});
  ASSERT_TRUE(expected.has_value());
  EXPECT_EQ(readFile(editors.docFile("full")), *expected);
  EXPECT_EQ(readFile(document), *expected);
  EXPECT_NE(expected->find("src=\"file://" + std::string(g_get_home_dir()) +
                           "/Music/Sorvel%20Voiceover/Take%201.wav\""),
            std::string::npos);
}

TEST_F(FinalCutHandoff, FullVersionWinsOverTrial) {
  editors.install("com.apple.FinalCutTrial.desktop", "trial");
  editors.install("com.apple.FinalCut.desktop", "full");
  const Outcome outcome = handOff({"/t/a.wav", "A", 1, 1, 48000});
  ASSERT_EQ(outcome.replies.size(), 1u);
  EXPECT_EQ(outcome.replies[0], Reply::success());
  ASSERT_TRUE(editors.waitLaunched("full"));
  runFor(300ms);
  EXPECT_FALSE(editors.launched("trial"));
}

TEST_F(FinalCutHandoff, TrialIsUsedWhenAlone) {
  editors.install("com.apple.FinalCutTrial.desktop", "trial");
  const Outcome outcome = handOff({"/t/a.wav", "A", 1, 1, 48000});
  ASSERT_EQ(outcome.replies.size(), 1u);
  EXPECT_EQ(outcome.replies[0], Reply::success());
  EXPECT_TRUE(editors.waitLaunched("trial"));
}

TEST_F(FinalCutHandoff, NoEditorRepliesOnceAndWritesNothing) {
  // Entries under other names, and one whose program does not exist at all,
  // which the registry does not count as installed.
  editors.install("com.apple.FinalCutPro.desktop", "other");
  editors.installEntry("com.apple.FinalCut.desktop", "/nonexistent/editor %f");
  const Outcome outcome = handOff({"/t/a.wav", "A", 1, 1, 48000});
  ASSERT_EQ(outcome.replies.size(), 1u);
  EXPECT_FALSE(outcome.repliedBeforeReturn);
  EXPECT_EQ(outcome.replies[0], Reply::error(kNotFound));
  runFor(200ms);
  EXPECT_EQ(outcome.replies.size(), 1u);
  EXPECT_TRUE(documentsInTmp().empty());
  EXPECT_FALSE(editors.launched("other"));
}

TEST_F(FinalCutHandoff, LaunchFailureRepliesWithTheReportedError) {
  editors.installBroken("com.apple.FinalCut.desktop", "broken");
  const Outcome outcome = handOff({"/t/a.wav", "Broken", 1, 1, 48000});
  ASSERT_EQ(outcome.replies.size(), 1u);
  EXPECT_FALSE(outcome.repliedBeforeReturn);
  EXPECT_EQ(outcome.replies[0].kind, Reply::Kind::Error);
  EXPECT_FALSE(outcome.replies[0].text.empty());
  EXPECT_NE(outcome.replies[0].text, kNotFound);
  EXPECT_NE(outcome.replies[0].text, kWriteFailed);
  // The document was written before the launch was attempted.
  EXPECT_TRUE(fs::exists(handoffDir() / "Broken.fcpxml"));
  EXPECT_FALSE(editors.launched("broken"));
}

TEST_F(FinalCutHandoff, DocumentThatCannotBeWrittenIsReported) {
  editors.install("com.apple.FinalCut.desktop", "full");
  // A folder in the way of the document's name; a NUL no file name can hold;
  // a duration whose sample count leaves the 64-bit range.
  fs::create_directories(handoffDir() / "Blocked.fcpxml");
  const sorvel::bridge::FinalCutRequest requests[] = {
      {"/t/a.wav", "Blocked", 1, 1, 48000},
      {"/t/a.wav", std::string("cut\0off", 7), 1, 1, 48000},
      {"/t/a.wav", "Endless", 1e300, 1, 48000},
  };
  for (const auto& request : requests) {
    SCOPED_TRACE(request.name);
    const Outcome outcome = handOff(request);
    ASSERT_EQ(outcome.replies.size(), 1u);
    EXPECT_EQ(outcome.replies[0], Reply::error(kWriteFailed));
  }
  runFor(300ms);
  EXPECT_FALSE(editors.launched("full"));
  EXPECT_FALSE(fs::exists(handoffDir() / "cut"));
  EXPECT_FALSE(fs::exists(handoffDir() / "Endless.fcpxml"));
  EXPECT_TRUE(fs::is_directory(handoffDir() / "Blocked.fcpxml"));
}

TEST_F(FinalCutHandoff, SameNameTwiceLeavesTheLaterDocument) {
  editors.install("com.apple.FinalCut.desktop", "full");
  const Outcome first = handOff({"/t/first.wav", "Take/1", 1, 1, 48000});
  const Outcome second = handOff({"/t/second.wav", "Take/1", 3, 1, 48000});
  ASSERT_EQ(first.replies.size(), 1u);
  ASSERT_EQ(second.replies.size(), 1u);
  EXPECT_EQ(second.replies[0], Reply::success());
  const auto documents = documentsInTmp();
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_EQ(documents[0].filename(), "Take-1.fcpxml");
  const std::string text = readFile(documents[0]).value_or("");
  EXPECT_NE(text.find("file:///t/second.wav"), std::string::npos);
  EXPECT_NE(text.find("144000/48000s"), std::string::npos);
}

TEST_F(FinalCutHandoff, HostileNameGivesWellNamedDocument) {
  editors.install("com.apple.FinalCut.desktop", "full");
  const std::string name = "../../etc/\"<&>\" 'x'\n";
  const Outcome outcome = handOff({"/t/a b&c.wav", name, 1, 1, 48000});
  ASSERT_EQ(outcome.replies.size(), 1u);
  EXPECT_EQ(outcome.replies[0], Reply::success());
  const fs::path document = handoffDir() / "..-..-etc---&-- 'x'\n.fcpxml";
  ASSERT_TRUE(fs::exists(document));
  const std::string text = readFile(document).value_or("");
  EXPECT_NE(text.find("name=\"../../etc/&quot;&lt;&amp;&gt;&quot; 'x'&#10;\""), std::string::npos)
      << text;
  EXPECT_NE(text.find("src=\"file:///t/a%20b&amp;c.wav\""), std::string::npos) << text;
}

}  // namespace

TEST_F(FinalCutHandoff, FilesAndFoldersOfAnotherUserCannotBlockTheHandoff) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of another user";
  editors.install("com.apple.FinalCut.desktop", "full");
  auto foreignFile = [](const fs::path& file) {
    std::ofstream(file) << "foreign";
    ASSERT_EQ(chown(file.c_str(), 4242, 4242), 0);
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  };
  // A file of another user in the way of the document's name.
  const fs::path dir = handoffDir();
  foreignFile(dir / "Take.fcpxml");
  Outcome outcome = handOff({"/t/a.wav", "Take", 1, 1, 48000});
  ASSERT_EQ(outcome.replies.size(), 1u);
  EXPECT_EQ(outcome.replies[0], Reply::success());
  EXPECT_NE(readFile(dir / "Take.fcpxml").value_or("").find("<fcpxml"), std::string::npos);
  struct stat info;
  ASSERT_EQ(stat((dir / "Take.fcpxml").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, geteuid());
  EXPECT_EQ(info.st_mode & 077, 0u) << "readable by others";
  // The second launch below must not be read from this one's record.
  ASSERT_TRUE(editors.waitLaunched("full"));
  fs::remove(editors.argsFile("full"));

  // The folder itself made beforehand by another user and open to everyone:
  // passed over for one in the user's cache.
  fs::remove_all(dir);
  fs::create_directory(dir);
  fs::permissions(dir, fs::perms::all);
  ASSERT_EQ(chown(dir.c_str(), 4242, 4242), 0);
  foreignFile(dir / "Take.fcpxml");
  outcome = handOff({"/t/a.wav", "Take", 1, 1, 48000});
  ASSERT_EQ(outcome.replies.size(), 1u);
  EXPECT_EQ(outcome.replies[0], Reply::success());
  EXPECT_EQ(readFile(dir / "Take.fcpxml"), "foreign");
  const fs::path cached =
      fs::path(g_get_user_cache_dir()) / "sorvel-voiceover-handoff" / "Take.fcpxml";
  EXPECT_NE(readFile(cached).value_or("").find("<fcpxml"), std::string::npos);
  ASSERT_TRUE(editors.waitLaunched("full"));
  EXPECT_NE(readFile(editors.argsFile("full")).value_or("").find(cached.string()),
            std::string::npos);
  fs::remove_all(dir);
}
