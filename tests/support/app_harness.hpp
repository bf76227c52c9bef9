#pragma once
// End-to-end harness for the window tests (tests/e2e/*.cpp).
//
// Every e2e test runs in its own process under tests/support/with-desktop.sh:
// a private Xvfb display, a private D-Bus session and a throwaway HOME with
// XDG folders (music folder = $HOME/Music). Two runs inside one test share
// that HOME, so what the first run stored is there for the second.
//
// In process, the real window assembly:
//
//   sorvel::test::AppHarness app;                         // product web root
//   ASSERT_TRUE(app.waitForPageLoad());
//   auto title = app.evaluate("document.title");          // JSON text: "\"Sorvel Voiceover\""
//   auto r = app.callAsync("return await fetch('x.txt').then(r => r.status);");
//   EXPECT_TRUE(r.ok) << r.error;                          // r.json == "200"
//   app.screenshot("after-load");                         //
//   <build>/screenshots/<test>-after-load.png
//
// Options: HarnessOptions{.webRoot = "/path/to/test/page"} serves another
// folder (the product's lookup is unchanged); .services replaces the bridge's
// desktop services, e.g. with makeRecordingServices(record) to see what the
// bridge asked for (opened addresses, revealed files, Final Cut requests,
// notifications) and to script the Final Cut answer.
//
// The real executable, for lifecycle tests: ChildApp starts bin/sorvel-voiceover
// of the build tree as a child process in the same private desktop.
//
// The screen shows the page's first paint a second or two after the load event
// here: turn the loop (runFor(2s)) before screenScreenshot() if the page matters.
//
// Brought in with the harness:
//   support/main_loop_wait.hpp  runUntil(condition, timeout) turns the main loop
//                               until condition holds, false on timeout (wrap in
//                               ASSERT_TRUE); runFor(duration) just turns it.
//   support/run_process.hpp     runProcess(argv): exit status, standard output
//                               and error, with the main loop turning meanwhile.
//   support/temp_folder.hpp     readFile, writeFile, listFolder, TempFolder.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/bridge.hpp"
#include "gtk/app/application.hpp"
#include "gtk/app/bridge_service_set.hpp"
#include "support/bridge_doubles.hpp"
#include "support/gobject_ptr.hpp"
#include "support/main_loop_wait.hpp"
#include "support/run_process.hpp"
#include "support/temp_folder.hpp"

namespace sorvel::test {

// Build tree paths.
std::filesystem::path buildDir();
std::filesystem::path sourceDir();
std::filesystem::path appExecutable();
std::filesystem::path productWebRoot();
// Where screenshots go for a person to look at (created on demand).
std::filesystem::path screenshotDir();

// The private desktop's folders.
std::filesystem::path homeDir();
std::filesystem::path musicDir();
std::filesystem::path configDir();

// The product's services replaced by the recording doubles over `record`:
// unless the test set others, the music folder is $HOME/Music and Final Cut
// answers success, on the main loop after the call as the real one does.
gtk::BridgeServiceSet makeRecordingServices(std::shared_ptr<BridgeRecord> record);

// Before an AppHarness is made: the engine's fake microphone and camera
// instead of real devices, and the user's answer to the microphone question
// ("Erlauben" true, "Ablehnen" false; nullopt: the shell asks).
void setMockCaptureDevicesForRun(bool mock);
void setMicrophoneAnswerForRun(std::optional<bool> answer);

struct HarnessOptions {
  std::optional<std::string> webRoot;               // default: the product's web folder
  std::function<gtk::BridgeServiceSet()> services;  // default: the product's services
  std::optional<std::string> startURL;              // default: the product's start page
  std::optional<std::string> webExtensionsFolder;   // default: the product's module folder
  std::optional<std::string> applicationId;         // default: "de.sorvel.Voiceover.Tests"
  // The test itself keeps the application beyond the run, so it is not
  // watched for leaks (the window and the web view still are).
  bool testKeepsApplication = false;
};

// Outcome of a script: the result as JSON text, or the exception's message.
struct ScriptResult {
  bool ok = false;
  std::string json;   // JSON of the value; "null" for undefined
  std::string text;   // the value as String() gives it
  std::string error;  // message of the exception or rejection
};

// The real application assembly in this process: window, web view, content
// scheme, bridge. Launches in the constructor; the window closes in the destructor.
class AppHarness {
 public:
  explicit AppHarness(HarnessOptions options = {});
  ~AppHarness();
  AppHarness(const AppHarness&) = delete;
  AppHarness& operator=(const AppHarness&) = delete;

  gtk::Application& application() { return *application_; }
  gtk::AppDelegate& delegate() { return application_->delegate(); }
  GtkWindow* window() { return delegate().window(); }
  WebKitWebView* webView() { return delegate().web(); }

  // Waits until a page finished loading (the first, or the next after a navigation).
  bool waitForPageLoad(std::chrono::milliseconds timeout = 30s);
  int finishedLoads() const { return finishedLoads_; }

  // Runs a script in the page's main frame and returns its value.
  ScriptResult evaluate(const std::string& script, std::chrono::milliseconds timeout = 20s);
  // Runs an async function body (may use await); the awaited result comes back.
  ScriptResult callAsync(const std::string& body, std::chrono::milliseconds timeout = 20s);
  // The same in a named script world of the main frame instead of the page's.
  ScriptResult callAsyncInWorld(const std::string& body, const char* world,
                                std::chrono::milliseconds timeout = 20s);

  // Saves a PNG of the page (engine snapshot) named after the test; returns its path.
  std::optional<std::filesystem::path> screenshot(const std::string& name);

  // Why the page's web process ended, if it did and no document came since.
  // A crash (or the engine's memory limit) fails the test when it happens;
  // until the next document, every script or screenshot fails with the reason.
  std::optional<WebKitWebProcessTerminationReason> webProcessEnded() const {
    return webProcessEnded_;
  }

 private:
  ScriptResult checked(ScriptResult result) const;

  std::unique_ptr<gtk::Application> application_;
  bool watchApplication_ = true;
  int finishedLoads_ = 0;
  std::optional<WebKitWebProcessTerminationReason> webProcessEnded_;
};

// The text of a result that is a JSON string, or nothing.
std::optional<std::string> jsonStringValue(const std::string& json);

// Saves a PNG of the whole X screen (import -window root); returns its path.
std::optional<std::filesystem::path> screenScreenshot(const std::string& name);

// The real executable started as a child process on the same private desktop.
class ChildApp {
 public:
  explicit ChildApp(std::vector<std::string> extraArguments = {},
                    std::filesystem::path executable = appExecutable());
  ~ChildApp();  // kills the child if it still runs
  ChildApp(const ChildApp&) = delete;
  ChildApp& operator=(const ChildApp&) = delete;

  // Exit status once the child ended within the timeout, or nothing.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout = 20s);
  bool running() const;
  void terminate();
  // SIGKILL: the app gets no chance to store anything.
  void kill();

 private:
  GObjectPtr<GSubprocess> process_;
};

// X windows of the private display whose title is exactly the given text
// (xdotool), visible ones only if asked.
std::vector<std::string> findWindows(const std::string& title, bool visibleOnly);
// Asks a window to close the way a window manager does (WM_DELETE_WINDOW).
bool requestWindowClose(const std::string& windowId);

}  // namespace sorvel::test
