// The main frame keeps the app's own page, and the bridge answers only that
// page: outside pages served over loopback try every route in, and each time
// nothing is written, nothing is opened, and the app's page still works.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "bridge/page_channel.hpp"
#include "support/app_harness.hpp"
#include "support/loopback_server.hpp"

namespace sorvel::test {
namespace {

namespace fs = std::filesystem;

// What an outside page does once it runs: tell the server, then try every
// command through whatever bridge entry it can reach, reporting each success.
const char* const hostileScript = R"JS(<script>
(async () => {
  fetch("/ran");
  const post = (m) => {
    try { return window.webkit.messageHandlers.sorvel.postMessage(m); }
    catch (e) { return Promise.reject(e); }
  };
  for (const m of [{ cmd: "save", name: "evil.wav", b64: "AAAA" },
                   { cmd: "open", url: "https://evil.invalid/" },
                   { cmd: "reveal", path: "/etc/passwd" },
                   { cmd: "notify", title: "evil" },
                   { cmd: "finalcut", path: "/etc/passwd" }]) {
    try { await post(m); fetch("/posted-ok?" + m.cmd); }
    catch (e) { fetch("/refused?" + encodeURIComponent(String(e && e.message))); }
  }
})();
</script>)JS";

// The app's test page: when it finds itself framed it tries the bridge and
// reports to the address in its query.
const char* const ownPage = R"HTML(<!doctype html><body><p>own page</p><script>
if (window !== top) {
  const report = new URLSearchParams(location.search).get("report");
  const post = () => window.webkit.messageHandlers.sorvel.postMessage(
      { cmd: "save", name: "framed.wav", b64: "AAAA" });
  (async () => {
    try { await post(); fetch(report + "/posted-ok?framed"); }
    catch (e) { fetch(report + "/refused?" + encodeURIComponent(String(e && e.message))); }
  })();
}
</script></body>)HTML";

class AppPageOnly : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path web = fs::temp_directory_path() / "own-web";
    writeFile(web / "sorvel-voiceover" / "index.html", ownPage);
    record_ = std::make_shared<BridgeRecord>();
    app_.emplace(HarnessOptions{.webRoot = web.string(),
                                .services = [r = record_] { return makeRecordingServices(r); }});
    ASSERT_TRUE(app_->waitForPageLoad());
    server_.page("/evil.html", std::string("<!doctype html><body>") + hostileScript);
  }

  fs::path voiceFolder() const { return musicDir() / "Sorvel Voiceover"; }
  std::string uri() {
    const char* u = webkit_web_view_get_uri(app_->webView());
    return u ? u : "";
  }

  // Nothing the outside page tried took effect.
  void expectNothingDone() {
    EXPECT_EQ(server_.requestsStartingWith("GET /posted-ok"), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(voiceFolder() / "evil.wav"));
    EXPECT_FALSE(fs::exists(voiceFolder() / "framed.wav"));
    EXPECT_TRUE(record_->openedAddresses.empty());
    EXPECT_TRUE(record_->revealedFiles.empty());
    EXPECT_TRUE(record_->notifications.empty());
    EXPECT_TRUE(record_->finalCutRequests.empty());
  }

  // The app's page is still there and its bridge answers.
  void expectAppWorks(const std::string& name) {
    EXPECT_EQ(jsonStringValue(app_->evaluate("location.href").json),
              "sorvel-app://app/sorvel-voiceover/index.html");
    const ScriptResult r = app_->callAsync(
        "return await webkit.messageHandlers.sorvel.postMessage({cmd: 'save', name: '" + name +
        "', b64: 'AAAA'});");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(jsonStringValue(r.json), (voiceFolder() / name).string());
  }

  std::shared_ptr<BridgeRecord> record_;
  std::optional<AppHarness> app_;
  LoopbackServer server_{{.answerUnknownPaths = true, .allowAnyOrigin = true}};
};

TEST_F(AppPageOnly, ScriptAndFormNavigationsOfTheMainFrameAreRefused) {
  struct Route {
    const char* name;
    std::string script;
    std::string request;  // what the server sees when the route was tried
  };
  const std::string evil = server_.base() + "/evil.html";
  const Route routes[] = {
      {"location", "location.href = '" + evil + "'; true", "GET /evil.html"},
      {"replace", "location.replace('" + evil + "?r'); true", "GET /evil.html?r"},
      {"form post",
       "const f = document.createElement('form'); f.method = 'post'; f.action = '" + evil +
           "?post';"
           "const i = document.createElement('input'); i.name = 'x'; i.value = '1'; f.append(i);"
           "document.body.append(f); f.submit(); true",
       "POST /evil.html?post"},
      {"top from a frame",
       "const fr = document.createElement('iframe'); fr.srcdoc = \"<script>top.location = '" +
           evil + "?top';</scr\" + \"ipt>\"; document.body.append(fr); true",
       "GET /evil.html?top"},
  };
  for (const auto& route : routes) {
    SCOPED_TRACE(route.name);
    const ScriptResult r = app_->evaluate(route.script);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_TRUE(runUntil([&] { return server_.saw(route.request); }, 10s));
    runFor(1500ms);
    EXPECT_FALSE(server_.saw("GET /ran"));
  }
  // The view itself asked to show an outside page or a file (what a drop of
  // an HTML file or link leads to in the engine).
  writeFile(fs::temp_directory_path() / "dropped.html", std::string("<body>") + hostileScript);
  for (const std::string& address :
       {evil + "?view", "file://" + (fs::temp_directory_path() / "dropped.html").string(),
        std::string("about:blank"), std::string("data:text/html,<p>x")}) {
    SCOPED_TRACE(address);
    webkit_web_view_load_uri(app_->webView(), address.c_str());
    runFor(1500ms);
    // The document shown; the view's address may still name the refused one.
    EXPECT_EQ(jsonStringValue(app_->evaluate("location.href").json),
              "sorvel-app://app/sorvel-voiceover/index.html");
  }
  EXPECT_FALSE(server_.saw("GET /ran"));
  expectNothingDone();
  expectAppWorks("after-navigations.wav");
  EXPECT_EQ(app_->evaluate("document.body.firstChild.textContent").json, "\"own page\"");
}

TEST_F(AppPageOnly, AScriptedLinkClickWithoutThePressOfAUserOpensNothing) {
  const ScriptResult r = app_->evaluate(
      "const a = document.createElement('a'); a.href = 'https://example.org/x'; a.textContent = "
      "'x'; document.body.append(a); a.click(); fetch('" +
      server_.base() + "/clicked'); true");
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_TRUE(runUntil([&] { return server_.saw("GET /clicked"); }, 10s));
  runFor(1000ms);
  EXPECT_TRUE(record_->openedAddresses.empty());
  EXPECT_EQ(uri(), "sorvel-app://app/sorvel-voiceover/index.html");
}

TEST_F(AppPageOnly, FramesNeverGetTheBridge) {
  // An outside page in a frame of the app's page, holding the frames of the
  // original routes: a sandboxed one without scripts (reached from outside),
  // srcdoc and about:blank ones, and the app's own page framed by it.
  const std::string framed =
      "sorvel-app://app/sorvel-voiceover/index.html?report=" + server_.base();
  server_.page("/outer.html", std::string(R"HTML(<!doctype html><body><script>
(async () => {
  const post = (w) => w.webkit.messageHandlers.sorvel.postMessage({ cmd: "save", name: "evil.wav", b64: "AAAA" });
  const attempt = async (label, fn) => {
    try { await fn(); fetch("/posted-ok?" + label); }
    catch (e) { fetch("/refused?" + label + ":" + encodeURIComponent(String(e && e.message))); }
  };
  const frame = (setup) => new Promise((resolve) => {
    const f = document.createElement("iframe"); setup(f); f.onload = () => resolve(f); document.body.append(f);
  });
  const sandboxed = await frame((f) => { f.sandbox = "allow-same-origin"; f.srcdoc = "<p>no scripts</p>"; });
  await attempt("sandboxed", () => post(sandboxed.contentWindow));
  await attempt("sandboxed-proto", () => {
    const h = sandboxed.contentWindow.webkit.messageHandlers.sorvel;
    return Object.getPrototypeOf(h).postMessage.call(h, { cmd: "save", name: "evil.wav", b64: "AAAA" });
  });
  const srcdoc = await frame((f) => { f.srcdoc = "<p>srcdoc</p>"; });
  await attempt("srcdoc", () => post(srcdoc.contentWindow));
  const blank = await frame(() => {});
  await attempt("blank", () => post(blank.contentWindow));
  await attempt("outer", () => post(window));
  await frame((f) => { f.src = )HTML") +
                                  "\"" + framed + "\"" + R"HTML(; });
  fetch("/outer-done");
})();
</script></body>)HTML");
  const ScriptResult r =
      app_->evaluate("const f = document.createElement('iframe'); f.src = '" + server_.base() +
                     "/outer.html'; document.body.append(f); true");
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_TRUE(runUntil([&] { return server_.saw("GET /outer-done"); }, 20s));
  ASSERT_TRUE(
      runUntil([&] { return server_.requestsStartingWith("GET /refused").size() >= 6; }, 20s))
      << server_.requestsStartingWith("GET /refused").size();
  const auto refused = server_.requestsStartingWith("GET /refused");
  // Frames where scripts run are answered the usual way; the framed app page too.
  for (const char* label : {"srcdoc", "blank", "outer"}) {
    EXPECT_TRUE(server_.saw(std::string("GET /refused?") + label + ":Nicht%20erlaubt")) << label;
  }
  EXPECT_TRUE(server_.saw("GET /refused?Nicht%20erlaubt")) << "the framed app page";

  // Frames of the app's own page, and data: frames, get nothing either.
  const ScriptResult own = app_->callAsync(R"JS(
    const frame = (setup) => new Promise((resolve) => {
      const f = document.createElement("iframe"); setup(f); f.onload = () => resolve(f); document.body.append(f);
    });
    const out = [];
    const sandboxed = await frame((f) => { f.sandbox = "allow-same-origin"; f.srcdoc = "<p>x</p>"; });
    out.push(typeof sandboxed.contentWindow.webkit);
    const srcdoc = await frame((f) => { f.srcdoc = "<p>x</p>"; });
    try { await srcdoc.contentWindow.webkit.messageHandlers.sorvel.postMessage({ cmd: "save", name: "evil.wav", b64: "AAAA" }); out.push("ok"); }
    catch (e) { out.push(e.message); }
    return out.join(",");)JS");
  ASSERT_TRUE(own.ok) << own.error;
  EXPECT_EQ(jsonStringValue(own.json), "undefined,Nicht erlaubt");
  runFor(500ms);
  expectNothingDone();
  expectAppWorks("after-frames.wav");
}

TEST_F(AppPageOnly, OtherScriptWorldsAndForgedTagsAreRefused) {
  const std::string save = "{cmd: 'save', name: 'evil.wav', b64: 'AAAA'}";
  // Another world of the app's page has no entry at all.
  const ScriptResult other =
      app_->callAsyncInWorld("return typeof globalThis.webkit;", "SomeOtherWorld");
  ASSERT_TRUE(other.ok) << other.error;
  EXPECT_EQ(other.json, "\"undefined\"");
  // The bridge's own world, posting bare bodies or guessed document tags.
  const std::string world(bridge::bridgeWorldName);
  for (const std::string& message :
       {save, "{doc: '', body: " + save + "}",
        "{doc: '0123456789abcdef0123456789abcdef', body: " + save + "}",
        "{doc: {}, body: " + save + "}"}) {
    SCOPED_TRACE(message);
    const ScriptResult r = app_->callAsyncInWorld(
        "return await webkit.messageHandlers.sorvel.postMessage(" + message + ");", world.c_str());
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("Nicht erlaubt"), std::string::npos) << r.error;
  }
  expectNothingDone();
  expectAppWorks("after-worlds.wav");
}

// Lets the main frame navigate anywhere, as if the navigation policy had a
// hole: the bridge must hold on its own.
void openPolicyHole(WebKitWebView* view) {
  gpointer policy = g_object_get_data(G_OBJECT(view), "sorvel-open-address");
  ASSERT_NE(policy, nullptr);
  ASSERT_GT(
      g_signal_handlers_block_matched(view, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, policy),
      0u);
}

TEST_F(AppPageOnly, AnOutsidePageInTheMainFrameRacingBackToTheAppPageGetsNothing) {
  openPolicyHole(app_->webView());
  // The outside page posts 100,000 messages through whatever entry it has,
  // without waiting, and sends the main frame back to the app's page while
  // they are still going.
  const std::string appPage = "sorvel-app://app/sorvel-voiceover/index.html";
  server_.page("/race.html", R"HTML(<!doctype html><body><script>
    fetch("/ran");
    const entry = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.sorvel;
    fetch("/entry?" + typeof entry);
    let ok = 0, refused = 0;
    const post = (i) => {
      try {
        entry.postMessage({ cmd: "save", name: "race-" + i + ".wav", b64: "AAAA" })
             .then(() => { ok++; fetch("/posted-ok?" + i); }, () => { refused++; });
      } catch (e) { refused++; }
    };
    for (let i = 0; i < 50000; i++) post(i);
    location.href = ")HTML" + appPage +
                                 R"HTML(";
    for (let i = 50000; i < 100000; i++) post(i);
  </script></body>)HTML");
  const int loads = app_->finishedLoads();
  webkit_web_view_load_uri(app_->webView(), (server_.base() + "/race.html").c_str());
  ASSERT_TRUE(runUntil([&] { return server_.saw("GET /ran"); }, 20s));
  // Back on the app's page.
  ASSERT_TRUE(
      runUntil([&] { return uri() == appPage && app_->finishedLoads() >= loads + 1; }, 60s));
  runFor(2s);
  EXPECT_EQ(server_.requestsStartingWith("GET /posted-ok"), std::vector<std::string>{});
  if (fs::exists(voiceFolder())) {
    for (const auto& entry : fs::directory_iterator(voiceFolder()))
      EXPECT_FALSE(entry.path().filename().string().starts_with("race-")) << entry.path();
  }
  expectNothingDone();
  expectAppWorks("after-race.wav");
}

TEST_F(AppPageOnly, MessagesOfTheAppPageInFlightWhenAnotherDocumentCommitsAreRefused) {
  openPolicyHole(app_->webView());
  // The app's page posts 100,000 "open" messages and the main frame moves to
  // an outside page while they are on their way: none may act after the
  // outside page committed.
  std::size_t openedAtCommit = 0;
  bool committed = false;
  struct Watch {
    std::size_t* opened;
    bool* committed;
    BridgeRecord* record;
  } watch{&openedAtCommit, &committed, record_.get()};
  const gulong id =
      g_signal_connect(app_->webView(), "load-changed",
                       G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                         auto* w = static_cast<Watch*>(data);
                         const char* u = webkit_web_view_get_uri(view);
                         if (event == WEBKIT_LOAD_COMMITTED && u &&
                             std::string(u).starts_with("http") && !*w->committed) {
                           *w->committed = true;
                           *w->opened = w->record->openedAddresses.size();
                         }
                       }),
                       &watch);
  const ScriptResult r = app_->evaluate(
      "setTimeout(() => { location.href = '" + server_.base() +
      "/evil.html'; for (let i = 0; i < 100000; i++) "
      "webkit.messageHandlers.sorvel.postMessage({cmd: 'open', url: 'https://race.invalid/' + i})"
      ".catch(() => {}); }, 0); true");
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_TRUE(runUntil([&] { return committed; }, 120s));
  runFor(3s);
  g_signal_handler_disconnect(app_->webView(), id);
  EXPECT_EQ(record_->openedAddresses.size(), openedAtCommit)
      << "messages of the app's page were handled after another document committed";
  // The outside page itself achieved nothing.
  EXPECT_EQ(server_.requestsStartingWith("GET /posted-ok"), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(voiceFolder() / "evil.wav"));
}

TEST_F(AppPageOnly, HostileValuesAreRefusedQuicklyAndTheNextMessageIsAnswered) {
  struct Case {
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {"self-referencing array",
       "(() => { const a = []; a.push(a, a); return {cmd: 'save', name: 'x.wav', b64: 'AAAA', "
       "extra: a}; })()"},
      {"tree of shared references",
       "(() => { let t = []; for (let i = 0; i < 60; i++) t = [t, t]; return {cmd: 'save', name: "
       "'x.wav', b64: 'AAAA', extra: t}; })()"},
      {"shared objects",
       "(() => { let t = {}; for (let i = 0; i < 60; i++) t = {a: t, b: t}; return {cmd: 'save', "
       "name: 'x.wav', b64: 'AAAA', extra: t}; })()"},
      {"self-referencing object",
       "(() => { const o = {cmd: 'save', name: 'x.wav', b64: 'AAAA'}; o.self = o; return o; })()"},
      {"sparse array of length 1e7",
       "(() => { const a = []; a.length = 1e7; return {cmd: 'save', name: 'x.wav', b64: 'AAAA', "
       "extra: a}; })()"},
      {"deep nesting",
       "(() => { let d = 1; for (let i = 0; i < 5000; i++) d = [d]; return {cmd: 'save', name: "
       "'x.wav', b64: 'AAAA', extra: d}; })()"},
      {"many keys",
       "(() => { const o = {cmd: 'save', name: 'x.wav', b64: 'AAAA'}; for (let i = 0; i < 200000; "
       "i++) o['k' + i] = i; return o; })()"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScriptResult r = app_->callAsync(std::string("const v = ") + c.value + R"JS(;
      const t0 = performance.now();
      let text = "resolved";
      try { await webkit.messageHandlers.sorvel.postMessage(v); } catch (e) { text = e.message; }
      return [text, performance.now() - t0];)JS");
    ASSERT_TRUE(r.ok) << r.error;
    const auto comma = r.json.find(',');
    EXPECT_EQ(r.json.substr(0, comma), "[\"Unbekannter Befehl\"");
    const double ms = std::stod(r.json.substr(comma + 1));
    // Posting and cloning in the engine included; the host's own share is far less.
    EXPECT_LT(ms, 1500.0);
    std::cout << c.name << ": answered in " << ms << " ms\n";
    expectAppWorks("next.wav");
    fs::remove(voiceFolder() / "next.wav");
  }
  EXPECT_FALSE(fs::exists(voiceFolder() / "x.wav"));
}

TEST_F(AppPageOnly, NamesWithNulAndLongNamesSaveRepeatedlyUnderTheRightNames) {
  std::string umlauts;
  for (int i = 0; i < 150; ++i) umlauts += "\xC3\xA4";
  const ScriptResult r = app_->callAsync(R"JS(
    const post = (name) => webkit.messageHandlers.sorvel.postMessage({cmd: "save", name, b64: "AAAA"});
    const out = [];
    for (const name of ["\0a.wav", "a\0b.wav", "a".repeat(296) + ".wav", "ä".repeat(150) + ".wav"])
      for (let i = 0; i < 3; i++) out.push(await post(name));
    return out;)JS");
  ASSERT_TRUE(r.ok) << r.error;
  std::vector<std::string> paths;
  std::string json = r.json;
  for (std::size_t at = json.find('"'); at != std::string::npos;) {
    const std::size_t end = json.find('"', at + 1);
    paths.push_back(json.substr(at + 1, end - at - 1));
    at = json.find('"', end + 1);
  }
  ASSERT_EQ(paths.size(), 12u) << r.json;
  const std::string expectedFirst[] = {"-a.wav",  "-a-2.wav",  "-a-3.wav",
                                       "a-b.wav", "a-b-2.wav", "a-b-3.wav"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(paths[i], (voiceFolder() / expectedFirst[i]).string());
  std::set<std::string> distinct;
  for (int i = 6; i < 12; ++i) {
    const fs::path p(paths[i]);
    EXPECT_EQ(p.parent_path(), voiceFolder());
    EXPECT_LE(p.filename().string().size(), 255u);
    EXPECT_TRUE(p.filename().string().ends_with(".wav")) << p;
    EXPECT_EQ(readFile(p), std::string(3, '\0')) << p;
    distinct.insert(p.filename().string());
  }
  EXPECT_EQ(distinct.size(), 6u);
  for (const auto& p : paths) EXPECT_TRUE(fs::exists(p)) << p;
}

}  // namespace
}  // namespace sorvel::test
