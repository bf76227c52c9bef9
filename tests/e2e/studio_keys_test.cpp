// The studio's keys in the real window, typed with xdotool: transport keys,
// edits of the selection, and the menu's undo, redo and select-all on audio
// (the window's accelerators take those keys before the page sees them).

#include <algorithm>
#include <string>
#include <vector>

#include "shell_fixture.hpp"
#include "studio_fixture.hpp"

namespace sorvel::test {
namespace {

class StudioKeys : public ShellWindow {
 protected:
  // The product's studio page, with desktop hand-offs recorded, set up by
  // the named scenario (it leaves window.__studio for the checks).
  void openStudio(const std::string& setupScenario = "editing_take") {
    auto record = record_;
    harness_ = std::make_unique<AppHarness>(
        HarnessOptions{.services = [record] { return makeRecordingServices(record); }});
    window_ = harness_->window();
    web_ = harness_->webView();
    app_ = harness_->application().gtk();
    ASSERT_TRUE(harness_->waitForPageLoad());
    ASSERT_TRUE(runUntil([this] { return gtk_window_is_active(window_); }, 5s));
    const auto dir = sourceDir() / "tests" / "e2e" / "studio";
    const auto script = readFile(dir / "prelude.js").value_or("") + "\n" +
                        readFile(dir / (setupScenario + ".js")).value_or("");
    const auto setup = harness_->callAsync(script, 170s);
    ASSERT_TRUE(setup.ok) << setup.error;
    // Keyboard focus into the page: a click on the editor's empty heading area.
    const auto x = std::stod(
        eval("(r => r.left + 4)(document.getElementById('take-title').getBoundingClientRect())"));
    const auto y =
        std::stod(eval("(r => r.top + r.height / "
                       "2)(document.getElementById('take-title').getBoundingClientRect())"));
    // The click reaches the page a while after xdotool ends, later still while
    // the page is busy: a focus() given before it lands is undone by it.
    eval(
        "window.__clicked = false, document.addEventListener('mouseup', () => (window.__clicked ="
        " true), { once: true, capture: true }), 'ok'");
    clickAt(GTK_WIDGET(web_), x, y);
    ASSERT_TRUE(runUntil([this] { return eval("String(window.__clicked)") == "true"; }, 10s));
    // The page settles first (the take's stored copy replaces the one in memory).
    runFor(1500ms);
  }

  // Key events arrive a moment after xdotool returns.
  void expectSoon(const std::string& expression, const std::string& value) {
    EXPECT_TRUE(runUntil([&] { return eval(expression) == value; }, 3s))
        << expression << " is " << eval(expression) << ", not " << value;
  }
  std::string length() { return eval("String(window.__studio.length())"); }
  bool idle() { return eval("String(window.__studio.state.busy)") == "false"; }
  ::testing::AssertionResult waitIdle() {
    runFor(200ms);
    if (runUntil([this] { return idle(); }, 10s)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "still busy: " << pageState();
  }
  // Presses `keys`, waits for the take to reach `frames`, then for the page to settle.
  void pressUntilLength(const std::string& keys, const std::string& frames) {
    key(keys);
    ASSERT_TRUE(runUntil([&] { return length() == frames; }, 10s))
        << keys << ": " << length() << " " << pageState();
    ASSERT_TRUE(waitIdle());
  }
  // How many bytes of the waveform on the screen differ from a drawing made
  // afresh from the take as it is now (none kept from earlier drawings),
  // once the frame after the last change has been drawn.
  std::string shownAsDrawnAfresh() {
    const auto r = harness_->callAsync(R"JS(
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const waveform = window.__studio.state.waveform;
      const canvas = document.getElementById('wave');
      const pixels = () => canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      const shown = pixels();
      waveform.shown = null;
      waveform.paint();
      const fresh = pixels();
      let differ = shown.length === fresh.length ? 0 : -1;
      for (let i = 0; differ >= 0 && i < shown.length; i++) if (shown[i] !== fresh[i]) differ++;
      return differ;)JS",
                                       20s);
    return r.ok ? r.json : r.error;
  }
  std::string checksumIsOriginal() {
    const auto r = harness_->callAsync(
        "return (await window.__studio.checksum()) === window.__studio.original;", 20s);
    return r.ok ? r.json : r.error;
  }
  // For a failure message: the take's length, the history, the messages shown.
  std::string pageState() {
    return eval(
        "JSON.stringify({ length: window.__studio.length(), position: "
        "window.__studio.history().position, entries: window.__studio.history().entries.length, "
        "busy: window.__studio.state.busy, focus: document.activeElement.id || "
        "document.activeElement.tagName, toasts: [...document.querySelectorAll('.toast "
        "p')].map((t) => t.textContent) })");
  }
  void select(int start, int end) {
    eval("window.__studio.state.waveform.setSelection({start: " + std::to_string(start) +
         ", end: " + std::to_string(end) + "}), 'ok'");
  }
  // A take of `seconds` of a quiet tone with a loud click every half second,
  // made the current one: matching it to a podcast's loudness needs the
  // true-peak limiter, which writes the whole take anew.
  void addLongTake(int seconds) {
    const auto added = harness_->callAsync(
        "const base = new URL('js/', document.baseURI);"
        "const takes = await import(new URL('ui/takes-list.js', base));"
        "const audio = await import(new URL('model/take-audio.js', base));"
        "const samples = Float32Array.from({ length: 48000 * " +
            std::to_string(seconds) +
            " }, (_, i) => (i % 24000 < 8 ? 0.95 : 0.1 * Math.sin(i / 30)));"
            "await takes.addTake('Lang', await audio.audioFromChannels([samples], 48000));"
            "return window.__studio.length();",
        60s);
    ASSERT_TRUE(added.ok) << added.error;
    ASSERT_EQ(added.json, std::to_string(seconds * 48000));
  }
  // The engine's fake microphone, allowed.
  static void allowFakeMicrophone() {
    setMockCaptureDevicesForRun(true);
    setMicrophoneAnswerForRun(true);
  }
  void TearDown() override {
    ShellWindow::TearDown();
    setMicrophoneAnswerForRun(std::nullopt);
  }
  std::string recorderPhase() { return eval("document.body.dataset.recorder || ''"); }
  void focus(const std::string& id) {
    eval("document.getElementById('" + id + "').focus(), 'ok'");
    ASSERT_EQ(eval("document.activeElement.id"), id);
  }
};

TEST_F(StudioKeys, MenuUndoRedoAndSelectAllWorkOnAudioEdits) {
  openStudio();
  focus("wave");
  select(12000, 24000);
  ASSERT_NO_FATAL_FAILURE(pressUntilLength("Delete", "36000"));
  ASSERT_NO_FATAL_FAILURE(pressUntilLength("ctrl+z", "48000"));
  EXPECT_EQ(checksumIsOriginal(), "true");
  ASSERT_NO_FATAL_FAILURE(pressUntilLength("ctrl+shift+z", "36000"));
  ASSERT_NO_FATAL_FAILURE(pressUntilLength("ctrl+z", "48000"));

  // Ctrl+A selects the take, Ctrl+C copies it, Ctrl+V at the end doubles it.
  key("ctrl+a");
  EXPECT_TRUE(runUntil(
      [this] {
        return eval("JSON.stringify(window.__studio.state.waveform.selection)") ==
               R"({"start":0,"end":48000})";
      },
      3s));
  key("ctrl+c");
  EXPECT_TRUE(
      runUntil([this] { return eval("String(!!window.__studio.state.clipboard)") == "true"; }, 5s));
  key("End");
  expectSoon("String(window.__studio.state.waveform.cursor)", "48000");
  key("ctrl+v");
  ASSERT_TRUE(runUntil([this] { return length() == "96000"; }, 10s))
      << length()
      << eval("[...document.querySelectorAll('.toast p')].map((t) => t.textContent).join(' | ')")
      << eval("String(window.__studio.state.waveform.cursor)");
  ASSERT_TRUE(waitIdle());
  // Cut of the pasted half, and undo of the cut and of the paste.
  select(48000, 96000);
  ASSERT_NO_FATAL_FAILURE(pressUntilLength("ctrl+x", "48000"));
  ASSERT_NO_FATAL_FAILURE(pressUntilLength("ctrl+z", "96000"));
  ASSERT_NO_FATAL_FAILURE(pressUntilLength("ctrl+z", "48000"));
  EXPECT_EQ(checksumIsOriginal(), "true");

  // In a text field the same keys edit the text and leave the audio alone.
  eval("document.querySelector('.take-actions button').click(), 'ok'");
  ASSERT_TRUE(runUntil([this] { return eval("document.activeElement.tagName") == "INPUT"; }, 3s));
  xdo("type --delay 30 xy");
  key("ctrl+a");
  runFor(200ms);
  EXPECT_EQ(eval("String(window.__studio.state.waveform.selection === null || "
                 "window.__studio.state.waveform.selection.end === 48000)"),
            "true");
  key("ctrl+z");
  runFor(500ms);
  EXPECT_EQ(length(), "48000");
  EXPECT_EQ(eval("String(window.__studio.history().canRedo)"), "true")
      << "the audio history must not move while a text field has the focus";
  EXPECT_EQ(eval("String(window.__studio.history().position)"), "0");
  key("Escape");
}

// A long imported take edits by keys as fast as a short one: each edit
// changes only the piece list. Keys pressed while a save of the take runs
// are applied, not dropped, and the save writes the take as it was.
TEST_F(StudioKeys, LongImportedTakeEditsByKeysEvenWhileItIsSaved) {
  openStudio("long_take");
  const auto seconds = [](int s) { return std::to_string(s * 48000); };
  ASSERT_EQ(length(), seconds(300)) << pageState();
  focus("wave");
  const auto position = [this] { return eval("String(window.__studio.history().position)"); };
  select(60 * 48000, 61 * 48000);
  ASSERT_NO_FATAL_FAILURE(pressUntilLength("Delete", seconds(299)));
  select(200 * 48000, 202 * 48000);
  ASSERT_NO_FATAL_FAILURE(pressUntilLength("ctrl+x", seconds(297)));
  eval("window.__studio.state.waveform.setCursor(1000), 'ok'");
  ASSERT_NO_FATAL_FAILURE(pressUntilLength("ctrl+v", seconds(299)));
  select(10 * 48000, 20 * 48000);
  eval("document.getElementById('silence').click(), 'ok'");
  ASSERT_TRUE(runUntil([&] { return position() == "4"; }, 10s)) << pageState();
  EXPECT_EQ(checksumIsOriginal(), "false");  // the paste at the start changed it
  key("ctrl+z");
  ASSERT_TRUE(runUntil([&] { return position() == "3"; }, 10s)) << pageState();
  ASSERT_NO_FATAL_FAILURE(pressUntilLength("ctrl+z", seconds(297)));
  ASSERT_NO_FATAL_FAILURE(pressUntilLength("ctrl+z", seconds(299)));
  ASSERT_NO_FATAL_FAILURE(pressUntilLength("ctrl+z", seconds(300)));
  EXPECT_EQ(checksumIsOriginal(), "true");
  ASSERT_NO_FATAL_FAILURE(pressUntilLength("ctrl+shift+z", seconds(299)));
  // The waveform follows every edit, drawn from the blocks' peaks.
  EXPECT_EQ(eval("String(window.__studio.state.waveform.length)"), seconds(299));
  EXPECT_EQ(shownAsDrawnAfresh(), "0") << "after the edits";
  // Zoomed in, an edit keeps the columns it did not touch: what shows is
  // still what a fresh drawing shows, after an edit in view, one out of the
  // view and one that leaves the length as it is.
  key("plus");
  key("plus");
  ASSERT_TRUE(runUntil(
      [this] {
        return eval(
                   "(w => String(w.view.framesPerPixel * w.view.width < w.length / "
                   "3))(window.__studio.state.waveform)") == "true";
      },
      3s));
  const auto view = [this] {
    return eval("JSON.stringify(window.__studio.state.waveform.visible)");
  };
  const auto middle = [this](int offset) {
    return eval("(v => String(Math.round((v.start + v.end) / 2) + " + std::to_string(offset) +
                "))(window.__studio.state.waveform.visible)");
  };
  const int a = std::stoi(middle(0));
  select(a, a + 4800);
  ASSERT_NO_FATAL_FAILURE(pressUntilLength("Delete", std::to_string(299 * 48000 - 4800)));
  EXPECT_EQ(shownAsDrawnAfresh(), "0") << "after a delete in view " << view();
  select(a - 2400, a + 2400);
  eval("document.getElementById('silence').click(), 'ok'");
  ASSERT_TRUE(runUntil([&] { return position() == "3"; }, 10s)) << pageState();
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(shownAsDrawnAfresh(), "0") << "after silence in view " << view();
  select(48000, 96000);
  ASSERT_NO_FATAL_FAILURE(pressUntilLength("Delete", std::to_string(298 * 48000 - 4800)));
  EXPECT_EQ(shownAsDrawnAfresh(), "0") << "after a delete out of view " << view();
  ASSERT_NO_FATAL_FAILURE(pressUntilLength("ctrl+z", std::to_string(299 * 48000 - 4800)));
  key("ctrl+z");
  ASSERT_TRUE(runUntil([&] { return position() == "2"; }, 10s)) << pageState();
  ASSERT_TRUE(waitIdle());
  key("Right");
  expectSoon("String(window.__studio.state.waveform.selection)", "null");
  EXPECT_EQ(shownAsDrawnAfresh(), "0") << "after undo and a cursor move " << view();
  ASSERT_NO_FATAL_FAILURE(pressUntilLength("ctrl+z", seconds(299)));
  key("0");
  expectSoon("String(window.__studio.state.waveform.view.offset)", "0");

  // A save starts; Delete given meanwhile is applied at once, and the file
  // holds the take as it was when the save began.
  eval("document.getElementById('save').click(), 'ok'");
  ASSERT_TRUE(runUntil([this] { return !idle(); }, 5s)) << pageState();
  select(0, 48000);
  key("Delete");
  EXPECT_TRUE(runUntil([&] { return length() == seconds(298); }, 5s)) << pageState();
  ASSERT_TRUE(runUntil([this] { return idle(); }, 120s)) << pageState();
  const auto saved = harness_->callAsync("return await window.__studio.savedFrames();", 60s);
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_EQ(saved.json, seconds(299)) << pageState();
  ASSERT_NO_FATAL_FAILURE(pressUntilLength("ctrl+z", seconds(299)));
}

// Every edit reaches its final picture in one paint: the take's new length,
// cursor, selection and markers all land before the frame that draws them,
// and nothing after that frame (a resize, a late view change) paints again.
TEST_F(StudioKeys, EachEditByKeyPaintsTheWaveformOnce) {
  openStudio("long_take");
  focus("wave");
  // Counts the waveform's paints from arm() on.
  eval(R"JS((() => {
    const waveform = window.__studio.state.waveform;
    const paint = waveform.paint;
    window.__paints = 0;
    waveform.paint = function (...args) {
      window.__paints++;
      return paint.apply(this, args);
    };
    return 'ok';
  })())JS");
  const auto position = [this] { return eval("String(window.__studio.history().position)"); };
  const auto takes = [this] { return eval("String(window.__studio.state.takes.length)"); };
  struct Step {
    const char* name;
    const char* setup;  // run in the page before the key
    const char* keys;   // xdotool keys, or empty for a click on `button`
    const char* button;
    const char* position;  // the history's position once the edit is done
    int paints;
  };
  const Step steps[] = {
      {"delete", "setSelection({ start: 60 * 48000, end: 61 * 48000 })", "Delete", "", "1", 1},
      {"cut", "setSelection({ start: 200 * 48000, end: 202 * 48000 })", "ctrl+x", "", "2", 1},
      {"paste", "setCursor(1000)", "ctrl+v", "", "3", 1},
      {"silence", "setSelection({ start: 10 * 48000, end: 20 * 48000 })", "", "silence", "4", 1},
      {"undo", "setCursor(5 * 48000)", "ctrl+z", "", "3", 1},
      {"redo", "setCursor(5 * 48000)", "ctrl+shift+z", "", "4", 1},
      // The parts become takes of their own; the waveform keeps showing the take.
      {"split", "setCursor(100 * 48000)", "s", "", "5", 0},
      {"undo of the split", "setCursor(5 * 48000)", "ctrl+z", "", "4", 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // The setup's own paint comes first, at its frame.
    const auto settled = harness_->callAsync(
        std::string("window.__studio.state.waveform.") + step.setup +
            ";\nconst frame = () => new Promise((r) => requestAnimationFrame(() => r()));\n"
            "await frame(); await frame(); window.__paints = 0; return 'ok';",
        10s);
    ASSERT_TRUE(settled.ok) << settled.error;
    const auto takesBefore = takes();
    if (*step.keys)
      key(step.keys);
    else
      eval(std::string("document.getElementById('") + step.button + "').click(), 'ok'");
    ASSERT_TRUE(runUntil([&] { return position() == step.position; }, 10s)) << pageState();
    ASSERT_TRUE(waitIdle());
    // Long enough for a paint a resize or a later view change would add.
    const auto later = harness_->callAsync(
        "const frame = () => new Promise((r) => requestAnimationFrame(() => r()));\n"
        "for (let i = 0; i < 10; i++) await frame();\n"
        "await new Promise((r) => setTimeout(r, 300)); return window.__paints;",
        10s);
    ASSERT_TRUE(later.ok) << later.error;
    EXPECT_EQ(later.json, std::to_string(step.paints)) << pageState();
    EXPECT_EQ(shownAsDrawnAfresh(), "0");
    // The list shows the take's new length too (its item is made again alone).
    EXPECT_EQ(
        eval("document.querySelector('.take.current .take-info').textContent.split(' · ')[0]"),
        eval("document.getElementById('take-meta').textContent.split(' · ')[0]"));
    if (step.paints == 0) {
      EXPECT_NE(takes(), takesBefore);
    }
  }
}

TEST_F(StudioKeys, SpacePlaysAndStopsEvenWhileAButtonHasTheFocus) {
  openStudio();
  // A take long enough that it does not end by itself while the test watches.
  const auto longer = harness_->callAsync(
      "const base = new URL('js/', document.baseURI);"
      "const takes = await import(new URL('ui/takes-list.js', base));"
      "const audio = await import(new URL('model/take-audio.js', base));"
      "const samples = Float32Array.from({ length: 48000 * 8 }, (_, i) => 0.2 * Math.sin(i / 30));"
      "await takes.addTake('Lang', await audio.audioFromChannels([samples], 48000));"
      "return window.__studio.length();",
      30s);
  ASSERT_TRUE(longer.ok) << longer.error;
  ASSERT_EQ(longer.json, "384000");
  runFor(500ms);
  focus("normalize");
  key("space");
  EXPECT_TRUE(
      runUntil([this] { return eval("String(!!window.__studio.state.player)") == "true"; }, 5s));
  runFor(400ms);
  EXPECT_EQ(eval("String(!!window.__studio.state.player)"), "true")
      << "Space must not toggle twice";
  EXPECT_EQ(eval("String(window.__studio.history().canUndo)"), "false")
      << "the focused button must not be clicked";
  EXPECT_EQ(eval("document.activeElement.id"), "normalize")
      << eval("document.activeElement.tagName + document.activeElement.className");
  key("space");
  EXPECT_TRUE(
      runUntil([this] { return eval("String(!!window.__studio.state.player)") == "false"; }, 5s));
}

// "Lautheit angleichen" stopped by Escape and "Für Hörbuch vorbereiten" by its
// "Abbrechen", each while its limiter writes new audio: the take stays exactly
// as it was (piece list, stored record, history) and the blocks written so far
// are gone from the store. A match started afterwards runs to its end.
TEST_F(StudioKeys, LoudnessMatchAndAudiobookPreparationStopAndLeaveTheTakeAsItWas) {
  openStudio("level_cancel_take");
  const auto call = [this](const std::string& body) {
    const auto r = harness_->callAsync(body, 60s);
    return r.ok ? r.text : "<error: " + r.error + ">";
  };
  ASSERT_FALSE(call("return await window.__level.mark();").empty());
  const std::string unchanged = R"({"pieces":true,"stored":true,"history":0,"blocks":true})";
  const auto shown = [this](const std::string& start) {
    return runUntil(
        [&] {
          return eval("String(window.__level.shown.texts.some((t) => t.startsWith('" + start +
                      "')))") == "true";
        },
        60s);
  };
  // Under way once the limiter has written part of its pass.
  const auto underWay = [this](const std::string& bar) {
    return runUntil(
        [&] { return std::stod(eval("String(window.__level.progress('" + bar + "'))")) > 0.1; },
        90s);
  };

  focus("wave");
  eval(
      "window.__level.watch(), document.getElementById('loudness-match').click(),"
      " document.getElementById('loudness-preset').value = 'podcast',"
      " document.getElementById('loudness-preset').dispatchEvent(new Event('change')),"
      " document.getElementById('loudness-apply').click(), 'ok'");
  ASSERT_TRUE(underWay("match-progress")) << pageState();
  EXPECT_EQ(eval("String(document.getElementById('loudness-apply').disabled)"), "true");
  key("Escape");
  ASSERT_TRUE(shown("Angleichen abgebrochen – der Take ist unverändert.")) << pageState();
  EXPECT_EQ(call("return await window.__level.unchanged();"), unchanged);
  EXPECT_EQ(eval("String(document.getElementById('loudness-panel').hidden)"), "false");
  EXPECT_EQ(eval("String(document.getElementById('match-progress').hidden)"), "true");

  eval("document.getElementById('audiobook-check').click(), 'ok'");
  ASSERT_TRUE(runUntil(
      [this] {
        return eval("String(document.getElementById('audiobook-lines').children.length)") == "9";
      },
      90s));
  eval("window.__level.watch(), document.getElementById('audiobook-prepare').click(), 'ok'");
  ASSERT_TRUE(underWay("audiobook-progress")) << pageState();
  ASSERT_EQ(eval("document.getElementById('audiobook-cancel').textContent"), "Abbrechen");
  eval("document.getElementById('audiobook-cancel').click(), 'ok'");
  ASSERT_TRUE(shown("Vorbereitung abgebrochen – der Take ist unverändert.")) << pageState();
  EXPECT_EQ(call("return await window.__level.unchanged();"), unchanged);
  EXPECT_EQ(eval("String(document.getElementById('audiobook-cancel').hidden)"), "true");

  eval("document.getElementById('loudness-apply').click(), 'ok'");
  EXPECT_TRUE(
      runUntil([this] { return eval("String(window.__studio.history().position)") == "1"; }, 120s))
      << pageState();
}

// Tab alone walks every control of the studio, each with a visible focus ring,
// and saving keeps the focus where the user can see it; an edit after saving
// marks the shown path as the earlier version.
TEST_F(StudioKeys, TabWalksEveryControlAndSavingKeepsTheFocus) {
  openStudio();
  focus("record");
  // What has the focus and whether it shows: an outline or a box shadow.
  const std::string focused =
      "(() => { const e = document.activeElement;"
      // The hidden file input shows its focus on its label.
      " const s = getComputedStyle(e.id === 'file-input' ? e.nextElementSibling : e);"
      " const shown = (s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) > 0) ||"
      " s.boxShadow !== 'none'; return (e.id || e.className || e.tagName) + (shown ? '' : "
      "'(unseen)'); })()";
  std::vector<std::string> reached{eval(focused)};
  // Around the page once and a little further: the focus must come back to the start.
  for (int i = 0; i < 45; ++i) {
    const auto before = eval("document.activeElement.outerHTML");
    key("Tab");
    runUntil([&] { return eval("document.activeElement.outerHTML") != before; }, 2s);
    reached.push_back(eval(focused));
  }
  std::string all;
  for (const auto& r : reached) all += r + " ";
  // Disabled buttons (no selection, nothing to undo yet) are skipped, as usual.
  for (const char* id :
       {"record", "input-device", "file-input", "take current", "wave", "play", "zoom-in", "split",
        "normalize", "loudness-match", "fade-out", "splice-fade", "snap-zero", "silence-room-tone",
        "export-format", "export-rate", "save"}) {
    EXPECT_NE(std::find(reached.begin(), reached.end(), id), reached.end())
        << id << " never got the focus: " << all;
  }
  // The recording settings by the input and Punch & Roll (enabled with a take).
  for (const char* id : {"pre-roll", "monitor-input", "punch-roll"}) {
    EXPECT_NE(std::find(reached.begin(), reached.end(), id), reached.end())
        << id << " never got the focus: " << all;
  }
  EXPECT_EQ(all.find("(unseen)"), std::string::npos) << all;
  EXPECT_EQ(all.find("BODY"), std::string::npos) << "the focus got lost: " << all;
  EXPECT_GE(std::count(reached.begin(), reached.end(), "record"), 2)
      << "Tab past the last control must come back to the first: " << all;

  focus("save");
  key("Return");
  ASSERT_TRUE(
      runUntil([this] { return eval("document.getElementById('saved').hidden") == "false"; }, 20s))
      << "the take was not saved";
  runFor(300ms);
  const auto after = eval(focused);
  EXPECT_NE(after.find_first_not_of(" "), std::string::npos);
  EXPECT_EQ(after.find("BODY"), std::string::npos) << "focus lost after saving: " << after;
  EXPECT_EQ(after.find("(unseen)"), std::string::npos) << after;
  key("Tab");
  runFor(100ms);
  EXPECT_EQ(eval(focused).find("BODY"), std::string::npos) << "Tab after saving: " << eval(focused);

  // An edit after saving: the shown path belongs to the earlier version, until
  // the undo brings the saved audio back.
  const auto earlier = [this] { return eval("document.getElementById('saved-earlier').hidden"); };
  EXPECT_EQ(earlier(), "true");
  focus("wave");
  select(12000, 24000);
  key("Delete");
  EXPECT_TRUE(runUntil([&] { return earlier() == "false"; }, 10s)) << "after the edit";
  ASSERT_TRUE(waitIdle());
  key("ctrl+z");
  EXPECT_TRUE(runUntil([&] { return earlier() == "true"; }, 10s)) << "after the undo";
}

// A flub cut with the keyboard alone: Shift with the arrows, Home and End
// selects from the cursor, Delete removes exactly that.
TEST_F(StudioKeys, ShiftWithArrowsHomeAndEndSelectsARangeThatDeleteRemoves) {
  openStudio();
  focus("wave");
  const std::string cursor = "String(window.__studio.state.waveform.cursor)";
  const std::string selection = "JSON.stringify(window.__studio.state.waveform.selection)";
  key("Home");
  key("ctrl+Right");
  expectSoon(cursor, "4800");  // a tenth of the visible second
  key("shift+Right");
  key("shift+Right");
  key("shift+Right");
  expectSoon(selection, R"({"start":4800,"end":6240})");
  key("shift+Left");
  expectSoon(selection, R"({"start":4800,"end":5760})");
  ASSERT_NO_FATAL_FAILURE(pressUntilLength("Delete", "47040"));
  ASSERT_NO_FATAL_FAILURE(pressUntilLength("ctrl+z", "48000"));

  key("End");
  expectSoon(selection, "null");
  key("shift+ctrl+Left");
  expectSoon(selection, R"({"start":43200,"end":48000})");
  key("Home");
  key("ctrl+Right");
  key("shift+End");
  expectSoon(selection, R"({"start":4800,"end":48000})");
  // The moving end is now the take's end: Shift+Home takes it past the other.
  key("shift+Home");
  expectSoon(selection, R"({"start":0,"end":4800})");
  ASSERT_NO_FATAL_FAILURE(pressUntilLength("Delete", "43200"));
}

TEST_F(StudioKeys, CursorMarkerAndShortcutKeys) {
  openStudio();
  focus("wave");
  const std::string cursor = "String(window.__studio.state.waveform.cursor)";
  const std::string markers =
      "JSON.stringify(window.__studio.state.waveform.markers.map((m) => m.frame))";
  key("End");
  expectSoon(cursor, "48000");
  key("Home");
  expectSoon(cursor, "0");
  key("Right");
  key("Right");
  expectSoon(cursor, "960");  // two steps of 1/100 of the visible second
  key("m");
  expectSoon(markers, "[960]");
  key("Home");
  expectSoon(cursor, "0");
  key("period");
  expectSoon(cursor, "960");
  // Markers follow an edit before them and come back with its undo.
  select(0, 480);
  ASSERT_NO_FATAL_FAILURE(pressUntilLength("Delete", "47520"));
  expectSoon(markers, "[480]");
  ASSERT_NO_FATAL_FAILURE(pressUntilLength("ctrl+z", "48000"));
  expectSoon(markers, "[960]");

  key("F1");
  ASSERT_TRUE(runUntil(
      [this] { return eval("String(document.getElementById('shortcuts').hidden)") == "false"; },
      3s));
  EXPECT_NE(eval("document.getElementById('shortcut-list').textContent").find("Widerrufen"),
            std::string::npos);
  EXPECT_EQ(eval("document.activeElement.id"), "shortcuts-close");
  key("Escape");
  EXPECT_TRUE(runUntil(
      [this] { return eval("String(document.getElementById('shortcuts').hidden)") == "true"; },
      3s));
  EXPECT_EQ(eval("document.activeElement.id"), "wave") << "focus goes back where it was";
}

// R, Space and Ctrl+Z while a long edit runs: playing and recording start at
// once, the undo waits for the edit and then takes it back. "Arbeitet …" in the
// status line is what tells the user that work runs.
TEST_F(StudioKeys, SpaceAndRecordActAndUndoWaitsItsTurnWhileALongEditRuns) {
  allowFakeMicrophone();
  openStudio();
  ASSERT_NO_FATAL_FAILURE(addLongTake(240));
  runFor(500ms);
  ASSERT_TRUE(waitIdle());
  ASSERT_EQ(eval("String(window.__studio.history().entries.length)"), "0");
  // What the page showed, sampled whenever its main thread was free.
  eval(
      "window.__seen = [], setInterval(() => window.__seen.push({ t: performance.now(), working: "
      "document.querySelector('#work-status .work-busy').getClientRects().length > 0, waiting: "
      "document.getElementById('work-queued').textContent, playing: "
      "!!window.__studio.state.player, recorder: document.body.dataset.recorder || '' }), 5),"
      " 'ok'");
  // The limited loudness match runs in its worker and takes a while.
  eval(
      "document.getElementById('loudness-match').click(), "
      "document.getElementById('loudness-preset').value = 'podcast', "
      "document.getElementById('loudness-preset').dispatchEvent(new Event('change')), "
      "document.getElementById('loudness-apply').click(), 'ok'");
  focus("wave");
  ASSERT_TRUE(runUntil(
      [this] {
        return eval(
                   "String(document.querySelector('#work-status .work-busy').getClientRects()."
                   "length > 0)") == "true";
      },
      5s))
      << "no \"Arbeitet …\" shown";
  key("ctrl+z");
  key("space");
  key("r");
  ASSERT_TRUE(runUntil([this] { return recorderPhase() == "recording"; }, 30s)) << pageState();
  // The match ends, then the waiting undo takes it back.
  ASSERT_TRUE(runUntil(
      [this] {
        return eval(
                   "String(window.__studio.history().canRedo && "
                   "window.__studio.history().position === 0 && "
                   "window.__studio.history().redoLabel === 'Lautheit angleichen')") == "true";
      },
      60s))
      << pageState();
  const std::string seen = "String(window.__seen.some((s) => ";
  EXPECT_EQ(eval(seen + "s.working && s.waiting === '1 Befehl wartet'))"), "true")
      << "Ctrl+Z was not shown waiting";
  EXPECT_EQ(eval(seen + "s.working && s.playing))"), "true") << "Space waited for the edit";
  EXPECT_EQ(eval(seen + "s.working && s.recorder !== ''))"), "true") << "R waited for the edit";
  EXPECT_TRUE(runUntil(
      [this] {
        return eval("document.getElementById('work-status').getClientRects().length") == "0";
      },
      10s))
      << "the status line still shows work";
  const auto takes = eval("String(window.__studio.state.takes.length)");
  key("r");
  EXPECT_TRUE(
      runUntil([&] { return eval("String(window.__studio.state.takes.length)") != takes; }, 30s))
      << pageState();
}

// Reloading or closing the window while a take is being recorded asks first.
TEST_F(StudioKeys, ReloadAndClosingDuringARecordingAskFirst) {
  allowFakeMicrophone();
  openStudio();
  key("r");
  ASSERT_TRUE(runUntil([this] { return recorderPhase() == "recording"; }, 30s)) << pageState();
  const int loads = harness_->finishedLoads();
  const auto answer = [](int response) {
    GtkWindow* question = shownQuestion();
    if (!question) return std::string("no question");
    char* raw = nullptr;
    g_object_get(question, "text", &raw, nullptr);
    const GCharPtr text(raw);
    gtk_dialog_response(GTK_DIALOG(question), response);
    return std::string(text ? text.get() : "");
  };

  key("ctrl+r");
  ASSERT_TRUE(runUntil([] { return shownQuestion() != nullptr; }, 10s)) << "Ctrl+R asked nothing";
  EXPECT_EQ(answer(GTK_RESPONSE_REJECT), "Eine Aufnahme läuft.");
  runFor(1s);
  EXPECT_EQ(harness_->finishedLoads(), loads);
  EXPECT_EQ(recorderPhase(), "recording");

  // Closing while the page is busy: the engine's own close would give the
  // page 50 ms and then close without asking.
  eval(
      "setTimeout(() => { const end = performance.now() + 400; while (performance.now() < end); }),"
      " 'ok'");
  gtk_window_close(window_);
  ASSERT_TRUE(runUntil([] { return shownQuestion() != nullptr; }, 10s)) << "closing asked nothing";
  EXPECT_EQ(answer(GTK_RESPONSE_REJECT), "Eine Aufnahme läuft.");
  runFor(1s);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window_)));
  EXPECT_EQ(recorderPhase(), "recording");

  // "Verlassen" lets the reload go ahead.
  key("ctrl+r");
  ASSERT_TRUE(runUntil([] { return shownQuestion() != nullptr; }, 10s));
  answer(GTK_RESPONSE_ACCEPT);
  EXPECT_TRUE(runUntil([&] { return harness_->finishedLoads() > loads; }, 30s));
}

}  // namespace
}  // namespace sorvel::test
