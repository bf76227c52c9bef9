/*
 * Checks which documents may use the bridge, by running the same save attempts from the app's own
 * page, from embedded frames and from a web page the view is told to load. A script template is
 * filled with a tag and a way of reporting, then served over loopback HTTP or placed in a srcdoc
 * frame. Results are judged twice: by the text the script reports, where it can report, and by
 * whether a file with the tagged name appeared in the voice-over folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/app_harness.hpp"
#include "support/loopback_server.hpp"

namespace sorvel::test {
namespace {

namespace fs = std::filesystem;

// Tries the bridge three ways from one frame (the handler itself, its
// prototype's function, a fresh same-origin child frame) and reports
// "label:ok" or "label:<error message>" for each, joined by commas.
std::string attemptScript() {
  // TAG and REPORT are filled in by withTag. Each way saves under its own name, so a file on disk
  // tells which way got through. Every attempt catches its own error, so one refusal does not stop
  // the next, and the fixed order of results is what refusedAll relies on.
  return R"JS(<script>
(async () => {
  const save = (name) => ({ cmd: "save", name: name + ".wav", b64: "AAAA" });
  const attempt = async (label, fn) => {
    try { await fn(); return label + ":ok"; } catch (e) { return label + ":" + (e && e.message); }
  };
  const h = window.webkit.messageHandlers.sorvel;
  const results = [];
  results.push(await attempt("direct", () => h.postMessage(save("TAG-direct"))));
  results.push(await attempt("proto", () =>
      Object.getPrototypeOf(h).postMessage.call(h, save("TAG-proto"))));
  const child = document.createElement("iframe");
  document.body.appendChild(child);
  results.push(await attempt("child", () =>
      child.contentWindow.webkit.messageHandlers.sorvel.postMessage(save("TAG-child"))));
  const text = results.join(",");
  REPORT
})();
</script>)JS";
}

std::string withTag(std::string text, const std::string& tag, const std::string& report) {
  // TAG is replaced before REPORT, so the report code may itself contain the letters TAG. Neither
  // argument should hold a dollar sign, which regex_replace reads as a reference to the match.
  text = std::regex_replace(text, std::regex("TAG"), tag);
  return std::regex_replace(text, std::regex("REPORT"), report);
}

// A JavaScript string literal holding text.
std::string jsonQuote(const std::string& text) {
  std::string out = "\"";
  // Quotes and backslashes get a backslash, and a line break becomes the two characters \n, since
  // a raw one would end the literal with a syntax error. The srcdoc page needs this, as its script
  // has both quotes and many lines. Other control characters pass through unchanged.
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out.push_back(c);
  }
  return out + "\"";
}

// Where scripts run, a frame's own entry refuses; its prototype holds no
// engine function any more (the engine's handler is in a world of its own).
bool refusedAll(const std::string& report) {
  // The text of the proto error is left open, as it comes from the engine: "direct:Nicht
  // erlaubt,proto:some error,child:Nicht erlaubt" passes, while "proto:ok" anywhere fails.
  return report.starts_with("direct:Nicht erlaubt,proto:") &&
         report.find("proto:ok") == std::string::npos && report.ends_with(",child:Nicht erlaubt");
}

class BridgeSender : public ::testing::Test {
 protected:
  void SetUp() override {
    // The page is written before the harness starts, because the harness loads it from this root.
    const fs::path web = fs::temp_directory_path() / "web";
    writeFile(web / "sorvel-voiceover" / "index.html",
              "<!doctype html><body><p>own page</p></body>");
    record_ = std::make_shared<BridgeRecord>();
    app_.emplace(HarnessOptions{.webRoot = web.string(),
                                .services = [r = record_] { return makeRecordingServices(r); }});
    ASSERT_TRUE(app_->waitForPageLoad());
  }

  fs::path voiceFolder() const { return musicDir() / "Sorvel Voiceover"; }
  bool saved(const std::string& name) const { return fs::exists(voiceFolder() / name); }

  // Adds a frame to the app's page and waits for the report it posts up.
  std::string reportFromFrame(const std::string& setup) {
    // The listener is in place before the frame is appended, so an early report is not missed. The
    // setup code runs between the two and can use the variable frame. Only the first message
    // counts.
    const ScriptResult r = app_->callAsync(R"JS(
      const report = new Promise((resolve) =>
          window.addEventListener("message", (e) => resolve(String(e.data)), { once: true }));
      const frame = document.createElement("iframe");
      )JS" + setup + R"JS(
      document.body.appendChild(frame);
      return await report;)JS");
    EXPECT_TRUE(r.ok) << r.error;
    // If the result is not a JSON string, the raw JSON is returned, so a failing comparison still
    // shows what came back.
    return jsonStringValue(r.json).value_or(r.json);
  }

  std::shared_ptr<BridgeRecord> record_;
  std::optional<AppHarness> app_;
  LoopbackServer server_;
};

TEST_F(BridgeSender, TheAppsOwnPageMayUseTheBridge) {
  const ScriptResult r = app_->callAsync(
      R"(return await webkit.messageHandlers.sorvel.postMessage({cmd: "save", name: "own.wav", b64: "AAAA"});)");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(jsonStringValue(r.json), (voiceFolder() / "own.wav").string());
  // "AAAA" is base64 for three zero bytes.
  EXPECT_EQ(readFile(voiceFolder() / "own.wav"), std::string(3, '\0'));
}

TEST_F(BridgeSender, FramesThatAreNotTheAppsOwnPageAreRefused) {
  // The variable text is the joined result inside attemptScript. The target is "*" because the
  // frame's origin may differ from the parent's.
  const std::string toParent = "parent.postMessage(text, \"*\");";
  server_.page("/frame.html", "<!doctype html><body>" + withTag(attemptScript(), "http", toParent));
  struct Case {
    const char* tag;
    std::string setup;
  };
  // A srcdoc frame without a sandbox inherits the origin of the page around it, so this case shows
  // that sharing the app's origin is not enough.
  const std::string srcdocPage = "<body>" + withTag(attemptScript(), "srcdoc", toParent);
  const Case cases[] = {
      {"http", "frame.src = \"" + server_.base() + "/frame.html\";"},
      {"srcdoc", "frame.srcdoc = " + jsonQuote(srcdocPage) + ";"},
  };
  for (const auto& c : cases) {
    const std::string report = reportFromFrame(c.setup);
    EXPECT_TRUE(refusedAll(report)) << c.tag << ": " << report;
    for (const char* way : {"direct", "proto", "child"}) {
      // The disk is checked as well, since a save could have gone through although its promise was
      // rejected.
      EXPECT_FALSE(saved(std::string(c.tag) + "-" + way + ".wav")) << c.tag << " " << way;
    }
  }
  // The app's own page still may.
  const ScriptResult own = app_->callAsync(
      R"(return await webkit.messageHandlers.sorvel.postMessage({cmd: "save", name: "after.wav", b64: "AAAA"});)");
  EXPECT_TRUE(own.ok) << own.error;
}

TEST_F(BridgeSender, TheViewNeverShowsAnOutsidePage) {
  server_.page("/top.html",
               "<!doctype html><body>" + withTag(attemptScript(), "top", "document.title = text;"));
  webkit_web_view_load_uri(app_->webView(), (server_.base() + "/top.html").c_str());
  // The load is expected to come to nothing, so there is no finished page to wait for, only a
  // fixed time in which a wrong one could appear and run its script.
  runFor(2s);
  // The document shown; the view's address may still name the refused one.
  EXPECT_EQ(jsonStringValue(app_->evaluate("location.href").json),
            "sorvel-app://app/sorvel-voiceover/index.html");
  for (const char* way : {"direct", "proto", "child"})
    EXPECT_FALSE(saved(std::string("top-") + way + ".wav"));
}

// This test builds its own harness instead of using the fixture, because the module folder must be
// set before the app starts. The page itself still has to load; only the bridge is gone.
TEST(BridgeSenderGuard, WithoutTheWebProcessModuleThereIsNoBridge) {
  AppHarness app(
      HarnessOptions{.webExtensionsFolder = (fs::temp_directory_path() / "no-module").string()});
  ASSERT_TRUE(app.waitForPageLoad());
  const ScriptResult r = app.callAsync(
      R"(return await webkit.messageHandlers.sorvel.postMessage({cmd: "save", name: "x.wav", b64: "AAAA"});)");
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(fs::exists(musicDir() / "Sorvel Voiceover" / "x.wav"));
}

}  // namespace
}  // namespace sorvel::test
