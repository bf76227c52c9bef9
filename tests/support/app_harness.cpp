#include "support/app_harness.hpp"

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "gtk/app/app_config.hpp"
#include "support/gobject_ptr.hpp"

namespace sorvel::test {
namespace fs = std::filesystem;

fs::path buildDir() { return SORVEL_BUILD_DIR; }
fs::path sourceDir() { return SORVEL_SOURCE_DIR; }
fs::path appExecutable() { return buildDir() / "bin" / "sorvel-voiceover"; }
fs::path productWebRoot() { return buildDir() / "share" / "sorvel-voiceover" / "web"; }
fs::path screenshotDir() {
  const fs::path dir = buildDir() / "screenshots";
  fs::create_directories(dir);
  return dir;
}

fs::path homeDir() { return g_get_home_dir(); }
fs::path musicDir() { return homeDir() / "Music"; }
fs::path configDir() { return g_get_user_config_dir(); }

namespace {

std::string testName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (!info) return "test";
  return std::string(info->test_suite_name()) + "." + info->name();
}

ScriptResult toResult(JSCValue* value, GError* error) {
  ScriptResult result;
  if (error) {
    result.error = error->message ? error->message : "";
    return result;
  }
  result.ok = true;
  if (!value || jsc_value_is_undefined(value)) {
    result.json = "null";
    result.text = "undefined";
    return result;
  }
  GCharPtr json(jsc_value_to_json(value, 0));
  result.json = json ? json.get() : "null";
  GCharPtr text(jsc_value_to_string(value));
  result.text = text ? text.get() : "";
  return result;
}

struct PendingScript {
  bool done = false;
  ScriptResult result;
};

const char* describe(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "the page's web process crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "the page's web process exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "the page's web process was ended on request";
  }
  return "the page's web process ended";
}

}  // namespace

gtk::BridgeServiceSet makeRecordingServices(std::shared_ptr<BridgeRecord> record) {
  if (!record->musicFolder) record->musicFolder = musicDir();
  if (record->homeFolder.empty()) record->homeFolder = homeDir();
  auto answerLater = [record](bridge::ReplyFn reply, const bridge::FinalCutRequest& request) {
    const bridge::Reply answer =
        record->finalCutAnswer ? record->finalCutAnswer(request) : bridge::Reply::success();
    auto* pending = new std::pair<bridge::ReplyFn, bridge::Reply>(std::move(reply), answer);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) {
          auto* p = static_cast<std::pair<bridge::ReplyFn, bridge::Reply>*>(data);
          p->first(p->second);
          return G_SOURCE_REMOVE;
        },
        pending,
        [](gpointer data) {
          delete static_cast<std::pair<bridge::ReplyFn, bridge::Reply>*>(data);
        });
  };
  return {std::make_unique<RecordingFolders>(record), std::make_unique<RecordingDesktop>(record),
          std::make_unique<RecordingFinalCut>(record, answerLater),
          std::make_unique<RecordingNotifier>(record)};
}

namespace {
bool mockCaptureDevices = false;
std::optional<bool> microphoneAnswer;
}  // namespace

void setMockCaptureDevicesForRun(bool mock) { mockCaptureDevices = mock; }
void setMicrophoneAnswerForRun(std::optional<bool> answer) { microphoneAnswer = answer; }

AppHarness::AppHarness(HarnessOptions options) {
  gtk::AppConfig config = gtk::productionConfig();
  // The product looks next to its executable; so does this binary, which sits
  // in the same bin/ folder of the build tree.
  if (options.webRoot) config.webRoot = *options.webRoot;
  config.mockCaptureDevices = mockCaptureDevices;
  config.microphoneAnswer = microphoneAnswer;
  if (options.services) config.makeServices = options.services;
  if (options.startURL) config.startURL = *options.startURL;
  if (options.webExtensionsFolder) config.webExtensionsFolder = *options.webExtensionsFolder;
  const std::string id = options.applicationId.value_or("de.sorvel.Voiceover.Tests");
  watchApplication_ = !options.testKeepsApplication;
  application_ =
      std::make_unique<gtk::Application>(std::move(config), id.c_str(), G_APPLICATION_NON_UNIQUE);
  GErrorPtr error;
  g_application_register(G_APPLICATION(application_->gtk()), nullptr, OutError(error));
  EXPECT_FALSE(error) << (error ? error->message : "");
  g_application_activate(G_APPLICATION(application_->gtk()));
  if (webView()) {
    g_signal_connect(webView(), "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                       auto* self = static_cast<AppHarness*>(data);
                       // A document shown again comes with a process of its own.
                       if (event == WEBKIT_LOAD_COMMITTED) self->webProcessEnded_.reset();
                       if (event == WEBKIT_LOAD_FINISHED) ++self->finishedLoads_;
                     }),
                     this);
    // The engine answers a script of a page whose process is gone with
    // "Unsupported result type" and a snapshot with nothing: say why instead.
    // A process ended on request (by a test, or the app as it closes) is no fault.
    g_signal_connect(
        webView(), "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
          static_cast<AppHarness*>(self)->webProcessEnded_ = reason;
          if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) ADD_FAILURE() << describe(reason);
        }),
        this);
  }
}

AppHarness::~AppHarness() {
  if (webView()) g_signal_handlers_disconnect_by_data(webView(), this);
  // Each run's objects are watched to their end: one that outlives its run leaks.
  struct Watched {
    const char* what;
    gpointer object;
  } watched[] = {{"application", watchApplication_ ? application_->gtk() : nullptr},
                 {"window", window()},
                 {"web view", webView()}};
  for (auto& w : watched)
    if (w.object) g_object_add_weak_pointer(G_OBJECT(w.object), &w.object);
  if (window()) gtk_window_close(window());
  runFor(50ms);
  // What g_application_run does as its loop ends; without it GTK keeps a
  // reference to the application and its name stays on the bus.
  g_signal_emit_by_name(application_->gtk(), "shutdown");
  application_.reset();
  const auto allGone = [&] {
    return std::all_of(std::begin(watched), std::end(watched),
                       [](const Watched& w) { return w.object == nullptr; });
  };
  runUntil(allGone, 5s);
  for (auto& w : watched) {
    if (!w.object) continue;
    ADD_FAILURE() << "the " << w.what << " outlived its run (" << G_OBJECT(w.object)->ref_count
                  << " references left)";
    g_object_remove_weak_pointer(G_OBJECT(w.object), &w.object);
  }
}

bool AppHarness::waitForPageLoad(std::chrono::milliseconds timeout) {
  const int before = finishedLoads_;
  if (before > 0 && !webkit_web_view_is_loading(webView())) return true;
  return runUntil([&] { return finishedLoads_ > before; }, timeout);
}

ScriptResult AppHarness::checked(ScriptResult result) const {
  if (webProcessEnded_) return {.ok = false, .error = describe(*webProcessEnded_)};
  return result;
}

ScriptResult AppHarness::evaluate(const std::string& script, std::chrono::milliseconds timeout) {
  auto pending = std::make_shared<PendingScript>();
  auto* keep = new std::shared_ptr<PendingScript>(pending);
  webkit_web_view_evaluate_javascript(
      webView(), script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* res, gpointer data) {
        std::unique_ptr<std::shared_ptr<PendingScript>> p(
            static_cast<std::shared_ptr<PendingScript>*>(data));
        GErrorPtr error;
        auto value = GObjectPtr<JSCValue>::adopt(webkit_web_view_evaluate_javascript_finish(
            WEBKIT_WEB_VIEW(view), res, OutError(error)));
        (*p)->result = toResult(value.get(), error.get());
        (*p)->done = true;
      },
      keep);
  if (!runUntil([&] { return pending->done; }, timeout)) return {.ok = false, .error = "timeout"};
  return checked(pending->result);
}

ScriptResult AppHarness::callAsync(const std::string& body, std::chrono::milliseconds timeout) {
  return callAsyncInWorld(body, nullptr, timeout);
}

ScriptResult AppHarness::callAsyncInWorld(const std::string& body, const char* world,
                                          std::chrono::milliseconds timeout) {
  auto pending = std::make_shared<PendingScript>();
  auto* keep = new std::shared_ptr<PendingScript>(pending);
  webkit_web_view_call_async_javascript_function(
      webView(), body.c_str(), static_cast<gssize>(body.size()), nullptr, world, nullptr, nullptr,
      [](GObject* view, GAsyncResult* res, gpointer data) {
        std::unique_ptr<std::shared_ptr<PendingScript>> p(
            static_cast<std::shared_ptr<PendingScript>*>(data));
        GErrorPtr error;
        auto value =
            GObjectPtr<JSCValue>::adopt(webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(view), res, OutError(error)));
        (*p)->result = toResult(value.get(), error.get());
        (*p)->done = true;
      },
      keep);
  if (!runUntil([&] { return pending->done; }, timeout)) return {.ok = false, .error = "timeout"};
  return checked(pending->result);
}

std::optional<fs::path> AppHarness::screenshot(const std::string& name) {
  struct Pending {
    bool done = false;
    GObjectPtr<GdkTexture> texture;
    std::string error;
  };
  auto pending = std::make_shared<Pending>();
  auto* keep = new std::shared_ptr<Pending>(pending);
  webkit_web_view_get_snapshot(
      webView(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND,
      nullptr,
      [](GObject* view, GAsyncResult* res, gpointer data) {
        std::unique_ptr<std::shared_ptr<Pending>> p(static_cast<std::shared_ptr<Pending>*>(data));
        GErrorPtr error;
        (*p)->texture = GObjectPtr<GdkTexture>::adopt(
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), res, OutError(error)));
        if (error) (*p)->error = error->message ? error->message : "";
        (*p)->done = true;
      },
      keep);
  const bool answered = runUntil([&] { return pending->done; }, 20s);
  if (!answered || !pending->texture) {
    // Said here: the callers only see that there is no file.
    std::fprintf(stderr, "no snapshot %s: %s\n", name.c_str(),
                 webProcessEnded_ ? describe(*webProcessEnded_)
                 : answered       ? pending->error.c_str()
                                  : "no answer within 20 s");
    return std::nullopt;
  }
  const fs::path file = screenshotDir() / (testName() + "-" + name + ".png");
  if (!gdk_texture_save_to_png(pending->texture.get(), file.c_str())) return std::nullopt;
  return file;
}

std::optional<std::string> jsonStringValue(const std::string& json) {
  if (json.size() < 2 || json.front() != '"' || json.back() != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i + 1 < json.size(); ++i) {
    char c = json[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++i + 1 > json.size() - 1) return std::nullopt;
    switch (json[i]) {
      case 'n':
        out.push_back('\n');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'u': {
        if (i + 4 >= json.size()) return std::nullopt;
        const unsigned code = std::stoul(json.substr(i + 1, 4), nullptr, 16);
        i += 4;
        // Enough for the texts tests compare: the Basic Multilingual Plane.
        if (code < 0x80) {
          out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
          out.push_back(static_cast<char>(0xC0 | (code >> 6)));
          out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
          out.push_back(static_cast<char>(0xE0 | (code >> 12)));
          out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
          out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
        break;
      }
      default:
        out.push_back(json[i]);
    }
  }
  return out;
}

std::optional<fs::path> screenScreenshot(const std::string& name) {
  const fs::path file = screenshotDir() / (testName() + "-" + name + "-screen.png");
  if (runProcess({"import", "-window", "root", file.string()}).exitStatus != 0) return std::nullopt;
  return file;
}

std::vector<std::string> findWindows(const std::string& title, bool visibleOnly) {
  std::vector<std::string> command{"xdotool", "search"};
  if (visibleOnly) command.push_back("--onlyvisible");
  command.insert(command.end(), {"--name", "^" + title + "$"});
  std::vector<std::string> ids;
  std::istringstream lines(runProcess(command).standardOutput);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) ids.push_back(line);
  }
  return ids;
}

ChildApp::ChildApp(std::vector<std::string> extraArguments, fs::path executable) {
  std::vector<const char*> argv{executable.c_str()};
  for (const auto& a : extraArguments) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  GErrorPtr error;
  process_ = GObjectPtr<GSubprocess>::adopt(
      g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_NONE, OutError(error)));
  EXPECT_TRUE(process_) << (error ? error->message : "");
}

ChildApp::~ChildApp() {
  if (!process_) return;
  if (running()) {
    terminate();
    waitForExit(5s);
  }
}

std::optional<int> ChildApp::waitForExit(std::chrono::milliseconds timeout) {
  if (!process_) return std::nullopt;
  bool done = false;
  g_subprocess_wait_async(
      process_.get(), nullptr,
      [](GObject*, GAsyncResult*, gpointer flag) { *static_cast<bool*>(flag) = true; }, &done);
  if (!runUntil([&] { return done; }, timeout)) {
    // The callback still refers to done: stop the child so it fires now.
    g_subprocess_force_exit(process_.get());
    runUntil([&] { return done; }, 5s);
    return std::nullopt;
  }
  if (!g_subprocess_get_if_exited(process_.get())) return -1;
  return g_subprocess_get_exit_status(process_.get());
}

bool ChildApp::running() const {
  if (!process_) return false;
  return g_subprocess_get_identifier(process_.get()) != nullptr;
}

void ChildApp::terminate() {
  if (process_ && running()) g_subprocess_send_signal(process_.get(), SIGTERM);
}

void ChildApp::kill() {
  if (process_ && running()) g_subprocess_force_exit(process_.get());
}

}  // namespace sorvel::test
