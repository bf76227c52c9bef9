// Real drops onto the window, made by an X drag source as a file manager makes
// them: files go through the toolkit's and the engine's drop path into the page.
// Audio becomes a take; anything else is ignored; no drop ever replaces the page.

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "integrations/file_url.hpp"
#include "shell_fixture.hpp"
#include "support/run_process.hpp"
#include "support/xdnd_source.hpp"

namespace sorvel::test {
namespace {

namespace fs = std::filesystem;

// 16-bit mono PCM: a 440 Hz tone of `seconds`.
std::string toneWav(double seconds, int rate = 48000) {
  const auto frames = std::uint32_t(seconds * rate);
  std::string out;
  auto put = [&out](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
  };
  out += "RIFF";
  put(36 + frames * 2, 4);
  out += "WAVEfmt ";
  put(16, 4), put(1, 2), put(1, 2), put(std::uint32_t(rate), 4), put(std::uint32_t(rate) * 2, 4);
  put(2, 2), put(16, 2);
  out += "data";
  put(frames * 2, 4);
  for (std::uint32_t i = 0; i < frames; ++i)
    put(std::uint16_t(std::int16_t(8000 * std::sin(2 * M_PI * 440 * i / rate))), 2);
  return out;
}

std::string fileUri(const fs::path& path) { return integrations::fileURL(path.string()); }

// A long compressed file made by ffmpeg, imported dropped (streamed from the
// window) and chosen (a File): both takes have the file's rate, `bits` and
// channels, ffmpeg's frame count and integrated loudness, and exactly ffmpeg's
// samples; or, with a tolerance, samples within it of ffmpeg's decode with
// `decoder` (a lossy decoder other than ffmpeg's own, or its float output
// rounded to 16 bits).
struct CompressedCase {
  std::string name, extension, type, source;
  std::vector<std::string> codec;
  int rate, channels, bits;
  const char* raw;     // ffmpeg's raw format of the take's samples
  std::size_t frames;  // what the take keeps; 0: all ffmpeg decodes
  double tolerance = 0;
  std::vector<std::string> decoder = {};
  bool commLast = false;  // an AIFF's COMM chunk moved after its sound data
};

class Drops : public ShellWindow {
 protected:
  XdndDrop drop(const std::vector<std::string>& uris) {
    return dropAs("text/uri-list", [&] {
      std::string list;
      for (const auto& u : uris) list += u + "\r\n";
      return list;
    }());
  }
  XdndDrop dropAs(const std::string& type, const std::string& data) {
    const auto [x, y] = surfacePoint(GTK_WIDGET(web_), gtk_widget_get_width(GTK_WIDGET(web_)) / 2.0,
                                     gtk_widget_get_height(GTK_WIDGET(web_)) / 2.0);
    return dropData(x11WindowOf(window_), x, y, type, data,
                    [] { g_main_context_iteration(nullptr, FALSE); });
  }

  std::string uri() { return webkit_web_view_get_uri(web_); }

  fs::path dropFolder() {
    const fs::path dir = fs::path(g_get_tmp_dir()) / "dropped";
    fs::create_directories(dir);
    return dir;
  }

  // The product's studio page, ready for use.
  void openStudio() {
    auto record = record_ = std::make_shared<BridgeRecord>();
    harness_ = std::make_unique<AppHarness>(
        HarnessOptions{.services = [record] { return makeRecordingServices(record); }});
    window_ = harness_->window();
    web_ = harness_->webView();
    app_ = harness_->application().gtk();
    ASSERT_TRUE(harness_->waitForPageLoad());
    ASSERT_TRUE(runUntil([this] { return eval("document.body.dataset.ready") == "true"; }, 20s));
    // What each drop brought into the page, for the failure messages.
    eval(
        "window.__drops = []; document.addEventListener('drop', (e) => window.__drops.push({"
        " types: [...e.dataTransfer.types], files: [...e.dataTransfer.files].map((f) =>"
        " `${f.name}:${f.type}:${f.size}`) }), true);"
        " window.addEventListener('sorvel-dropped-files', (e) => window.__drops.push("
        "{ announced: e.detail })), 'ok'");
  }
  std::string drops() { return eval("JSON.stringify(window.__drops)"); }
  std::string toasts() {
    return eval("[...document.querySelectorAll('.toast p')].map((t) => t.textContent).join('|')");
  }
  std::string takeNames() {
    return eval("[...document.querySelectorAll('.take-name')].map((t) => t.textContent).join('|')");
  }
  // The file of the last drop, chosen again with "Datei importieren" under
  // another name: the same bytes, the other route in.
  void chooseLastDropAgain(const std::string& name, const std::string& type) {
    eval(
        "(async () => { const url = window.__drops.filter((d) => d.announced).at(-1)"
        ".announced.files[0].url; const blob = await (await fetch(url)).blob();"
        " const list = new DataTransfer(); list.items.add(new File([blob], '" +
        name + "', { type: '" + type +
        "' })); const input = document.getElementById('file-input'); input.files = list.files;"
        " input.dispatchEvent(new Event('change')); })(), 'ok'");
  }
  // No import runs any more and the shown take's loudness is measured.
  bool importSettled() {
    return runUntil(
               [this] {
                 return eval("document.getElementById('import-progress').hidden") == "true";
               },
               30s) &&
           runUntil(
               [this] {
                 return eval("document.getElementById('take-loudness').dataset.state") ==
                        "measured";
               },
               30s);
  }
  void importDroppedAndChosen(const CompressedCase& c);
  // Each case as importDroppedAndChosen does it, in a studio where every
  // call of the engine's decodeAudioData is counted: none may come.
  void importAllStreamed(const std::vector<CompressedCase>& cases);
};

TEST_F(Drops, AudioDroppedOnTheStudioBecomesATakeAndOtherFilesAreIgnored) {
  openStudio();
  const auto page = uri();
  const auto dir = dropFolder();
  writeFile(dir / "Sprecher Take.wav", toneWav(1.5));
  writeFile(dir / "page.html",
            "<!doctype html><script>document.title='replaced'</script><p>outside</p>");
  writeFile(dir / "notes.txt", "notes");

  const auto result = drop(
      {fileUri(dir / "Sprecher Take.wav"), fileUri(dir / "page.html"), fileUri(dir / "notes.txt")});
  ASSERT_TRUE(result.accepted) << result.error;
  EXPECT_TRUE(result.dataRead);
  EXPECT_TRUE(result.finished) << result.error;
  ASSERT_TRUE(runUntil([this] { return takeNames() == "Sprecher Take"; }, 30s))
      << "takes: " << takeNames() << " drops: " << drops() << " toasts: " << toasts();
  // 1.5 s at 48 kHz, in the take's own format, once the editor shows the take
  // (the list names it first, while its blocks load).
  const auto meta = [this] { return eval("document.getElementById('take-meta').textContent"); };
  EXPECT_TRUE(runUntil([&] { return meta() == "00:01.5 · 48 kHz · 16 Bit · Mono"; }, 10s))
      << meta();
  runFor(1s);
  EXPECT_EQ(uri(), page);
  EXPECT_EQ(takeNames(), "Sprecher Take");
  EXPECT_EQ(eval("document.title === 'replaced'"), "false");

  // Files that are not audio alone: the drop is taken and nothing happens.
  const auto other = drop({fileUri(dir / "page.html"), fileUri(dir / "notes.txt")});
  EXPECT_TRUE(other.finished) << other.error;
  runFor(1s);
  EXPECT_EQ(uri(), page);
  EXPECT_EQ(takeNames(), "Sprecher Take");
}

// A page that does not handle drops at all. Files go to the page as an event
// it may ignore; links and addresses dragged from a browser reach the engine,
// whose default would load them in the window: the window keeps its page.
TEST_F(Drops, NothingDroppedReplacesAPageThatIgnoresDrops) {
  open(
      "<!doctype html><title>stays</title><body style='height:100vh'>"
      "<script>window.marker = 'still here'; window.announced = 0;"
      "addEventListener('sorvel-dropped-files', () => announced++)</script></body>");
  const auto page = uri();
  const auto dir = dropFolder();
  writeFile(dir / "page.html", "<!doctype html><title>replaced</title><p>outside</p>");
  const auto outside = fileUri(dir / "page.html");

  struct Case {
    std::string type, data;
  };
  for (const auto& [type, data] : std::vector<Case>{
           {"text/uri-list", outside + "\r\n"},
           {"_NETSCAPE_URL", outside + "\nOutside page"},
           {"_NETSCAPE_URL", "https://example.invalid/landing.html\nLanding"},
           {"text/plain;charset=utf-8", "https://example.invalid/landing.html"},
           {"text/html", "<a href='" + outside + "'>outside</a>"},
       }) {
    const auto result = dropAs(type, data);
    EXPECT_TRUE(result.entered) << type << ": " << result.error;
    runFor(1s);
    EXPECT_EQ(uri(), page) << type << " " << data;
    EXPECT_EQ(eval("window.marker"), "still here") << type << " " << data;
    EXPECT_EQ(eval("document.title"), "stays") << type << " " << data;
  }
  // The file came as the window's own event; the rest went through the engine.
  EXPECT_EQ(eval("String(window.announced)"), "1");
  // Web links go nowhere either: not to the desktop's browser.
  EXPECT_TRUE(opened().empty());
}

// What the studio stored for each take, as it reached the page's storage:
// rate, bits, channels and frames of its blocks, the SHA-256 of the samples
// its pieces read from them, in order, and the loudness shown with it.
constexpr const char* kStoredTakes = R"(
const done = (req) => new Promise((resolve, reject) => {
  req.onsuccess = () => resolve(req.result);
  req.onerror = () => reject(req.error);
});
const db = await done(indexedDB.open('sorvel-voiceover'));
const all = (name) => done(db.transaction(name).objectStore(name).getAll());
const takes = (await all('takes')).sort((a, b) => a.created - b.created);
const existing = (name) => new Promise((resolve) => {
  const req = indexedDB.open(name);
  req.onupgradeneeded = () => req.transaction.abort();
  req.onsuccess = () => resolve(req.result);
  req.onerror = () => resolve(null);
});
// Blocks from every database the studio spreads them over.
const blocks = await all('blocks');
for (const k of [1, 2, 3]) {
  const more = await existing(`sorvel-voiceover-blocks-${k}`);
  if (!more) continue;
  blocks.push(...await done(more.transaction('blocks').objectStore('blocks').getAll()));
  more.close();
}
db.close();
const out = [];
for (const take of takes) {
  const parts = [];
  let format = null;
  for (const [stream, from, to] of take.pieces) {
    const own = blocks.filter((b) => b.stream === stream).sort((a, b) => a.index - b.index);
    format = own[0].format;
    const align = own[0].channelCount * format.bits / 8;
    parts.push(new Blob(own.map((b) => b.data)).slice(from * align, to * align));
  }
  const data = await new Blob(parts).arrayBuffer();
  const sha = [...new Uint8Array(await crypto.subtle.digest('SHA-256', data))]
    .map((b) => b.toString(16).padStart(2, '0')).join('');
  const { state } = await import('./js/ui/studio-state.js');
  const shown = state.takes.find((t) => t.id === take.id);
  const loudness = shown && shown.loudness ? shown.loudness.integrated : take.loudness?.integrated;
  out.push([take.name, take.sampleRate, format.bits, take.channelCount, take.frames, sha,
    loudness === undefined ? null : loudness.toFixed(1)].join(' '));
}
return out.join('|');
)";

// What ffmpeg decodes a file to, as the stored-takes script prints it after
// the rate, bits and channels: "<frames> <SHA-256 of the raw samples> <integrated
// loudness>", of its first `frames` when not 0, decoded with `decoder` (ffmpeg's
// options before the input) where given; empty when ffmpeg fails.
std::string ffmpegReference(const fs::path& path, const char* raw, std::size_t frameBytes,
                            std::size_t frames = 0, const std::vector<std::string>& decoder = {}) {
  std::vector<std::string> decode = {"ffmpeg", "-v", "error"};
  decode.insert(decode.end(), decoder.begin(), decoder.end());
  decode.insert(decode.end(), {"-i", path.string(), "-map", "0:a", "-f", raw, "-"});
  auto pcm = runProcess(decode, 120s);
  if (pcm.exitStatus != 0) return {};
  if (frames) pcm.standardOutput.resize(std::min(pcm.standardOutput.size(), frames * frameBytes));
  const std::string sha(
      GCharPtr(g_compute_checksum_for_data(
                   G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(pcm.standardOutput.data()),
                   pcm.standardOutput.size()))
          .get());
  const auto loud = runProcess({"ffmpeg", "-nostats", "-i", path.string(), "-filter_complex",
                                "ebur128=peak=true", "-f", "null", "-"},
                               120s);
  const auto at = loud.standardError.rfind(" I:");
  char integrated[16] = {};
  if (at == std::string::npos ||
      std::sscanf(loud.standardError.c_str() + at, " I: %15s", integrated) != 1) {
    return {};
  }
  return std::to_string(pcm.standardOutput.size() / frameBytes) + " " + sha + " " + integrated;
}

// A long WAV (six minutes at 48 kHz, 24 bit, stereo, with a LIST chunk before
// its samples) imports dropped, streamed from the window, and chosen, read by
// two workers in parts: each take holds exactly the samples ffmpeg decodes,
// at the file's rate and bit depth, with ffmpeg's integrated loudness. While
// the file imports a third time, a key still moves the cursor, and
// "Abbrechen" stops the import without a take.
TEST_F(Drops, LongWavImportsExactlyAndKeysAndCancelWorkWhileItRuns) {
  openStudio();
  const auto path = dropFolder() / "Lesung.wav";
  const auto made = runProcess(
      {"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
       "aevalsrc=0.4*sin(2*PI*220*t)*(0.6+0.4*sin(2*PI*0.3*t))|0.2*sin(2*PI*331*t):s=48000:d=360",
       "-metadata", "title=Lesung", "-c:a", "pcm_s24le", "-y", path.string()},
      120s);
  ASSERT_EQ(made.exitStatus, 0) << made.standardError;
  const auto reference = ffmpegReference(path, "s24le", 6);
  ASSERT_FALSE(reference.empty());
  const auto expected = [&](const std::string& name) { return name + " 48000 24 2 " + reference; };

  ASSERT_TRUE(drop({fileUri(path)}).finished);
  ASSERT_TRUE(runUntil([this] { return takeNames() == "Lesung"; }, 120s))
      << "takes: " << takeNames() << " toasts: " << toasts();
  // The same bytes as a chosen file, read from the window's address into a File.
  chooseLastDropAgain("Lesung gewählt.wav", "audio/wav");
  ASSERT_TRUE(runUntil([this] { return takeNames() == "Lesung|Lesung gewählt"; }, 120s))
      << "takes: " << takeNames() << " toasts: " << toasts();
  // The joined take's loudness is put together when it is shown.
  ASSERT_TRUE(importSettled());
  const auto stored = harness_->callAsync(kStoredTakes, 60s);
  ASSERT_TRUE(stored.ok) << stored.error;
  EXPECT_EQ(stored.text, expected("Lesung") + "|" + expected("Lesung gewählt"));

  // Again, and while it runs: a key, then the cancel button.
  const auto cursor = [this] {
    const auto r = harness_->callAsync(
        "const { state } = await import('./js/ui/studio-state.js');"
        " return String(state.waveform.cursor);");
    return r.ok ? r.text : "<error: " + r.error + ">";
  };
  eval("document.getElementById('wave').focus(), 'ok'");
  const auto before = cursor();
  ASSERT_TRUE(drop({fileUri(path)}).finished);
  ASSERT_TRUE(runUntil(
      [this] {
        return eval(
                   "!document.getElementById('import-progress').hidden &&"
                   " document.getElementById('import-bar').value > 0") == "true";
      },
      60s));
  key("Right");
  EXPECT_TRUE(runUntil([&] { return cursor() != before; }, 5s)) << "cursor " << cursor();
  eval("document.getElementById('import-cancel').click(), 'ok'");
  ASSERT_TRUE(runUntil(
      [this] { return eval("document.getElementById('import-progress').hidden") == "true"; }, 10s));
  EXPECT_TRUE(
      runUntil([this] { return toasts().find("Import abgebrochen.") != std::string::npos; }, 5s))
      << toasts();
  runFor(1s);
  EXPECT_EQ(takeNames(), "Lesung|Lesung gewählt");
}

// The largest difference between the samples of the takes named NAMES and
// the float samples of the web root's file REFERENCE, and whether their
// counts agree: "<difference> <same count>".
constexpr const char* kDifferenceScript = R"(
const done = (req) => new Promise((resolve, reject) => {
  req.onsuccess = () => resolve(req.result);
  req.onerror = () => reject(req.error);
});
const reference = new Float32Array(await (await fetch(`../${REFERENCE}`)).arrayBuffer());
const db = await done(indexedDB.open('sorvel-voiceover'));
const all = (name) => done(db.transaction(name).objectStore(name).getAll());
const takes = (await all('takes')).filter((t) => NAMES.includes(t.name));
const existing = (name) => new Promise((resolve) => {
  const req = indexedDB.open(name);
  req.onupgradeneeded = () => req.transaction.abort();
  req.onsuccess = () => resolve(req.result);
  req.onerror = () => resolve(null);
});
// Blocks from every database the studio spreads them over.
const blocks = await all('blocks');
for (const k of [1, 2, 3]) {
  const more = await existing(`sorvel-voiceover-blocks-${k}`);
  if (!more) continue;
  blocks.push(...await done(more.transaction('blocks').objectStore('blocks').getAll()));
  more.close();
}
db.close();
let worst = 0;
let same = takes.length === NAMES.length;
for (const take of takes) {
  let at = 0;
  for (const [stream, from, to] of take.pieces) {
    const own = blocks.filter((b) => b.stream === stream).sort((a, b) => a.index - b.index);
    const { bits, float } = own[0].format;
    const width = bits / 8;
    const align = own[0].channelCount * width;
    const bytes = new Uint8Array(await new Blob(own.map((b) => b.data)).slice(from * align, to * align).arrayBuffer());
    const view = new DataView(bytes.buffer);
    for (let o = 0; o < bytes.length; o += width, at++) {
      const v = float ? view.getFloat32(o, true) : bits === 16 ? view.getInt16(o, true) / 32768
        : bits === 24 ? ((view.getUint16(o, true) | (view.getInt8(o + 2) << 16)) / 8388608) : view.getInt32(o, true) / 2147483648;
      worst = Math.max(worst, Math.abs(v - (reference[at] ?? Infinity)));
    }
  }
  if (at !== reference.length) same = false;
}
return `${worst} ${same}`;
)";

// The source of the cases: 0.4 and 0.2 full scale, moving.
constexpr const char* kMoving =
    "aevalsrc=0.4*sin(2*PI*220*t)*(0.6+0.4*sin(2*PI*0.3*t))|0.2*sin(2*PI*331*t)";
std::string moving(int rate, int seconds, int channels = 2) {
  std::string source = kMoving;
  if (channels == 1) source = source.substr(0, source.find('|'));
  return source + ":s=" + std::to_string(rate) + ":d=" + std::to_string(seconds);
}

// The takes' lines without the SHA-256 of their samples.
std::string withoutSha(const std::string& takes) {
  std::string out;
  std::size_t at = 0;
  while (at < takes.size()) {
    auto end = takes.find_first_of(" |", at);
    if (end == std::string::npos) end = takes.size();
    const auto token = takes.substr(at, end - at);
    const bool sha =
        token.size() == 64 && token.find_first_not_of("0123456789abcdef") == std::string::npos;
    if (!sha) out += token + (end < takes.size() ? std::string(1, takes[end]) : "");
    at = end + 1;
  }
  return out;
}

// Moves the COMM chunk of the AIFF at `path` to its end, after the sound data.
void moveCommLast(const fs::path& path) {
  auto bytes = readFile(path);
  ASSERT_TRUE(bytes.has_value());
  const auto be32 = [&](std::size_t o) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>((*bytes)[o])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>((*bytes)[o + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>((*bytes)[o + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>((*bytes)[o + 3]));
  };
  std::string comm, rest;
  for (std::size_t o = 12; o + 8 <= bytes->size();) {
    const std::size_t size = 8 + be32(o + 4) + (be32(o + 4) & 1);
    (bytes->compare(o, 4, "COMM") == 0 ? comm : rest) += bytes->substr(o, size);
    o += size;
  }
  ASSERT_FALSE(comm.empty());
  writeFile(path, bytes->substr(0, 12) + rest + comm);
}

void Drops::importDroppedAndChosen(const CompressedCase& c) {
  const auto path = dropFolder() / (c.name + "." + c.extension);
  std::vector<std::string> encode = {"ffmpeg", "-v", "error"};
  if (c.extension == "webm") {
    // With a small video before the audio, whose blocks the reader passes over.
    encode.insert(encode.end(), {"-f", "lavfi", "-i", "testsrc=size=96x64:rate=5"});
  }
  encode.insert(encode.end(), {"-f", "lavfi", "-i", c.source});
  if (c.extension == "webm") encode.insert(encode.end(), {"-shortest", "-c:v", "libvpx"});
  encode.insert(encode.end(), c.codec.begin(), c.codec.end());
  encode.insert(encode.end(), {"-y", path.string()});
  const auto made = runProcess(encode, 300s);
  ASSERT_EQ(made.exitStatus, 0) << made.standardError;
  if (c.commLast) moveCommLast(path);
  if (HasFatalFailure()) return;
  const std::size_t sampleBytes = c.bits == 24 ? 3 : c.bits / 8;
  const auto reference =
      ffmpegReference(path, c.raw, sampleBytes * c.channels, c.frames, c.decoder);
  ASSERT_FALSE(reference.empty());
  const auto expected = [&](const std::string& name) {
    return name + " " + std::to_string(c.rate) + " " + std::to_string(c.bits) + " " +
           std::to_string(c.channels) + " " + reference;
  };
  const auto before = takeNames();
  const auto listed = [&](const std::string& name) {
    return (before.empty() ? "" : before + "|") + name;
  };

  ASSERT_TRUE(drop({fileUri(path)}).finished);
  ASSERT_TRUE(runUntil([&] { return takeNames() == listed(c.name); }, 180s))
      << "takes: " << takeNames() << " toasts: " << toasts();
  chooseLastDropAgain(c.name + " gewählt." + c.extension, c.type);
  ASSERT_TRUE(
      runUntil([&] { return takeNames() == listed(c.name + "|" + c.name + " gewählt"); }, 180s))
      << "takes: " << takeNames() << " toasts: " << toasts();
  ASSERT_TRUE(importSettled());
  const auto stored = harness_->callAsync(kStoredTakes, 120s);
  ASSERT_TRUE(stored.ok) << stored.error;
  const auto& text = stored.text;
  const auto last = text.rfind(c.name);
  const auto from = text.rfind(c.name, last == 0 ? 0 : last - 1);
  ASSERT_NE(from, std::string::npos) << text;
  const auto want = expected(c.name) + "|" + expected(c.name + " gewählt");
  if (c.tolerance == 0) {
    EXPECT_EQ(text.substr(from), want) << c.name;
    return;
  }
  EXPECT_EQ(withoutSha(text.substr(from)), withoutSha(want)) << c.name;
  // ffmpeg's float samples, for the page to set the takes against.
  std::vector<std::string> decode = {"ffmpeg", "-v", "error"};
  decode.insert(decode.end(), c.decoder.begin(), c.decoder.end());
  // One file a test process: window tests run side by side.
  const auto referenceFile = "drop-reference-" + std::to_string(getpid()) + ".f32";
  decode.insert(decode.end(), {"-i", path.string(), "-map", "0:a", "-f", "f32le", "-y",
                               (productWebRoot() / referenceFile).string()});
  ASSERT_EQ(runProcess(decode, 120s).exitStatus, 0);
  const auto difference = harness_->callAsync("const NAMES = ['" + c.name + "', '" + c.name +
                                                  " gewählt']; const REFERENCE = '" +
                                                  referenceFile + "';" + kDifferenceScript,
                                              120s);
  fs::remove(productWebRoot() / referenceFile);
  ASSERT_TRUE(difference.ok) << difference.error;
  double worst = 1;
  char same[8] = {};
  ASSERT_EQ(std::sscanf(difference.text.c_str(), "%lf %7s", &worst, same), 2) << difference.text;
  EXPECT_STREQ(same, "true") << c.name;
  EXPECT_LE(worst, c.tolerance) << c.name;
}

}  // namespace

// Long compressed files are decoded as they are read, dropped and chosen:
// - an MP3 (fifteen minutes at 44.1 kHz stereo, with ID3v2 and LAME tags, as
//   most encoders write them): the encoder's delay and padding are trimmed as
//   ffmpeg trims them;
// - an M4A (six minutes of AAC at 48 kHz stereo, its index after the audio, as
//   phones write it): the priming is skipped as ffmpeg skips it, and the
//   take ends where the file's edit list says, which ffmpeg decodes on into
//   the last frame's padding.
// - an Ogg Opus file (five minutes, 48 kHz stereo), decoded by libopus at 16
//   bits: the pre-skip is skipped and the take ends where its last page
//   says, as ffmpeg does; its samples are within two 16-bit steps of
//   ffmpeg's libopus decode.
// An import stopped while it runs leaves nothing.
TEST_F(Drops, LongMp3M4aAndOpusImportDroppedAndChosenWithFfmpegsSamples) {
  const std::vector<CompressedCase> cases = {
      {"Kapitel",
       "mp3",
       "audio/mpeg",
       moving(44100, 900),
       {"-metadata", "title=Kapitel", "-c:a", "libmp3lame", "-b:a", "128k"},
       44100,
       2,
       32,
       "f32le",
       0},
      {"Interview",
       "m4a",
       "audio/mp4",
       moving(48000, 360),
       {"-c:a", "aac", "-b:a", "128k"},
       48000,
       2,
       32,
       "f32le",
       360 * 48000},
      {"Hörspiel",
       "opus",
       "audio/ogg",
       moving(48000, 300),
       {"-c:a", "libopus", "-b:a", "96k"},
       48000,
       2,
       16,
       "s16le",
       0,
       2.0 / 32768,
       {"-c:a", "libopus"}},
  };
  openStudio();
  for (const auto& c : cases) {
    importDroppedAndChosen(c);
    if (HasFatalFailure()) return;
  }

  // Dropped once more and stopped while it runs: a key still moves the
  // cursor, and no take and no stored block are left of it.
  const auto blocks = [this] {
    const auto r = harness_->callAsync(
        "const { state } = await import('./js/ui/studio-state.js');"
        " return String((await state.store.blockIds()).length);");
    return r.ok ? r.text : "<error: " + r.error + ">";
  };
  const auto cursor = [this] {
    const auto r = harness_->callAsync(
        "const { state } = await import('./js/ui/studio-state.js');"
        " return String(state.waveform.cursor);");
    return r.ok ? r.text : "<error: " + r.error + ">";
  };
  const auto names = takeNames();
  const auto stored = blocks();
  eval("document.getElementById('wave').focus(), 'ok'");
  const auto before = cursor();
  ASSERT_TRUE(drop({fileUri(dropFolder() / "Kapitel.mp3")}).finished);
  ASSERT_TRUE(runUntil(
      [this] {
        return eval(
                   "!document.getElementById('import-progress').hidden &&"
                   " document.getElementById('import-bar').value > 0.05") == "true";
      },
      60s));
  key("Right");
  EXPECT_TRUE(runUntil([&] { return cursor() != before; }, 5s)) << "cursor " << cursor();
  eval("document.getElementById('import-cancel').click(), 'ok'");
  EXPECT_TRUE(
      runUntil([this] { return toasts().find("Import abgebrochen.") != std::string::npos; }, 10s))
      << toasts();
  EXPECT_TRUE(runUntil([&] { return blocks() == stored; }, 10s))
      << "blocks " << blocks() << ", before " << stored;
  EXPECT_EQ(takeNames(), names);
}

// More long compressed files, decoded as they are read, dropped and chosen:
// FLAC (24 bit, stereo), Ogg FLAC (16 bit, mono) and AIFF (16 bit) keep
// exactly ffmpeg's samples at the file's depth; Opus in WebM, after a video
// track, has ffmpeg's length and is within two 16-bit steps of its libopus
// decode; AAC in Matroska (the engine's decoder is ffmpeg's) holds exactly
// ffmpeg's samples, its priming kept as ffmpeg keeps it.
TEST_F(Drops, LongFlacAiffWebmAndMatroskaImportDroppedAndChosenWithFfmpegsSamples) {
  const std::vector<CompressedCase> cases = {
      {"Lesung",
       "flac",
       "audio/flac",
       moving(48000, 240),
       {"-c:a", "flac", "-sample_fmt", "s32"},
       48000,
       2,
       24,
       "s24le",
       0},
      {"Chor",
       "oga",
       "audio/ogg",
       moving(44100, 180, 1),
       {"-c:a", "flac", "-sample_fmt", "s16"},
       44100,
       1,
       16,
       "s16le",
       0},
      {"Studio",
       "aiff",
       "audio/aiff",
       moving(44100, 180),
       {"-c:a", "pcm_s16be"},
       44100,
       2,
       16,
       "s16le",
       0},
      {"Szene",
       "webm",
       "video/webm",
       moving(48000, 180, 1),
       {"-c:a", "libopus", "-b:a", "64k"},
       48000,
       1,
       16,
       "s16le",
       0,
       2.0 / 32768,
       {"-c:a", "libopus"}},
      {"Gespräch",
       "mka",
       "audio/x-matroska",
       moving(44100, 150),
       {"-c:a", "aac", "-b:a", "128k"},
       44100,
       2,
       32,
       "f32le",
       0},
  };
  openStudio();
  for (const auto& c : cases) {
    importDroppedAndChosen(c);
    if (HasFatalFailure()) return;
  }
}

void Drops::importAllStreamed(const std::vector<CompressedCase>& cases) {
  openStudio();
  eval(
      "window.__wholeDecodes = 0;"
      "const whole = BaseAudioContext.prototype.decodeAudioData;"
      "BaseAudioContext.prototype.decodeAudioData = function (...args) {"
      "  window.__wholeDecodes++; return whole.apply(this, args); }, 'ok'");
  for (const auto& c : cases) {
    importDroppedAndChosen(c);
    if (HasFatalFailure()) return;
    EXPECT_EQ(eval("String(window.__wholeDecodes)"), "0") << c.name;
  }
}

// Formats the import worker decodes with codec libraries of its own, long,
// dropped and chosen, none through the engine's decodeAudioData (whose
// decode of most of them would pass the same checks while holding the whole
// file): Vorbis in Ogg (44.1 kHz stereo) and in WebM after a video track, by
// libvorbis, has the length the last page says and is within 1e-5 of
// ffmpeg's samples; MP2 (48 kHz stereo, as broadcast files carry it), by
// libmpg123, alone and in an MPEG transport stream, has ffmpeg's length and
// is within 1e-4 of its samples.
TEST_F(Drops, LongVorbisAndMp2ImportDroppedAndChosenWithFfmpegsSamples) {
  const std::vector<CompressedCase> cases = {
      {"Roman",
       "ogg",
       "audio/ogg",
       moving(44100, 240),
       {"-c:a", "libvorbis", "-q:a", "3"},
       44100,
       2,
       32,
       "f32le",
       0,
       1e-5},
      {"Trailer",
       "webm",
       "video/webm",
       moving(48000, 150),
       {"-c:a", "libvorbis"},
       48000,
       2,
       32,
       "f32le",
       0,
       1e-5},
      {"Sendung",
       "mp2",
       "audio/mpeg",
       moving(48000, 240),
       {"-c:a", "mp2", "-b:a", "192k"},
       48000,
       2,
       32,
       "f32le",
       0,
       1e-4},
      {"Nachrichten",
       "ts",
       "video/mp2t",
       moving(48000, 180),
       {"-c:a", "mp2", "-b:a", "256k"},
       48000,
       2,
       32,
       "f32le",
       0,
       1e-4},
  };
  importAllStreamed(cases);
}

// More of them: Opus in 5.1 (mapping family 1), by libopus stream by stream,
// has ffmpeg's length and is within two 16-bit steps of its libopus decode,
// in its channel order; FLAC (24 bit) in MP4, ALAC (16 bit) in M4A and an
// AIFF whose COMM chunk comes after its sound data hold exactly ffmpeg's
// samples at the file's depth.
TEST_F(Drops, LongSurroundOpusMp4FlacAlacAndLateCommAiffImportDroppedAndChosenWithFfmpegsSamples) {
  const std::string surround =
      "aevalsrc=0.3*sin(2*PI*440*t)|0.2*sin(2*PI*660*t)|0.1*sin(2*PI*100*t)|"
      "0.05*sin(2*PI*70*t)|0.2*sin(2*PI*1000*t)*sin(2*PI*0.5*t)|0.25*sin(2*PI*1500*t)"
      ":s=48000:d=150:c=5.1";
  const std::vector<CompressedCase> cases = {
      {"Kino",
       "opus",
       "audio/ogg",
       surround,
       {"-c:a", "libopus", "-b:a", "256k"},
       48000,
       6,
       16,
       "s16le",
       0,
       2.0 / 32768,
       {"-c:a", "libopus"}},
      {"Archiv",
       "mp4",
       "audio/mp4",
       moving(48000, 180),
       {"-c:a", "flac", "-sample_fmt", "s32", "-strict", "-2"},
       48000,
       2,
       24,
       "s24le",
       0},
      {"Album",
       "m4a",
       "audio/mp4",
       moving(44100, 180),
       {"-c:a", "alac", "-sample_fmt", "s16p"},
       44100,
       2,
       16,
       "s16le",
       0},
      {"Spät",
       "aiff",
       "audio/aiff",
       moving(44100, 180),
       {"-c:a", "pcm_s16be"},
       44100,
       2,
       16,
       "s16le",
       0,
       0,
       {},
       true},
  };
  importAllStreamed(cases);
}

}  // namespace sorvel::test
