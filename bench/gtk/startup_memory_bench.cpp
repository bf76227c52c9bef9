// Start-up and memory next to WebKitGTK's own MiniBrowser, measured in one run.
// For each program: process start -> the page's load event (the page reports
// it to a loopback HTTP listener here), start -> our window visible, and the
// PSS of the whole process tree once loaded. The app also runs on a session
// bus that offers no services at all (no portal, no accessibility bus, no
// notification server), to show start-up does not wait on them, and once
// more at MiniBrowser's view size, since the engine's memory follows the area
// it draws. Each line also splits the PSS by process.
// Run: tests/support/with-desktop.sh build/<dir>/bin/startup_memory_bench
#include <libsoup/soup.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/constants.hpp"
#include "gtk/bench_support.hpp"
#include "support/app_harness.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using sorvel::GCharPtr;

std::optional<Clock::time_point> loadedAt;
std::string loadedView;  // the page's viewport at its load event, "WxH"

void onLoaded(SoupServer*, SoupServerMessage* msg, const char*, GHashTable* query, gpointer) {
  if (!loadedAt) {
    loadedAt = Clock::now();
    const char* view =
        query ? static_cast<const char*>(g_hash_table_lookup(query, "view")) : nullptr;
    loadedView = view ? view : "";
  }
  soup_server_message_set_status(msg, 204, nullptr);
}

// Serves the prefix's page folder over loopback HTTP, so MiniBrowser runs the
// page's module scripts just as our scheme lets the app run them (file URLs
// would keep them from loading and make the reference look lighter).
fs::path servedRoot;

void onFile(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer) {
  const fs::path file = (servedRoot / fs::path(path).relative_path()).lexically_normal();
  gchar* contents = nullptr;
  gsize length = 0;
  if (file.string().rfind(servedRoot.string(), 0) != 0 ||
      !g_file_get_contents(file.c_str(), &contents, &length, nullptr)) {
    soup_server_message_set_status(msg, 404, nullptr);
    return;
  }
  const GCharPtr type(g_content_type_guess(file.c_str(), nullptr, 0, nullptr));
  const GCharPtr mime(g_content_type_get_mime_type(type.get()));
  soup_server_message_set_status(msg, 200, nullptr);
  soup_server_message_set_response(msg, mime ? mime.get() : "application/octet-stream",
                                   SOUP_MEMORY_TAKE, contents, length);
}

void copyTree(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

struct Figures {
  double loadMs = -1;
  double windowMs = -1;
  long pssKb = 0;
  std::map<std::string, long> byProgram;
  std::string view;
};

Figures measure(std::vector<std::string> argv, const char* windowTitle) {
  loadedAt.reset();
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  GPid pid = 0;
  const auto start = Clock::now();
  // Each program runs in a process group of its own, so everything it started
  // (the bus of dbus-run-session, web processes) is stopped with it.
  if (!g_spawn_async(
          nullptr, args.data(), nullptr,
          static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                   G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
          [](gpointer) { setpgid(0, 0); }, nullptr, &pid, nullptr)) {
    return {};
  }
  Figures f;
  if (windowTitle) {
    sorvel::test::runUntil([&] { return !sorvel::test::findWindows(windowTitle, true).empty(); },
                           60s);
    f.windowMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  if (sorvel::test::runUntil([] { return loadedAt.has_value(); }, 60s)) {
    f.loadMs = std::chrono::duration<double, std::milli>(*loadedAt - start).count();
    f.view = loadedView;
  }
  sorvel::test::runFor(1500ms);  // settle
  f.byProgram = sorvel::bench::treePssKbByProgram(pid);
  f.pssKb = sorvel::bench::totalKb(f.byProgram);
  kill(-pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  sorvel::test::runUntil([pid] { return kill(-pid, 0) != 0; }, 2s);
  kill(-pid, SIGKILL);
  return f;
}

void print(const char* label, const Figures& f) {
  std::printf("  %-42s load %6.0f ms  window %6.0f ms  PSS %6.1f MB  view %s\n", label, f.loadMs,
              f.windowMs, static_cast<double>(f.pssKb) / 1024.0, f.view.c_str());
  std::printf("    PSS by process (MB):");
  for (const auto& [program, kb] : f.byProgram) {
    std::printf("  %s %.1f", program.c_str(), static_cast<double>(kb) / 1024.0);
  }
  std::printf("\n");
}

// Makes the app's next window open at the given size, as a stored window state.
void storeWindowSize(const std::string& view) {
  const auto x = view.find('x');
  if (x == std::string::npos) return;
  const fs::path folder = fs::path(g_get_user_config_dir()) / "sorvel-voiceover";
  fs::create_directories(folder);
  std::ofstream(folder / "settings.ini")
      << "[" << sorvel::app::windowStateKey << "]\nwidth=" << view.substr(0, x)
      << "\nheight=" << view.substr(x + 1) << "\nmaximized=false\n";
}

}  // namespace

int main() {
  const auto serverRef = sorvel::GObjectPtr<SoupServer>::adopt(soup_server_new(nullptr, nullptr));
  SoupServer* server = serverRef.get();
  soup_server_add_handler(server, "/loaded", onLoaded, nullptr, nullptr);
  soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr);
  GSList* uris = soup_server_get_uris(server);
  const int port = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));

  // A prefix of our own: the app finds its page beside its executable, and
  // the page reports its load event.
  const fs::path build = sorvel::test::buildDir();
  const fs::path prefix = GCharPtr(g_dir_make_tmp("sorvel-bench-XXXXXX", nullptr)).get();
  fs::create_directories(prefix / "bin");
  fs::copy_file(build / "bin" / "sorvel-voiceover", prefix / "bin" / "sorvel-voiceover");
  copyTree(build / "lib", prefix / "lib");
  copyTree(build / "libexec", prefix / "libexec");
  copyTree(build / "share", prefix / "share");
  const fs::path page =
      prefix / "share" / "sorvel-voiceover" / "web" / "sorvel-voiceover" / "index.html";
  {
    std::ofstream(page, std::ios::app)
        << "<script>addEventListener('load', () => fetch('http://127.0.0.1:" << port
        << "/loaded?view=' + innerWidth + 'x' + innerHeight, {mode: 'no-cors'}));</script>\n";
  }

  const fs::path bareBus = prefix / "bare-bus.conf";
  std::ofstream(bareBus)
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
         "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
         "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";

  const std::string app = (prefix / "bin" / "sorvel-voiceover").string();
  const std::string mini = "/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/MiniBrowser";
  servedRoot = prefix / "share" / "sorvel-voiceover" / "web";
  soup_server_add_handler(server, "/sorvel-voiceover", onFile, nullptr, nullptr);
  const std::string fileURL = "file://" + page.string();
  const std::string httpURL =
      "http://127.0.0.1:" + std::to_string(port) + "/sorvel-voiceover/index.html";

  std::printf(
      "start-up and memory (same page; a first, unreported run starts the session's services)\n");
  measure({app}, "Sorvel Voiceover");
  const Figures ours = measure({app}, "Sorvel Voiceover");
  print("sorvel-voiceover", ours);
  const Figures theirs = measure({mini, fileURL}, nullptr);
  print("MiniBrowser (file URL)", theirs);
  const Figures theirsHttp = measure({mini, httpURL}, nullptr);
  print("MiniBrowser (loopback HTTP)", theirsHttp);
  const Figures bare = measure({"dbus-run-session", "--config-file=" + bareBus.string(), "--", app},
                               "Sorvel Voiceover");
  print("sorvel-voiceover, bus w/o services", bare);
  // The engine's memory grows with the view's area (its buffers, the page's
  // canvases), and the app's first window is larger than MiniBrowser's view:
  // the app once more, with MiniBrowser's view size as its stored window size.
  const fs::path settings = fs::path(g_get_user_config_dir()) / "sorvel-voiceover" / "settings.ini";
  std::string keptSettings;
  const bool hadSettings = g_file_test(settings.c_str(), G_FILE_TEST_EXISTS);
  if (hadSettings) {
    std::ifstream in(settings);
    keptSettings.assign(std::istreambuf_iterator<char>(in), {});
  }
  storeWindowSize(theirsHttp.view);
  const Figures sameView = measure({app}, "Sorvel Voiceover");
  print("sorvel-voiceover, MiniBrowser's view size", sameView);
  if (hadSettings) {
    std::ofstream(settings) << keptSettings;
  } else {
    fs::remove(settings);
  }
  const auto ratios = [&](const char* label, const Figures& mine, const Figures& reference) {
    if (mine.loadMs > 0 && reference.loadMs > 0 && reference.pssKb > 0) {
      std::printf("  ratio to MiniBrowser (%s): load %.2fx  PSS %.2fx  (target <= 1.0x)\n", label,
                  mine.loadMs / reference.loadMs,
                  static_cast<double>(mine.pssKb) / static_cast<double>(reference.pssKb));
    }
  };
  ratios("file URL", ours, theirs);
  ratios("loopback HTTP, runs the same scripts", ours, theirsHttp);
  ratios("loopback HTTP, same view size", sameView, theirsHttp);
  fs::remove_all(prefix);
  return 0;
}
