/*
 * Runs the product's desktop services against a private session and checks what reaches the
 * outside. A recording script, registered as default handler, writes down what it is asked to
 * open, and a fake file manager on the session bus collects ShowItems calls. Answers and bus calls
 * arrive through the main loop, so the tests wait with runUntil, or with runFor where nothing more
 * should happen. The handler registration and the bus name are shared by the whole session, so
 * which of them a test sets up decides the path a reveal takes.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gtk/bridge/desktop_services.hpp"
#include "gtk/support/main_loop_work.hpp"
#include "support/gobject_ptr.hpp"
#include "support/main_loop_wait.hpp"
#include "support/temp_folder.hpp"

using namespace sorvel::gtk;
using sorvel::GObjectPtr;
using namespace std::chrono_literals;
using sorvel::test::readFile;
using sorvel::test::runFor;
using sorvel::test::runUntil;
namespace fs = std::filesystem;

namespace {

fs::path home() { return g_get_home_dir(); }

// The product's desktop with its own launch thread, kept for the test's run.
sorvel::bridge::Desktop& desktop() {
  // Built on first use and shared by the tests of this process, so an answer that arrives late
  // still finds its desktop alive.
  static auto made = makeDesktop(makeMainLoopWorkQueue(8));
  return *made;
}

// What a reveal answered, once it did.
struct RevealOutcome {
  // Needed besides error, because an empty error means success and is also the state before the
  // answer.
  bool answered = false;
  std::optional<std::string> error;
};

std::shared_ptr<RevealOutcome> reveal(const fs::path& file) {
  // The callback shares ownership, so a caller may drop the result and a late answer still writes
  // to live memory.
  auto outcome = std::make_shared<RevealOutcome>();
  desktop().revealFile(file, [outcome](std::optional<std::string> error) {
    // Each reveal may answer once; a second call fails the test instead of overwriting the first
    // result.
    EXPECT_FALSE(outcome->answered) << "a second answer";
    outcome->answered = true;
    outcome->error = std::move(error);
  });
  return outcome;
}

// A desktop entry that records what it was asked to open, made the default
// handler for the given content type in the private test session.
fs::path installRecordingHandler(const std::string& contentType) {
  // Created by the first open, so a missing file means that nothing was opened.
  const fs::path record = home() / "opened.txt";
  const fs::path script = home() / "record-open.sh";
  // Appends one line per call, so an address opened twice shows as two lines and fails the exact
  // comparisons. The temporary stream closes at the end of the statement, which leaves the script
  // complete before it can be run.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
  // Gives the script the execute permission that the Exec line below depends on.
  fs::permissions(script, fs::perms::owner_all);
  const fs::path apps = fs::path(g_get_user_data_dir()) / "applications";
  fs::create_directories(apps);
  std::ofstream(apps / "sorvel-recorder.desktop")
      << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << script.string()
      << " %u\nMimeType=" << contentType << ";\n";
  // Replaces the whole list, so the content type of the latest call is the one with a default
  // here.
  std::ofstream(fs::path(g_get_user_config_dir()) / "mimeapps.list")
      << "[Default Applications]\n"
      << contentType << "=sorvel-recorder.desktop\n";
  return record;
}

// A stand-in for the desktop's file manager on the private session bus.
class FakeFileManager {
 public:
  explicit FakeFileManager(bool fail) : fail_(fail) {
    // This is the process's shared session connection; its calls are handled in the main loop, so
    // they arrive while a test runs it.
    bus_ = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    static const char xml[] =
        "<node><interface name='org.freedesktop.FileManager1'>"
        "<method name='ShowItems'><arg type='as' name='uris' direction='in'/>"
        "<arg type='s' name='startupId' direction='in'/></method>"
        "</interface></node>";
    info_ = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable = {onCall, nullptr, nullptr, {}};
    // The object is registered before the name is requested, so whoever sees the name also finds
    // the object. The callbacks keep this pointer, so the instance must stay at its address until
    // the destructor has run.
    registration_ =
        g_dbus_connection_register_object(bus_.get(), "/org/freedesktop/FileManager1",
                                          info_->interfaces[0], &vtable, this, nullptr, nullptr);
    owner_ = g_bus_own_name_on_connection(bus_.get(), "org.freedesktop.FileManager1",
                                          G_BUS_NAME_OWNER_FLAGS_NONE, onAcquired, nullptr, this,
                                          nullptr);
    // Gives up after 10 seconds; acquired() then stays false.
    runUntil([this] { return acquired_; }, 10s);
  }
  ~FakeFileManager() {
    // Giving the name back lets a later reveal meet a session without a file manager. The
    // interface description is released last, after the object that uses it.
    g_bus_unown_name(owner_);
    g_dbus_connection_unregister_object(bus_.get(), registration_);
    g_dbus_node_info_unref(info_);
  }
  bool acquired() const { return acquired_; }
  // One entry per call: the method name, then the URIs in the order received.
  std::vector<std::vector<std::string>> calls;

 private:
  static void onAcquired(GDBusConnection*, const char*, gpointer self) {
    static_cast<FakeFileManager*>(self)->acquired_ = true;
  }
  static void onCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeFileManager*>(data);
    std::vector<std::string> call{method};
    GVariantIter* uris = nullptr;
    const char* startup = nullptr;
    // The "as" part yields an iterator that has to be freed, while "&s" only borrows its string
    // from parameters.
    g_variant_get(parameters, "(as&s)", &uris, &startup);
    const char* uri;
    while (g_variant_iter_next(uris, "&s", &uri)) call.emplace_back(uri);
    g_variant_iter_free(uris);
    // Recorded before the answer, so calls that are answered with an error count too.
    self->calls.push_back(call);
    if (self->fail_) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                 "no window");
    } else {
      // ShowItems has no output arguments, so a null value is its complete reply.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  bool fail_;
  bool acquired_ = false;
  GObjectPtr<GDBusConnection> bus_;
  GDBusNodeInfo* info_ = nullptr;
  guint registration_ = 0;
  guint owner_ = 0;
};

}  // namespace

TEST(DesktopHooks, UserFoldersAreGLibsMusicAndHome) {
  auto folders = makeUserFolders();
  EXPECT_EQ(folders->homeFolder(), home());
  EXPECT_EQ(folders->musicFolder(), home() / "Music");
}

TEST(DesktopHooks, RevealAsksTheFileManagerToShowTheFile) {
  ASSERT_TRUE(gtk_init_check());
  // The handler for folders is there to catch an unwanted fallback: its record must stay missing.
  const fs::path record = installRecordingHandler("inode/directory");
  FakeFileManager fileManager(false);
  ASSERT_TRUE(fileManager.acquired());
  const fs::path folder = home() / "Music" / "Sorvel Voiceover";
  fs::create_directories(folder);
  // The test never creates this file; the expected address follows from the path alone, with each
  // space written as %20.
  reveal(folder / "take one.wav");
  ASSERT_TRUE(runUntil([&] { return !fileManager.calls.empty(); }, 10s));
  EXPECT_EQ(
      fileManager.calls[0],
      (std::vector<std::string>{
          "ShowItems", "file://" + home().string() + "/Music/Sorvel%20Voiceover/take%20one.wav"}));
  // Leaves time for a second call or a late fallback to show up.
  runFor(300ms);
  EXPECT_EQ(fileManager.calls.size(), 1u);
  EXPECT_FALSE(fs::exists(record)) << "no folder window on top of the file manager's";
}

TEST(DesktopHooks, RevealFallsBackToOpeningTheFolder) {
  ASSERT_TRUE(gtk_init_check());
  const fs::path record = installRecordingHandler("inode/directory");
  const fs::path folder = home() / "Music" / "Sorvel Voiceover";
  fs::create_directories(folder);
  const std::string folderUri = "file://" + home().string() + "/Music/Sorvel%20Voiceover";
  for (bool serviceFails : {false, true}) {
    SCOPED_TRACE(serviceFails ? "file manager answers with an error" : "no file manager");
    // Without this the second round would accept the record of the first.
    fs::remove(record);
    std::unique_ptr<FakeFileManager> fileManager;
    // Owned by the round, so the name is released again at its end.
    if (serviceFails) fileManager = std::make_unique<FakeFileManager>(true);
    const auto shown = reveal(folder / "take.wav");
    // Waits for content, not just for the file: the shell creates it before printf has written the
    // line.
    ASSERT_TRUE(runUntil([&] { return !readFile(record).value_or("").empty(); }, 15s));
    ASSERT_TRUE(runUntil([&] { return shown->answered; }, 15s));
    EXPECT_EQ(shown->error, std::nullopt);
    // The handler may be given the URI or the path, as GIO sees fit.
    const std::string opened = readFile(record).value_or("");
    EXPECT_TRUE(opened == folderUri + "\n" || opened == folder.string() + "\n") << opened;
    if (fileManager) {
      EXPECT_EQ(fileManager->calls.size(), 1u);
    }
  }
}

TEST(DesktopHooks, OpenAddressUsesTheDefaultHandlerForItsScheme) {
  ASSERT_TRUE(gtk_init_check());
  // Desktop entries claim a URI scheme through a type of the form x-scheme-handler/ plus its name.
  const fs::path record = installRecordingHandler("x-scheme-handler/sorvel-test");
  desktop().openAddress("sorvel-test://host/page?q=1");
  ASSERT_TRUE(runUntil([&] { return !readFile(record).value_or("").empty(); }, 15s));
  EXPECT_EQ(readFile(record), "sorvel-test://host/page?q=1\n");
}

TEST(DesktopHooks, RevealFallbackOpensOnlyTheContainingFolder) {
  ASSERT_TRUE(gtk_init_check());
  const fs::path record = installRecordingHandler("inode/directory");
  const fs::path folder = home() / "Music" / "Sorvel Voiceover";
  fs::create_directories(folder / "sub");
  std::ofstream(folder / "take.wav") << "x";
  const std::string folderUri = "file://" + home().string() + "/Music/Sorvel%20Voiceover";
  // A path ending in "/" names the item before it: its folder opens, not the item.
  fs::remove(record);
  // For a path with a trailing slash, parent_path() yields the item itself, here "sub", so taking
  // it as it is would open one level too deep.
  reveal((folder / "sub").string() + "/");
  ASSERT_TRUE(runUntil([&] { return !readFile(record).value_or("").empty(); }, 15s));
  const std::string opened = readFile(record).value_or("");
  EXPECT_TRUE(opened == folderUri + "\n" || opened == folder.string() + "\n") << opened;
  // Below a plain file there is no folder to open, and the file is not opened.
  fs::remove(record);
  // The parent of this path is take.wav, a regular file.
  reveal(folder / "take.wav" / "x");
  runFor(1500ms);
  EXPECT_FALSE(fs::exists(record)) << readFile(record).value_or("");
}

// Needs a home in which installRecordingHandler has not registered a handler for folders, because
// that handler would open this one.
TEST(DesktopHooks, RevealWithNoFileManagerAtAllSaysWhichFolder) {
  ASSERT_TRUE(gtk_init_check());
  // This desktop has neither the file manager service nor any program for folders.
  const fs::path folder = home() / "Music" / "Sorvel Voiceover";
  fs::create_directories(folder);
  std::ofstream(folder / "take.wav") << "x";
  const auto shown = reveal(folder / "take.wav");
  ASSERT_TRUE(runUntil([&] { return shown->answered; }, 15s));
  ASSERT_TRUE(shown->error.has_value());
  EXPECT_EQ(*shown->error,
            "Kein Dateimanager gefunden, der den Ordner „" + folder.string() + "“ zeigen kann.");
  // A file below something that is no folder names what is missing.
  const auto missing = reveal(folder / "take.wav" / "x");
  ASSERT_TRUE(runUntil([&] { return missing->answered; }, 15s));
  EXPECT_EQ(missing->error, "Den Ordner „" + (folder / "take.wav").string() + "“ gibt es nicht.");
}
