// The binary save route end to end: the page's bridge.saveBytes, the web
// process module's channel, the app's sessions and the files on disk.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/app_harness.hpp"
#include "support/loopback_server.hpp"

namespace sorvel::test {
namespace {

namespace fs = std::filesystem;

// 8u << 20 is 8388608 bytes. The size cases and the expected contents below are built from it, so
// it has to match the piece size in bridge.js, or the cases no longer sit on a chunk boundary.
constexpr std::size_t chunk = 8u << 20;  // what bridge.js sends at once

// The page makes the same bytes: 32-bit words i * 2654435761 ^ size, little-endian.
std::string expectedBytes(std::size_t size) {
  // Mixing the size into each word makes files of different sizes differ from the first byte on,
  // so contents swapped between two saves are noticed. Size 1 gives word 0 = 1, hence the single
  // byte 01.
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    // Unsigned 32-bit arithmetic wraps here just as Math.imul with >>> 0 does in the page. The
    // product is formed before the xor.
    const std::uint32_t word =
        static_cast<std::uint32_t>(i / 4) * 2654435761u ^ static_cast<std::uint32_t>(size);
    // Byte 5 belongs to word 1 and is taken by a shift of 8, its second lowest byte.
    out[i] = static_cast<char>(word >> (8 * (i % 4)));
  }
  return out;
}

// Put in front of each script that save() runs. The word array is rounded up, so for size 5 the
// buffer holds 8 bytes and only the returned view has the right length; code that passes
// bytes.buffer must allow for that.
const char* pageHelpers = R"JS(
  const { saveBytes } = await import(new URL("js/platform/bridge.js", location.href).href);
  const makeBytes = (size) => {
    const words = new Uint32Array(Math.ceil(size / 4));
    for (let i = 0; i < words.length; ++i) words[i] = (Math.imul(i, 2654435761) ^ size) >>> 0;
    return new Uint8Array(words.buffer, 0, size);
  };
)JS";

// Runs the product's bridge.js in an otherwise empty page, so the studio's own code takes no part
// in these saves.
class ByteSave : public ::testing::Test {
 protected:
  void SetUp() override {
    // The page lies one level below the web root that the harness is given, as in the product's
    // layout.
    const fs::path web = fs::temp_directory_path() / "byte-save-web" / "sorvel-voiceover";
    fs::create_directories(web / "js" / "platform");
    writeFile(web / "index.html", "<!doctype html><body><p>own page</p></body>");
    // Overwriting matters because the temporary folder may still hold the copy from an earlier
    // test, and copy_file fails on an existing target by default.
    fs::copy_file(productWebRoot() / "sorvel-voiceover" / "js" / "platform" / "bridge.js",
                  web / "js" / "platform" / "bridge.js", fs::copy_options::overwrite_existing);
    app_.emplace(HarnessOptions{.webRoot = web.parent_path().string()});
    ASSERT_TRUE(app_->waitForPageLoad());
  }
  void TearDown() override {
    // The app goes first, so that it is done with the folder before the mount beneath it is taken
    // away.
    app_.reset();
    // Reached with mounted_ still set when a failed ASSERT left the test before its own unmount.
    // MNT_DETACH detaches the mount even while something still uses it.
    if (mounted_) umount2(folder().c_str(), MNT_DETACH);
  }

  static fs::path folder() { return musicDir() / "Sorvel Voiceover"; }
  static std::vector<std::string> entries() {
    std::vector<std::string> names;
    // A folder that was never created counts as empty, so the checks for no leftovers hold in both
    // cases.
    if (fs::is_directory(folder()))
      for (const auto& e : fs::directory_iterator(folder())) names.push_back(e.path().filename());
    // Directory iteration has no fixed order; sorting lets tests compare against a literal list.
    std::sort(names.begin(), names.end());
    return names;
  }

  // A small file system of its own as the voice-over folder; false if the
  // test may not mount (not root).
  bool mountFolder(const std::string& options) {
    fs::create_directories(folder());
    // Read-only is a mount flag, not part of the data string for tmpfs: "ro,size=4m" becomes
    // MS_RDONLY with "size=4m".
    const bool readOnly = options.starts_with("ro,");
    const std::string data = readOnly ? options.substr(3) : options;
    if (mount("tmpfs", folder().c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, data.c_str()) != 0) {
      return false;
    }
    mounted_ = true;
    return true;
  }

  ScriptResult save(const std::string& body, std::chrono::milliseconds timeout = 60s) {
    return app_->callAsync(pageHelpers + body, timeout);
  }

  std::optional<AppHarness> app_;
  bool mounted_ = false;
};

struct SizeCase {
  std::size_t size;
  // A JavaScript expression pasted into the saveBytes call; it may use the variable bytes.
  const char* form;  // how the page hands the bytes over
};

class ByteSaveSizes : public ByteSave {
 protected:
  // Saves each case and compares the page's answer, the file and the folder. File names come from
  // the sizes, so the sizes in one list must differ.
  void roundTrip(const std::vector<SizeCase>& cases) {
    for (const SizeCase& c : cases) {
      SCOPED_TRACE(c.size);
      const std::string name = "take-" + std::to_string(c.size) + ".wav";
      // The script returns the path and the last reported progress, which has to be 1 even for an
      // empty file.
      const ScriptResult r = save("const bytes = makeBytes(" + std::to_string(c.size) +
                                      "); const progress = [];"
                                      "const path = await saveBytes('" +
                                      name + "', " + c.form +
                                      ", (f) => progress.push(f));"
                                      "return [path, progress.at(-1)];",
                                  150s);
      ASSERT_TRUE(r.ok) << r.error;
      EXPECT_EQ(r.json, "[\"" + (folder() / name).string() + "\",1]");
      const auto written = readFile(folder() / name);
      ASSERT_TRUE(written.has_value());
      EXPECT_EQ(written->size(), c.size);
      // Compared inside EXPECT_TRUE so that a mismatch does not print both buffers, which can be
      // 100 MB each.
      EXPECT_TRUE(*written == expectedBytes(c.size)) << "bytes differ";
    }
    EXPECT_EQ(entries().size(), cases.size());  // nothing else, no temporary file
    EXPECT_EQ(app_->delegate().byteChannel()->openSessions(), 0u);
  }
};

TEST_F(ByteSaveSizes, BytesArriveExactlyAroundTheChunkSizeInEveryForm) {
  // The sizes give nothing, a single byte, exactly one chunk, and one chunk with 1 or 3 bytes
  // over. The DataView needs its explicit length because chunk + 3 bytes sit in a buffer of chunk
  // + 4; bytes.buffer works for size 0, where the buffer is empty too.
  roundTrip({
      {0, "bytes.buffer"},
      {1, "bytes"},
      {chunk, "new Blob([bytes])"},
      {chunk + 1, "new Blob([bytes.subarray(0, 5), bytes.subarray(5)])"},
      {chunk + 3, "new DataView(bytes.buffer, 0, bytes.length)"},
  });
}

TEST_F(ByteSaveSizes, AHundredMegabytesArriveExactly) {
  // At 8388608 bytes a chunk this is eleven full chunks, 92274688 bytes, and a last one of
  // 7725312.
  roundTrip({{100'000'000, "new Blob([bytes])"}});
}

TEST_F(ByteSave, TwoSavesOfOneNameAtOnceEachGetTheirOwnName) {
  // Promise.all keeps the order of its arguments, so the first path belongs to a whichever save
  // ends first. The sizes differ, and with them the contents.
  const ScriptResult r = save(R"JS(
    const a = makeBytes(3 * 8 * 1024 * 1024 + 3), b = makeBytes(2 * 8 * 1024 * 1024 + 7);
    return await Promise.all([saveBytes("same.wav", new Blob([a])), saveBytes("same.wav", b)]);
  )JS");
  ASSERT_TRUE(r.ok) << r.error;
  // Whichever finishes first takes the plain name; each file holds its own bytes.
  const std::string plain = (folder() / "same.wav").string();
  const std::string second = (folder() / "same-2.wav").string();
  ASSERT_TRUE(r.json == "[\"" + plain + "\",\"" + second + "\"]" ||
              r.json == "[\"" + second + "\",\"" + plain + "\"]")
      << r.json;
  const bool aFirst = r.json.starts_with("[\"" + plain);
  EXPECT_TRUE(readFile(aFirst ? plain : second) == expectedBytes(3 * chunk + 3));
  EXPECT_TRUE(readFile(aFirst ? second : plain) == expectedBytes(2 * chunk + 7));
  // In the sorted list "same-2.wav" comes first because '-' sorts before '.'.
  EXPECT_EQ(entries(), (std::vector<std::string>{"same-2.wav", "same.wav"}));
}

TEST_F(ByteSave, AFullDiskOrAReadOnlyFolderLeavesNothingAndSaysWhyInGerman) {
  struct Case {
    const char* options;
    std::size_t size;
    const char* error;
  };
  // The first case runs out of space part way, 20 MiB into 4 MiB. The second writes just 1000
  // bytes, so that space cannot be the reason it fails.
  const Case cases[] = {
      {"size=4m", 20u << 20,
       "Konnte nicht speichern: Auf dem Gerät ist kein Speicherplatz mehr verfügbar"},
      {"ro,size=4m", 1000, "Konnte nicht speichern: Dateisystem ist nur lesbar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    if (!mountFolder(c.options)) GTEST_SKIP() << "cannot mount: " << std::strerror(errno);
    struct statvfs before {};
    // The free blocks of the fresh mount are the baseline that the end of the round compares with.
    statvfs(folder().c_str(), &before);
    const ScriptResult r = save("await saveBytes('full.wav', new Blob([makeBytes(" +
                                std::to_string(c.size) + ")])); return 'saved';");
    EXPECT_FALSE(r.ok) << r.json;
    EXPECT_EQ(r.error, std::string("Error: ") + c.error);  // an Error with exactly that message
    // Has to be read while the mount is up; afterwards folder() is the plain directory beneath it.
    EXPECT_EQ(entries(), std::vector<std::string>{});
    ASSERT_TRUE(runUntil([&] { return app_->delegate().byteChannel()->openSessions() == 0; }));
    // Writes already queued for the file end on the disk queue and let it go
    // there, a moment after the session has ended.
    struct statvfs after {};
    // A deleted file keeps its blocks until the last descriptor on it is closed, so equal counts
    // also show that no descriptor is left open.
    EXPECT_TRUE(runUntil([&] {
      statvfs(folder().c_str(), &after);
      return after.f_bfree == before.f_bfree;
    })) << "space of the dropped bytes is not given back: "
        << after.f_bfree << " of " << before.f_bfree << " blocks free";
    // Unmounted in each round so that the next case does not mount on top of this one.
    umount2(folder().c_str(), MNT_DETACH);
    mounted_ = false;
  }
}

TEST_F(ByteSave, FramesThatAreNotTheAppsOwnTopLevelDocumentFindNoChannel) {
  // Each frame reports what it sees of the channel and what a save attempt gave.
  const std::string probe = R"JS(<script>
(async () => {
  let seen = typeof globalThis.sorvelBytes;
  let attempt = "none";
  try {
    const t = await parent.sorvelBytes.begin("from-frame.wav");
    await parent.sorvelBytes.finish(t);
    attempt = "saved";
  } catch (e) { attempt = e.name; }
  parent.postMessage(seen + "," + attempt, "*");
})();
</script>)JS";
  LoopbackServer server;
  server.page("/frame.html", "<!doctype html><body>" + probe);
  struct Case {
    const char* what;
    std::string setup;
    const char* expected;
  };
  // Both frames have an origin other than the page's, the sandboxed one because allow-same-origin
  // is missing. Reading parent.sorvelBytes therefore throws before begin is called. The probe
  // holds no backtick, so it can stand inside a template literal.
  const Case cases[] = {
      // Outside pages cannot reach the app's page at all.
      {"http", "frame.src = " + std::string("\"") + server.base() + "/frame.html\";",
       "undefined,SecurityError"},
      {"sandboxed srcdoc",
       "frame.sandbox = 'allow-scripts'; frame.srcdoc = " + std::string("`<body>") + probe + "`;",
       "undefined,SecurityError"},
  };
  for (const Case& c : cases) {
    // The listener is in place before the frame is attached, so its one report cannot be missed.
    const ScriptResult r = app_->callAsync(R"JS(
      const report = new Promise((resolve) =>
          window.addEventListener("message", (e) => resolve(String(e.data)), { once: true }));
      const frame = document.createElement("iframe");
      )JS" + c.setup + R"JS(
      document.body.appendChild(frame);
      return await report;)JS");
    ASSERT_TRUE(r.ok) << c.what << ": " << r.error;
    EXPECT_EQ(jsonStringValue(r.json), c.expected) << c.what;
  }
  // A child frame of the app's own origin gets no channel of its own either.
  const ScriptResult own = app_->callAsync(R"JS(
    const frame = document.createElement("iframe");
    const loaded = new Promise((resolve) => frame.onload = resolve);
    frame.src = "index.html";
    document.body.appendChild(frame);
    await loaded;
    return [typeof frame.contentWindow.sorvelBytes, typeof globalThis.sorvelBytes,
            Object.isFrozen(globalThis.sorvelBytes)];)JS");
  ASSERT_TRUE(own.ok) << own.error;
  EXPECT_EQ(own.json, "[\"undefined\",\"object\",true]");
  EXPECT_EQ(entries(), std::vector<std::string>{});
}

TEST_F(ByteSave, APageTheViewLeavesMidSaveLeavesNothingAndANewPageCannotUseItsSession) {
  for (const bool endsProcess : {false, true}) {
    SCOPED_TRACE(endsProcess ? "web process ended, then reload" : "reload");
    // Begins and writes 1 MiB without finishing, which leaves a session open for the page to
    // abandon.
    const ScriptResult begun = app_->callAsync(R"JS(
      const t = await sorvelBytes.begin("left.wav");
      await sorvelBytes.write(t, new Uint8Array(1 << 20));
      return t;)JS");
    ASSERT_TRUE(begun.ok) << begun.error;
    EXPECT_EQ(app_->delegate().byteChannel()->openSessions(), 1u);
    if (endsProcess) {
      webkit_web_view_terminate_web_process(app_->webView());
      // The document went with its process, before any other is shown.
      EXPECT_TRUE(runUntil([&] { return app_->delegate().byteChannel()->openSessions() == 0; }));
    }
    webkit_web_view_reload(app_->webView());
    ASSERT_TRUE(app_->waitForPageLoad());
    EXPECT_EQ(app_->delegate().byteChannel()->openSessions(), 0u);
    // The new document knows the old token (a page could pass it on): refused all the same.
    const ScriptResult late =
        app_->callAsync("return await sorvelBytes.finish(" + begun.json + ");");
    EXPECT_FALSE(late.ok);
    EXPECT_EQ(late.error,
              "Error: Konnte nicht speichern: Der Speichervorgang ist nicht mehr offen");
    EXPECT_EQ(entries(), std::vector<std::string>{});
  }

  // A web page never gets into the view, so nothing but the app's page holds a channel.
  LoopbackServer server;
  server.page("/top.html", "<!doctype html><title>x</title>");
  webkit_web_view_load_uri(app_->webView(), (server.base() + "/top.html").c_str());
  // A refused navigation gives no load to wait for, so the test lets a fixed time pass and then
  // looks at what is shown.
  runFor(1500ms);
  const ScriptResult shown = app_->evaluate("[location.protocol, typeof globalThis.sorvelBytes]");
  ASSERT_TRUE(shown.ok) << shown.error;
  EXPECT_EQ(shown.json, "[\"sorvel-app:\",\"object\"]");
}

TEST_F(ByteSave, TheContentSchemeTakesNoBodies) {
  // fetch reports a request that failed outright as a TypeError, while an answer from the scheme
  // would show up as a status number. The plain GET proves that the address itself works.
  const ScriptResult r = app_->callAsync(R"JS(
    const get = await fetch("index.html").then((x) => x.status, (e) => e.name);
    const outcome = async (method) => {
      try {
        const answer = await fetch("index.html", { method, body: new ArrayBuffer(16) });
        return String(answer.status);
      } catch (e) { return e.name; }
    };
    return [get, await outcome("POST"), await outcome("PUT")];)JS");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.json, "[200,\"TypeError\",\"TypeError\"]");
}

}  // namespace
}  // namespace sorvel::test
