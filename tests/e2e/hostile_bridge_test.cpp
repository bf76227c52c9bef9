// The app's own page flooding the bridge, and names the engine cannot carry
// whole: every message gets its one answer in order, floods get a clear
// German refusal instead of a frozen window, and names keep their extension.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "bridge/bridge.hpp"
#include "gtk/bridge/desktop_services.hpp"
#include "gtk/integrations/host_integrations.hpp"
#include "gtk/support/main_loop_work.hpp"
#include "support/app_harness.hpp"

namespace sorvel::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* page = "<!doctype html><p>flood</p>";

struct Tally {
  bool inOrder = false;
  int ok = 0;
  int busy = 0;
  std::string other;  // answers that are neither, as JSON
};

// Posts `count` messages made by `make(i)` at once; counts the answers and
// whether they came in the order of the messages.
Tally tally(AppHarness& app, int count, const std::string& make) {
  const ScriptResult r = app.callAsync(
      "const post = (m) => webkit.messageHandlers.sorvel.postMessage(m);"
      "const make = " +
          make + "; const busy = '" + std::string(bridge::busyText) +
          "';"
          "const order = [], all = [];"
          "for (let i = 0; i < " +
          std::to_string(count) +
          "; i++)"
          "  all.push(post(make(i)).then(() => { order.push(i); return 'ok'; },"
          "                               (e) => { order.push(i); return e.message; }));"
          "const results = await Promise.all(all);"
          "return [order.every((v, i) => v === i), results.filter((x) => x === 'ok').length,"
          "        results.filter((x) => x === busy).length,"
          "        JSON.stringify(results.filter((x) => x !== 'ok' && x !== busy))];",
      120s);
  EXPECT_TRUE(r.ok) << r.error;
  Tally t;
  if (!r.ok) return t;
  // [inOrder, ok, busy, "other"]
  const auto first = r.json.find(',');
  const auto second = r.json.find(',', first + 1);
  const auto third = r.json.find(',', second + 1);
  t.inOrder = r.json.starts_with("[true,");
  t.ok = std::stoi(r.json.substr(first + 1, second - first - 1));
  t.busy = std::stoi(r.json.substr(second + 1, third - second - 1));
  t.other = r.json.substr(third + 1, r.json.size() - third - 2);
  return t;
}

class HostileBridge : public ::testing::Test {
 protected:
  void start(std::function<gtk::BridgeServiceSet()> services) {
    const fs::path web = fs::temp_directory_path() / "flood-web";
    writeFile(web / "sorvel-voiceover" / "index.html", page);
    app_.emplace(HarnessOptions{.webRoot = web.string(), .services = std::move(services)});
    ASSERT_TRUE(app_->waitForPageLoad());
  }
  void startRecording() {
    start([r = record_] { return makeRecordingServices(r); });
  }
  fs::path voiceFolder() const { return musicDir() / "Sorvel Voiceover"; }

  std::shared_ptr<BridgeRecord> record_ = std::make_shared<BridgeRecord>();
  std::optional<AppHarness> app_;
};

TEST_F(HostileBridge, AFloodOfSavesIsAnsweredInOrderAndWhatDidNotFitIsRefused) {
  startRecording();
  const Tally t =
      tally(*app_, 2000, "(i) => ({ cmd: 'save', name: 'flood-' + i + '.wav', b64: 'AAAA' })");
  EXPECT_TRUE(t.inOrder);
  EXPECT_EQ(t.other, "\"[]\"");
  EXPECT_EQ(t.ok + t.busy, 2000);
  EXPECT_GE(t.ok, 16);
  // Exactly the saves answered with a path are on disk.
  int files = 0;
  for (const auto& e : fs::directory_iterator(voiceFolder()))
    files += e.path().filename().string().starts_with("flood-");
  EXPECT_EQ(files, t.ok);
}

TEST_F(HostileBridge, FloodsOfOpensAndHandOffsLaunchFewAndRefuseTheRest) {
  // Web addresses go to a recorder that notes each launch; no editor is installed.
  const fs::path record = fs::path(g_get_home_dir()) / "launched.txt";
  const fs::path script = fs::path(g_get_home_dir()) / "record-launch.sh";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  const fs::path apps = fs::path(g_get_user_data_dir()) / "applications";
  fs::create_directories(apps);
  std::ofstream(apps / "sorvel-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Browser\nExec=" << script.string()
      << " %u\nMimeType=x-scheme-handler/https;\n";
  std::ofstream(fs::path(g_get_user_config_dir()) / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=sorvel-browser.desktop\n";
  start([r = record_] {
    gtk::BridgeServiceSet set = makeRecordingServices(r);
    set.launches = gtk::makeMainLoopWorkQueue(8);
    set.desktop = gtk::makeDesktop(set.launches);
    set.finalCut = gtk::makeFinalCutHandoff(set.launches);
    return set;
  });
  const Tally opens =
      tally(*app_, 300, "(i) => ({ cmd: 'open', url: 'https://example.org/' + i })");
  EXPECT_TRUE(opens.inOrder);
  EXPECT_EQ(opens.other, "\"[]\"");
  EXPECT_EQ(opens.ok + opens.busy, 300);
  EXPECT_GE(opens.ok, 1);
  EXPECT_GE(opens.busy, 1);
  // Each accepted address was launched once, none of the refused ones.
  auto lines = [&] {
    std::ifstream in(record);
    return static_cast<int>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
  };
  ASSERT_TRUE(runUntil([&] { return lines() == opens.ok; }, 30s)) << lines() << " " << opens.ok;

  // Hand-offs: no editor here, so each answer is that or the refusal.
  const ScriptResult handoffs = app_->callAsync(
      "const all = []; for (let i = 0; i < 100; i++) all.push(webkit.messageHandlers.sorvel"
      ".postMessage({cmd: 'finalcut', path: '/t/a.wav'}).then(() => 'ok', (e) => e.message));"
      " const r = await Promise.all(all); const known = ['" +
          std::string(bridge::busyText) +
          "', 'Final Cut Pro wurde auf diesem Mac nicht gefunden.'];"
          " return [r.length, r.filter((x) => !known.includes(x))];",
      60s);
  ASSERT_TRUE(handoffs.ok) << handoffs.error;
  EXPECT_EQ(handoffs.json, "[100,[]]");

  // Other schemes are not handed on at all, from the app's own page either.
  const ScriptResult schemes = app_->callAsync(
      "const out = []; for (const url of ['foo:bar', 'file:///etc/hostname', 'smb://server/x'])"
      " out.push(await webkit.messageHandlers.sorvel.postMessage({cmd: 'open', url})"
      ".then(() => 'ok', (e) => e.message)); return out;");
  ASSERT_TRUE(schemes.ok) << schemes.error;
  const std::string refused =
      "\"Diese Adresse wird nicht geöffnet: nur Web- und E-Mail-Adressen (http, https, mailto).\"";
  EXPECT_EQ(schemes.json, "[" + refused + "," + refused + "," + refused + "]");
}

TEST_F(HostileBridge, NamesWithNulOrALoneSurrogateKeepTheirExtensionOnEveryRoute) {
  startRecording();
  const ScriptResult r = app_->callAsync(R"JS(
    const viaBytes = async (name) => {
      const token = await sorvelBytes.begin(name);
      await sorvelBytes.write(token, new Uint8Array([1, 2, 3]));
      return await sorvelBytes.finish(token);
    };
    const viaSave = (name) => webkit.messageHandlers.sorvel.postMessage({cmd: "save", name, b64: "AAAA"});
    const base = (p) => p.split("/").pop();
    return [base(await viaBytes("a\0b.wav")), base(await viaBytes("take\ud83d.wav")),
            base(await viaSave("take\ud83d.wav")), base(await viaSave("x\udc00y.wav"))];)JS");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(
      r.json,
      "[\"a-b.wav\",\"take\xEF\xBF\xBD.wav\",\"take\xEF\xBF\xBD-2.wav\",\"x\xEF\xBF\xBDy.wav\"]");
  // A hand-off path that is not valid text names no file: refused, not cut short.
  const ScriptResult handoff = app_->callAsync(
      "try { await webkit.messageHandlers.sorvel.postMessage({cmd: 'finalcut', path: "
      "'/srv/take\\ud83d.wav'}); return 'ok'; } catch (e) { return e.message; }");
  ASSERT_TRUE(handoff.ok) << handoff.error;
  EXPECT_EQ(handoff.text, "Der Pfad ist kein gültiger Text.");
  EXPECT_TRUE(record_->finalCutRequests.empty());
}

TEST_F(HostileBridge, ANotificationThatIsNotShownAnswersWithAnError) {
  // A runner that takes its time, so five at once find four still running.
  const fs::path runner = fs::temp_directory_path() / "slow-runner.sh";
  std::ofstream(runner) << "#!/bin/sh\nsleep 3\n";
  fs::permissions(runner, fs::perms::owner_all);
  start([r = record_, runner] {
    gtk::BridgeServiceSet set = makeRecordingServices(r);
    set.notifier = gtk::makeNotifier(runner);
    return set;
  });
  const ScriptResult r = app_->callAsync(
      "const all = []; for (let i = 0; i < 5; i++) all.push(webkit.messageHandlers.sorvel"
      ".postMessage({cmd: 'notify', body: String(i)}).then(() => 'ok', (e) => e.message));"
      " return await Promise.all(all);");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.json,
            "[\"ok\",\"ok\",\"ok\",\"ok\",\"Zu viele Mitteilungen auf einmal: diese Mitteilung "
            "wird nicht gezeigt.\"]");
}

}  // namespace
}  // namespace sorvel::test
