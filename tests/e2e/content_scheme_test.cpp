/*
 * Runs the app against a small folder of web files and checks what its page gets over the
 * sorvel-app scheme: complete responses for files inside the root, failure for everything else
 * tried. The fixture writes the files, starts the app and waits for its page. Each fetch then runs
 * as script in that page and comes back as one string, so a whole response is compared at once.
 * The last test does without the fixture and starts the app on a missing folder.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/app_harness.hpp"

namespace sorvel::test {
namespace {

namespace fs = std::filesystem;

// A served folder "web" with a sibling "web2" and a file beside it, plus a
// link inside "web" that points outside.
class ContentScheme : public ::testing::Test {
 protected:
  void SetUp() override {
    site_ = fs::temp_directory_path() / "site";
    const fs::path web = site_ / "web";
    writeFile(web / "sorvel-voiceover" / "index.html",
              "<!doctype html><title>Probe</title><p>probe page</p>");
    writeFile(web / "index.html", "<p>top</p>");
    writeFile(web / "app.js", "export const x = 1;\n");
    writeFile(web / "style.css", "body{}");
    writeFile(web / "data.json", "{}");
    writeFile(web / "manifest.webmanifest", "{\"name\":\"x\"}");
    writeFile(web / "noext", "raw");
    writeFile(web / "empty.txt", "");
    writeFile(web / "with space.txt", "spaced");
    writeFile(site_ / "secret.txt", "outside");
    writeFile(site_ / "web2" / "secret.txt", "sibling");
    fs::create_symlink(site_ / "secret.txt", web / "link-out.txt");
    // Built only now, which is why the member is an optional: the start page can load only if its
    // file is already there.
    app_.emplace(HarnessOptions{.webRoot = web.string()});
    ASSERT_TRUE(app_->waitForPageLoad());
  }

  // "status|content-type|content-length|cache-control|allow-origin|header names|body"
  // for a fetch that succeeded, "failed" for one that did not.
  std::string fetchSummary(const std::string& url) {
    // The address is pasted unescaped into a JavaScript string literal, so a quote or backslash in
    // it would break the script. A missing header comes back as null, which join() turns into an
    // empty field. The body stands last, so a "|" inside it cannot shift the other fields.
    const ScriptResult r = app_->callAsync(R"JS(
      try {
        const response = await fetch(")JS" +
                                           url + R"JS(");
        const h = response.headers;
        const names = [...h.keys()].sort().join(",");
        return [response.status, h.get("content-type"), h.get("content-length"),
                h.get("cache-control"), h.get("access-control-allow-origin"), names,
                await response.text()].join("|");
      } catch (e) {
        return "failed";
      })JS");
    EXPECT_TRUE(r.ok) << r.error;
    return jsonStringValue(r.json).value_or("unparsed: " + r.json);
  }

  fs::path site_;
  std::optional<AppHarness> app_;
};

// In the alphabetical order that sort() gives in fetchSummary; an extra or missing header changes
// the string and fails the comparison.
const std::string headerNames =
    "access-control-allow-origin,cache-control,content-length,content-type";

TEST_F(ContentScheme, StartPageIsServedAsHtmlFromTheRoot) {
  EXPECT_EQ(jsonStringValue(app_->evaluate("document.title").json), "Probe");
  EXPECT_EQ(jsonStringValue(app_->evaluate("location.href").json),
            "sorvel-app://app/sorvel-voiceover/index.html");
  // Served by the app's own scheme, the page is a secure context.
  EXPECT_EQ(app_->evaluate("window.isSecureContext").json, "true");
}

TEST_F(ContentScheme, FetchSeesExactlyTheFourHeadersAndTheRightTypes) {
  struct Case {
    std::string url;
    std::string summary;
  };
  // The third field is the file's size in bytes: "export const x = 1;\n" has 19 characters and a
  // newline, hence 20. "../app.js" resolves against /sorvel-voiceover/index.html to /app.js.
  const Case cases[] = {
      {"../app.js",
       "200|application/javascript|20|no-cache|*|" + headerNames + "|export const x = 1;\n"},
      {"/style.css", "200|text/css|6|no-cache|*|" + headerNames + "|body{}"},
      {"sorvel-app://app/data.json", "200|application/json|2|no-cache|*|" + headerNames + "|{}"},
      {"/manifest.webmanifest",
       "200|application/manifest+json|12|no-cache|*|" + headerNames + "|{\"name\":\"x\"}"},
      {"/noext", "200|application/octet-stream|3|no-cache|*|" + headerNames + "|raw"},
      {"/empty.txt", "200|text/plain|0|no-cache|*|" + headerNames + "|"},
      {"/with%20space.txt", "200|text/plain|6|no-cache|*|" + headerNames + "|spaced"},
      {"sorvel-app://app/", "200|text/html|10|no-cache|*|" + headerNames + "|<p>top</p>"},
      {"sorvel-app://app/index.html?q=1",
       "200|text/html|10|no-cache|*|" + headerNames + "|<p>top</p>"},
  };
  for (const auto& c : cases) EXPECT_EQ(fetchSummary(c.url), c.summary) << c.url;
}

TEST_F(ContentScheme, AddressesOutsideTheRootOrWithoutAFileFail) {
  // An encoded slash keeps the engine from resolving the dots, so "/..%2Fsecret.txt" reaches the
  // app as written. "web2" begins with the root's own name, which a plain prefix comparison would
  // let through. Cut off at its NUL, "/index.html%00.txt" would name a real file.
  for (const char* url :
       {"/missing.txt", "/sorvel-voiceover/", "/..%2Fsecret.txt", "/..%2fweb2/secret.txt",
        "/%2e%2e%2Fsecret.txt", "/a/..%2F..%2Fsecret.txt", "/link-out.txt", "/index.html%00.txt",
        "/bad%zz"}) {
    EXPECT_EQ(fetchSummary(url), "failed") << url;
  }
  // Dot segments that the engine resolves itself stay inside the root.
  EXPECT_EQ(fetchSummary("/../../secret.txt"), "failed");
}

TEST(ContentSchemeRoot, MissingWebFolderLeavesAnEmptyDarkWindow) {
  AppHarness app(HarnessOptions{.webRoot = (fs::temp_directory_path() / "no-such-web").string()});
  ASSERT_NE(app.window(), nullptr);
  // The shell's own load-failed handler stops the signal (no error page), so
  // wait for the end of the load instead and check nothing was shown.
  bool finished = false;
  // The unary plus turns the lambda into a plain function pointer, which G_CALLBACK can cast; it
  // cannot capture, so the flag travels as user data.
  g_signal_connect(app.webView(), "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                     if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                   }),
                   &finished);
  ASSERT_TRUE(runUntil([&] { return finished; }));
  runFor(300ms);
  const char* title = webkit_web_view_get_title(app.webView());
  // The message is evaluated only on failure, when title is not null.
  EXPECT_TRUE(title == nullptr || *title == '\0') << title;
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(app.window())));
  screenScreenshot("empty");
}

}  // namespace
}  // namespace sorvel::test
