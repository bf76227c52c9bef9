// A 60-minute take worked as a user does, against the long-take targets: a
// 48 kHz stereo 16-bit WAV of speech-like noise chosen with "Datei importieren",
// then delete, cut, paste, silence, split, undo and redo by keys (xdotool on
// the real window; "Stille" has no key, so its button is clicked), playing,
// "Lautheit angleichen" to −10 LUFS under −1 dBTP (its limiter at work), the
// audiobook check and "Für Hörbuch vorbereiten", and saves by Ctrl+S.
// Figures, each with its reference from the same run:
//   key press (the moment xdotool is asked) to the next frame drawn after the
//     take's pieces changed, and until its loudness shows again;
//   the longest main-thread stall of a 10 ms timer in the page (the delay
//     beyond its period) during every step;
//   bytes the process tree wrote to storage per edit (/proc/<pid>/io);
//   the process tree's PSS growth during import and editing against the file;
//   import until listed against the engine's own read of the same bytes;
//   loudness shown after the import against ffmpeg's ebur128=peak=true;
//   the save from the key to the file on disk against write+fsync of as many
//     bytes, once after the edits and once after the preparation.
// SORVEL_BENCH_MINUTES sets the length (60 by default); SORVEL_BENCH_WEB_ROOT
// serves the page from another folder holding sorvel-voiceover/ (an older
// checkout's web/), to set two versions side by side with one build.
// Run: tests/support/with-desktop.sh build/<dir>/bin/long_take_bench
#include <glib.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gtk/bench_support.hpp"
#include "support/app_harness.hpp"
#include "support/main_loop_wait.hpp"
#include "support/run_process.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Borrowed pointer to the harness on main's stack. The helpers below dereference it without a
// check, so they may run only after main has set it and before the block holding the harness ends.
sorvel::test::AppHarness* app = nullptr;

// Runs `body` as the inside of an async function in the page and expects a number back.
// kPageHelpers therefore ends in `return 0`: an empty result tells main that the helpers were not
// installed.
std::optional<double> callNumber(const std::string& body, std::chrono::milliseconds timeout) {
  return sorvel::bench::callNumber(*app, body, timeout);
}

// The page's side: a 10 ms timer noting the longest stall since the last
// reset, and waits that report when a change was first drawn.
const char* kPageHelpers = R"JS(
  const base = new URL("js/", document.baseURI);
  const [studio, editor, loudness, persistence, events, view] = await Promise.all(
    ["ui/studio-state.js", "ui/editor.js", "ui/take-loudness.js", "ui/take-persistence.js",
     "ui/events.js", "ui/waveform.js"].map((m) => import(new URL(m, base))));
  const now = () => performance.timeOrigin + performance.now();
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const bench = (window.bench = { studio, editor, stall: 0, before: null });
  // Stalls over 50 ms since the last arm(), each with the user-timing marks
  // set within it (a copy of the page marked with performance.mark() shows
  // what ran there; SORVEL_BENCH_TRACE prints them).
  bench.stalls = [];
  let last = performance.now();
  setInterval(() => {
    const t = performance.now();
    bench.stall = Math.max(bench.stall, t - last - 10);
    if (t - last - 10 > 50) bench.stalls.push([last, t]);
    last = t;
  }, 10);
  bench.longTasks = [];
  if ((PerformanceObserver.supportedEntryTypes || []).includes("longtask")) {
    new PerformanceObserver((list) => bench.longTasks.push(...list.getEntries())).observe({ entryTypes: ["longtask"] });
  }
  bench.trace = () => bench.stalls.map(([a, b]) => {
    const all = performance.getEntriesByType("mark");
    const marks = all.filter((m) => m.startTime >= a - 1 && m.startTime <= b);
    const before = all.filter((m) => m.startTime < a - 1).at(-1);
    const at = (m) => `${m.name}@${Math.round(m.startTime - a)}`;
    const draws = bench.spent.filter(([, t]) => t >= a - 1 && t <= b).map(([n, t, d]) => `${n}@${Math.round(t - a)}+${Math.round(d)}`);
    return `${Math.round(b - a - 10)} ms at ${Math.round(a)} (epoch ${(performance.timeOrigin + a).toFixed(0)}): ${before ? `(after ${at(before)}) ` : ""}${[...marks.map(at), ...draws].join(" ")}`;
  }).join("\n");
  // Resolves, at an animation frame, once check() holds; its time in epoch ms.
  bench.when = async (check, ms) => {
    const end = Date.now() + ms;
    while (!check()) {
      if (Date.now() > end) throw new Error("timed out");
      await frame();
    }
    return now();
  };
  // Main-thread work of the page between a key and its frame, by kind:
  // [name, start (performance.now()), ms]. The waveform's painting (paint()
  // where drawing is deferred to a frame, else draw()) and the store's
  // synchronous share of a commit.
  bench.spent = [];
  const timed = (target, name, label) => {
    const inner = target[name];
    if (typeof inner !== "function") return;
    target[name] = function (...args) {
      const t = performance.now();
      try {
        return inner.apply(this, args);
      } finally {
        if (bench.before) bench.spent.push([label, t, performance.now() - t]);
      }
    };
  };
  const Waveform = view.Waveform.prototype;
  timed(Waveform, typeof Waveform.paint === "function" ? "paint" : "draw", "draw");
  timed(studio.state.store, "commitTake", "store");
  // When the page first heard of the key (not of its modifiers; for Ctrl+Z
  // the menu's accelerator, which takes it before the page sees a key), in epoch ms.
  const heard = () => {
    if (bench.before && bench.before.heard === null) bench.before.heard = now();
  };
  const modifiers = new Set(["Control", "Shift", "Alt", "Meta"]);
  // On the window, in the capture phase: before any of the studio's own listeners.
  window.addEventListener("keydown", (e) => modifiers.has(e.key) || heard(), true);
  window.addEventListener("click", heard, true);
  window.addEventListener("sorvel-menu", heard, true);
  // The reference: a key the studio does not use, which only toggles a class.
  document.addEventListener("keydown", (e) => {
    if (e.key !== "F9" || !bench.before) return;
    document.body.classList.toggle("bench-reference");
    bench.changedNow();
  });
  // The moment what a key changes was set: the take's piece list, the list
  // of takes (split and its undo) or the cursor, watched through accessors
  // for one step and put back afterwards.
  // A message posted then is answered once the task that made the change
  // (and whatever was queued before it) has ended.
  bench.changedNow = () => {
    const b = bench.before;
    if (!b || b.changedAt !== null) return;
    b.changedAt = now();
    const channel = new MessageChannel();
    channel.port1.onmessage = () => (b.taskEnd = now());
    channel.port2.postMessage(0);
  };
  const watch = (object, key) => {
    let value = object[key];
    Object.defineProperty(object, key, {
      configurable: true, enumerable: true, get: () => value,
      set: (v) => { value = v; bench.changedNow(); },
    });
    return () => {
      delete object[key];
      object[key] = value;
    };
  };
  let unwatch = [];
  bench.arm = (kind = "edit") => {
    bench.disarm();
    const take = studio.current();
    const takes = studio.state.takes;
    bench.before = { take, pieces: take.pieces, takes: takes.length, cursor: studio.state.waveform.cursor,
                     reference: document.body.classList.contains("bench-reference"), moves: kind === "cursor",
                     heard: null, changedAt: null, taskEnd: null, renderedAt: null };
    if (kind !== "work") {
      unwatch = [watch(take, "pieces"), watch(studio.state, "takes"), watch(studio.state.waveform, "cursor")];
      takes.splice = function (...args) { bench.changedNow(); return Array.prototype.splice.apply(this, args); };
      unwatch.push(() => delete takes.splice);
    }
    bench.stall = 0;
    bench.stalls = [];
    bench.spent = [];
    bench.longTasks = [];
    performance.clearMarks();
    if (kind === "work") return;
    // Every animation frame from now on looks for the change: the first frame
    // after it and the next are noted however late the bench asks for them.
    const b = bench.before;
    const tick = () => {
      if (bench.before !== b) return;
      if (b.frameAt === null) {
        if (changed()) {
          b.frameAt = now();
          // Answered after this frame's callbacks, style, layout and paint.
          const channel = new MessageChannel();
          channel.port1.onmessage = () => (b.renderedAt = now());
          channel.port2.postMessage(0);
        }
      } else if (b.shownAt === null) {
        b.shownAt = now();
        return;
      }
      requestAnimationFrame(tick);
    };
    b.frameAt = b.shownAt = null;
    requestAnimationFrame(tick);
  };
  bench.disarm = () => {
    for (const undo of unwatch) undo();
    unwatch = [];
  };
  const changed = () => bench.before.take.pieces !== bench.before.pieces ||
    studio.state.takes.length !== bench.before.takes ||
    document.body.classList.contains("bench-reference") !== bench.before.reference ||
    (bench.before.moves && studio.state.waveform.cursor !== bench.before.cursor);
  const measured = () => {
    const take = studio.current();
    return document.getElementById("take-loudness").dataset.state === "measured" &&
      loudness.cachedLoudness(take) !== null;
  };
  // Resolves once the frame that shows the change has been drawn.
  bench.drawn = async () => {
    const b = bench.before;
    await bench.when(() => b.shownAt !== null, 120000);
    return 0;
  };
  // After a key given at `keyAt` (epoch ms): ms to the frame after the change,
  // ms to the loudness shown, the longest stall meanwhile; the store settled.
  // Then the moments of the way (epoch ms): heard, changed, the first
  // animation frame after the change and the next; the painting and the
  // store's share before that next frame, and long tasks the engine reported.
  bench.settle = async (keyAt, kind) => {
    const b = bench.before;
    await bench.when(() => b.shownAt !== null, 120000);
    const changedAt = b.frameAt;
    const shown = b.shownAt;
    const loud = kind === "edit" ? await bench.when(measured, 120000) : shown;
    const stall = bench.stall;
    const origin = performance.timeOrigin;
    // From the key on: the setup's own paint (a selection set just before) is not the key's.
    const from = (b.heard ?? keyAt) - origin - 1;
    const before = (name) => bench.spent.filter(([n, t]) => n === name && t >= from && t + origin <= shown);
    const sum = (list) => list.reduce((a, [, , d]) => a + d, 0);
    const draws = before("draw");
    const store = before("store");
    const longTasks = bench.longTasks.filter((e) => e.startTime + origin <= shown).length;
    // User-timing measures (a copy of the page that sets them) before the frame.
    const measures = performance.getEntriesByType("measure")
      .filter((m) => m.startTime >= from && m.startTime + origin <= shown)
      .map((m) => `${m.name}@${Math.round(m.startTime - from)}+${m.duration.toFixed(1)}`);
    const draws2 = bench.spent.filter(([, t]) => t >= from && t + origin <= shown).map(([n, t, d]) => `${n}@${Math.round(t - from)}+${d.toFixed(1)}`);
    bench.lastMeasures = [...measures, ...draws2].join(" ");
    performance.clearMeasures();
    bench.disarm();
    await bench.when(() => !studio.state.busy, 600000);
    await persistence.releaseBlocks();
    await sleep(300);
    // Paints after the drawn frame until the step settled: a picture that took more than one.
    const later = bench.spent.filter(([n, t]) => n === "draw" && t + origin > shown).length;
    return [shown - keyAt, loud - keyAt, stall, shown - (b.heard ?? keyAt), b.heard ?? -1, b.changedAt ?? -1,
            changedAt, shown, draws.length, sum(draws), sum(store), longTasks, b.taskEnd ?? -1, b.renderedAt ?? -1, later].join(" ");
  };
  return 0;)JS";

// Wall-clock time in milliseconds with a fraction. The page builds its moments as
// performance.timeOrigin + performance.now(), which is on the same epoch scale, so a moment taken
// here can be subtracted from one taken there.
double epochMs() { return static_cast<double>(g_get_real_time()) / 1000.0; }

// Waits for the xdotool process to end, so by its return the key has been asked for but not
// necessarily handled. False means a non-zero exit status; edit() then gives the step up instead
// of waiting for a change that no key will cause.
bool xdotool(const std::string& keys) {
  const auto result = sorvel::test::runProcess({"xdotool", "key", "--clearmodifiers", keys}, 10s);
  if (result.exitStatus != 0)
    std::fprintf(stderr, "xdotool %s: %s\n", keys.c_str(), result.standardError.c_str());
  return result.exitStatus == 0;
}

// For short synchronous scripts. A failure is printed but not signalled: the caller gets whatever
// text the result holds. Scripts run only for their effect end in `, 'ok'`, which makes their
// value a plain string.
std::string eval(const std::string& script) {
  const auto r = app->evaluate(script, 20s);
  if (!r.ok) std::fprintf(stderr, "page: %s\n", r.error.c_str());
  return r.text;
}

// Reads the stalls gathered since the last arm(), which empties the list, so it has to be called
// before the next step is armed. The variable only has to exist; its value is not looked at.
void printTrace(const std::string& name) {
  if (!std::getenv("SORVEL_BENCH_TRACE")) return;
  const auto trace = eval("window.bench.trace()");
  if (!trace.empty())
    std::printf("stalls over 50 ms during %s:\n%s\n", name.c_str(), trace.c_str());
}

// Key presses as the shell sees them, for the part of a key's way before the
// page: when the X server made the event (its timestamp, on the monotonic
// clock as Xvfb keeps it) and when GTK handed it to the window, both in epoch ms.
struct KeySeen {
  double serverMs = -1, shellMs = -1;
};
// The first press of a non-modifier key since the last reset. edit() empties it just before asking
// for its key; keys pressed outside edit(), such as Ctrl+S or Space, may fill it too and are
// dropped by that reset.
std::optional<KeySeen> keySeen;

// A combination like ctrl+z arrives as a press of Control and then one of z, and the time wanted
// is that of z. The page's `modifiers` set makes the same distinction, so both sides time the same
// press.
bool isModifier(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R:
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R:
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
    case GDK_KEY_Meta_L:
    case GDK_KEY_Meta_R:
    case GDK_KEY_Super_L:
    case GDK_KEY_Super_R:
      return true;
    default:
      return false;
  }
}

// Only looks on: it returns FALSE on every path, so the event goes on to the menu's accelerators
// and the web view. Returning TRUE would swallow the very key being measured.
gboolean onWindowEvent(GtkEventControllerLegacy*, GdkEvent* event, gpointer) {
  if (gdk_event_get_event_type(event) != GDK_KEY_PRESS || keySeen ||
      isModifier(gdk_key_event_get_keyval(event)))
    return FALSE;
  // The event's time is on the monotonic clock, so its age is worked out there and taken off the
  // wall-clock time. With real time 1,000,500.0, monotonic time 7,250.4 and an event time of
  // 7,248, the event is 2.4 ms old and serverMs becomes 1,000,497.6. The two clocks are read one
  // right after the other so that the offset between them is not stretched.
  const double realMs = epochMs();
  const double monotonicMs = static_cast<double>(g_get_monotonic_time()) / 1000.0;
  keySeen =
      KeySeen{.serverMs = realMs - (monotonicMs - gdk_event_get_time(event)), .shellMs = realMs};
  return FALSE;
}

// Seen first of all the window's controllers: the menu's accelerators take
// Ctrl+Z before the web view.
void watchKeys(GtkWindow* window) {
  // The legacy controller hands over raw events of every type, hence the type test in the handler.
  // gtk_widget_add_controller takes ownership, so nothing is freed here. To be called once per
  // window, as each call adds another controller.
  GtkEventController* legacy = gtk_event_controller_legacy_new();
  gtk_event_controller_set_propagation_phase(legacy, GTK_PHASE_CAPTURE);
  g_signal_connect(legacy, "event", G_CALLBACK(onWindowEvent), nullptr);
  gtk_widget_add_controller(GTK_WIDGET(window), legacy);
}

// A key's way to the screen, in ms from asking xdotool for it: the X server's
// event, GTK's hand-over to the window, the page's keydown, the change set in
// the page, the first animation frame after it and the next (the frame that
// shows it drawn); the painting and the store's synchronous share before it.
struct Step {
  std::string name;
  // All four are filled from the page's answer. shownMs and loudnessMs count from the key,
  // inPageMs from the page's first word of it. For a "cursor" or "reference" step the page does
  // not wait for the loudness, and loudnessMs equals shownMs.
  double shownMs = -1, loudnessMs = -1, stallMs = -1, inPageMs = -1;
  // Moments relative to the key. They start as NaN and not as -1 because a real one can be
  // slightly negative; NaN also carries through every subtraction, and the table shows a dash for
  // it.
  double serverMs = std::nan(""), shellMs = std::nan(""), heardMs = std::nan(""),
         changedMs = std::nan(""), frameMs = std::nan("");
  // draws counts the waveform's paints from the key up to the drawn frame, laterDraws those
  // between that frame and the end of the step.
  int draws = 0, longTasks = 0, laterDraws = 0;
  double drawMs = 0, storeMs = 0, taskEndMs = std::nan(""), renderedMs = std::nan("");
  // Bytes written by the whole process tree from just before the key until the step has settled,
  // so the store's writes after the drawn frame count as well.
  long long written = -1;
  // From the key until the bench heard of the drawn frame.
  sorvel::bench::ThreadTimes cpu;
  // The page's main thread from the key to the drawn frame (2 ms samples).
  double mainToDrawnMs = std::nan(""), mainWaitToDrawnMs = std::nan("");
};

// One step: `setup` in the page (selection, cursor), then `keys` by xdotool,
// or `click` (a button id) when the edit has no key. `kind`: "edit" waits for
// the loudness too; "reference" and "cursor" only for their frame.
std::optional<Step> edit(const std::string& name, const std::string& setup, const std::string& keys,
                         const std::string& click = "", const std::string& kind = "edit") {
  // The setup's own paint lands before the key.
  const auto armed = app->callAsync(setup + "; window.bench.arm('" + kind +
                                        "'); document.getElementById('wave').focus();"
                                        " for (let i = 0; i < 2; i++) await new Promise((r) =>"
                                        " requestAnimationFrame(r)); return 0;",
                                    20s);
  if (!armed.ok) std::fprintf(stderr, "%s: %s\n", name.c_str(), armed.error.c_str());
  // The baselines are read after the setup has been painted and before keyAt is taken. The setup's
  // work up to here stays out of the differences, and the time spent reading the counters is not
  // charged to the key.
  const long long writtenBefore = sorvel::bench::treeWrittenBytes(getpid());
  // Has to come before the key is asked for: onWindowEvent keeps only the first press it sees, so
  // a leftover from an earlier key would hide this one.
  keySeen.reset();
  const auto cpuBefore = sorvel::bench::treeThreadTimes(getpid());
  // The page's main thread, noted every 2 ms: its share up to the drawn frame.
  sorvel::bench::ThreadClock mainClock(sorvel::bench::pageProcess(getpid()), 2ms);
  // The zero point of every figure in the step. Taken right before xdotool is started, so the
  // start of that process is part of the total; the "xdotool" column shows how much of it that is.
  const double keyAt = epochMs();
  if (click.empty()) {
    if (!xdotool(keys)) return std::nullopt;
  } else {
    // No X event is made on this path, so serverMs and shellMs stay NaN. The page notes the moment
    // through its capturing click listener instead.
    eval("document.getElementById('" + click + "').click(), 'ok'");
  }
  // A separate call before settle(), which goes on to the loudness and the store. Returning here
  // first lets the CPU snapshot and the sample series below end close to the drawn frame.
  const auto drawn = app->callAsync("return await window.bench.drawn();", 120s);
  const auto cpu = sorvel::bench::treeThreadTimes(getpid()) - cpuBefore;
  const auto mainSamples = mainClock.stop();
  if (!drawn.ok) std::fprintf(stderr, "%s: %s\n", name.c_str(), drawn.error.c_str());
  // keyAt goes to the page with three decimals because the page does the subtraction for the shown
  // and loudness figures itself. `kind` is put between quotes unescaped, so it has to stay a plain
  // word.
  char js[96];
  std::snprintf(js, sizeof js, "%.3f, \"%s\"", keyAt, kind.c_str());
  // The page waits up to 120 s for the frame, 120 s for the loudness and 600 s for the studio to
  // be idle, 840 s together. The 900 s here lie above that, so a wait that runs out is reported
  // with the page's own error.
  const auto r = app->callAsync(std::string("return await window.bench.settle(") + js + ");", 900s);
  if (!r.ok) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), r.error.c_str());
    return std::nullopt;
  }
  Step step{.name = name, .cpu = cpu};
  // These are absolute epoch times. The page sends -1 for a moment that never came, which since()
  // below turns into NaN.
  double heard = -1, changed = -1, frame = -1, shown = -1, taskEnd = -1, rendered = -1;
  // The 15 fields are matched by position with the array that settle() returns: eight numbers with
  // fractions, a count, two sums, a count, two moments and a last count. A field added or moved on
  // one side must be changed on the other in the same place, or the later figures shift without an
  // error.
  std::sscanf(r.text.c_str(), "%lf %lf %lf %lf %lf %lf %lf %lf %d %lf %lf %d %lf %lf %d",
              &step.shownMs, &step.loudnessMs, &step.stallMs, &step.inPageMs, &heard, &changed,
              &frame, &shown, &step.draws, &step.drawMs, &step.storeMs, &step.longTasks, &taskEnd,
              &rendered, &step.laterDraws);
  // Missing moments are NaN: a present one may lie a little before the key,
  // as the two processes' clocks agree to about 1 ms.
  const auto since = [&](double at) { return at < 0 ? std::nan("") : at - keyAt; };
  // From here the moments are relative: a keydown heard at epoch 1,000,012.0 after a key at
  // 1,000,000.0 becomes 12.0.
  step.heardMs = since(heard);
  step.changedMs = since(changed);
  step.frameMs = since(frame);
  step.taskEndMs = since(taskEnd);
  step.renderedMs = since(rendered);
  // Only a step that pressed a key uses this. After a button click a press seen by the window
  // would belong to something else.
  if (keySeen && click.empty()) {
    step.serverMs = since(keySeen->serverMs);
    step.shellMs = since(keySeen->shellMs);
  }
  // Read after settle(), which has waited for the studio to be idle, for releaseBlocks() and for
  // another 300 ms, so that storage work following the edit is counted with it.
  step.written = sorvel::bench::treeWrittenBytes(getpid()) - writtenBefore;
  // The main thread from the last sample before the key to the last one
  // before the drawn frame.
  const sorvel::bench::ThreadClock::Sample* from = nullptr;
  const sorvel::bench::ThreadClock::Sample* to = nullptr;
  // Relies on samples in ascending time. With the key at 1000, the frame 47 ms later and samples
  // at 999, 1001 and so on to 1049, `from` ends at 999 and `to` at 1047. If no sample is as early
  // as the key, the first one serves as `from`.
  for (const auto& sample : mainSamples) {
    if (sample.epochMs <= keyAt || !from) from = &sample;
    if (sample.epochMs <= keyAt + step.shownMs) to = &sample;
  }
  // `to` stays null when every sample lies after the drawn frame; the two figures then remain NaN.
  // The run and wait values are running totals, so the difference of two samples gives the share
  // between them.
  if (from && to && to >= from) {
    step.mainToDrawnMs = to->runMs - from->runMs;
    step.mainWaitToDrawnMs = to->waitMs - from->waitMs;
  }
  if (std::getenv("SORVEL_BENCH_TRACE")) {
    const auto measures = eval("window.bench.lastMeasures");
    if (!measures.empty())
      std::printf("before the frame of %s: %s\n", name.c_str(), measures.c_str());
  }
  printTrace(name);
  return step;
}

// A longer piece of work started in the page by `start` and done once `done`
// holds there: seconds, longest stall, bytes written.
struct Work {
  // seconds runs until the work is done and the studio is no longer busy, while stallMs is read at
  // the moment `done` first holds. Both ends are seen at animation frames, so seconds is no finer
  // than a frame.
  double seconds = -1, stallMs = -1;
  long long written = -1;
};
// `start` and `done` are pasted into one async function body, so `start` may await and may be
// empty. It must not declare `bench`, `t0` or `stall` again, since a second const of the same name
// keeps the whole script from running. arm() reads the current take's pieces, so a take has to be
// there already.
std::optional<Work> work(const std::string& name, const std::string& start, const std::string& done,
                         std::chrono::milliseconds timeout) {
  // The call below gets a minute more than the page's own wait for `done`, so when that wait runs
  // out the page's error comes back, not just the end of the call.
  const long long writtenBefore = sorvel::bench::treeWrittenBytes(getpid());
  const auto r = app->callAsync(
      "const bench = window.bench; bench.arm('work'); const t0 = performance.now();\n" + start +
          ";\nawait bench.when(() => " + done + ", " + std::to_string(timeout.count()) +
          ");\nconst stall = bench.stall;\nawait bench.when(() => !bench.studio.state.busy, "
          "600000);\nreturn `${(performance.now() - t0) / 1000} ${stall}`;",
      timeout + 60s);
  if (!r.ok) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), r.error.c_str());
    return std::nullopt;
  }
  Work w;
  std::sscanf(r.text.c_str(), "%lf %lf", &w.seconds, &w.stallMs);
  w.written = sorvel::bench::treeWrittenBytes(getpid()) - writtenBefore;
  printTrace(name);
  return w;
}

// Ctrl+S, from the key to the file on disk, against write+fsync of as many
// bytes into the same folder; prints the figures.
bool saveByKey(const char* what) {
  // The path is emptied first because a non-empty text is what marks the save as finished; the
  // text of an earlier save would end the wait at once. The focus goes to the waveform so that the
  // key arrives there.
  eval(
      "document.getElementById('saved-path').textContent = ''; "
      "document.getElementById('wave').focus(), 'ok'");
  const double saveAt = epochMs();
  xdotool("ctrl+s");
  // The empty `start` is right: the key has already been sent, and this only waits for the path to
  // appear and the studio to be idle.
  const auto save =
      work("save", "", "document.getElementById('saved-path').textContent !== ''", 1800s);
  // Taken on this side's clock from before the key. save->seconds would leave out the way of the
  // key, as it starts only when the page runs the waiting script.
  const double saveSeconds = (epochMs() - saveAt) / 1000;
  const std::string path = eval("document.getElementById('saved-path').textContent");
  std::error_code error;
  // The error_code form reports a missing or unreadable file instead of throwing. On an error
  // `bytes` holds no size, so `error` is tested before it is used.
  const auto bytes = fs::file_size(path, error);
  if (!save || error) {
    std::fprintf(stderr, "save of %s did not finish\n", what);
    return false;
  }
  // Written into the same folder, so that both figures come from the same file system, and with
  // the size of the file just saved.
  const double reference = sorvel::bench::writeFsyncSeconds(
      fs::path(path).parent_path() / "bench-write-fsync.bin", bytes);
  // The ratio is reference over save, so higher is better: 2 s for write+fsync and 3 s for the
  // save give 0.67x, and the target of 0.5x allows a save twice as long as the reference.
  std::printf(
      "save of %s (Ctrl+S to the file on disk): %.2f s for %.0f MB; write+fsync %.2f s: "
      "%.2fx (target >= 0.5x); longest stall %.0f ms\n",
      what, saveSeconds, bytes / 1e6, reference, reference / saveSeconds, save->stallMs);
  std::fflush(stdout);
  fs::remove(path);
  return true;
}

// Keys reach the window through a window manager, as on a desktop.
std::optional<GPid> startWindowManager() {
  // g_spawn_async takes a char** but does not change the strings, which is why the const_cast is
  // sound. Without G_SPAWN_DO_NOT_REAP_CHILD GLib sees to the reaping, so main can end the process
  // with a signal and no waitpid.
  const char* argv[] = {"openbox", "--sm-disable", nullptr};
  GPid pid = 0;
  if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                              G_SPAWN_STDERR_TO_DEV_NULL),
                     nullptr, nullptr, &pid, nullptr)) {
    return std::nullopt;
  }
  // There is no sign of readiness to wait for, so the window manager gets a second before the
  // studio's window is opened.
  sorvel::test::runFor(1s);
  return pid;
}

// Chooses window.benchFile by script: a DataTransfer supplies the file list, and since assigning
// `files` fires no event, "change" is sent by hand. "Listed" is recognised by a toast ending in
// "importiert.", so a change to that text makes the wait run out. when() gives epoch times while
// t0 is page time, hence the origin in the result: listed 1,007,500 with origin 1,000,000 and t0
// 5,000 is 2,500 ms. The loudness text comes last because it may contain spaces.
const char* kImport = R"JS(
  const $ = (id) => document.getElementById(id);
  const imported = () => [...document.querySelectorAll(".toast p")].some((p) => p.textContent.endsWith("importiert."));
  const list = new DataTransfer();
  list.items.add(window.benchFile);
  window.bench.stall = 0;
  window.bench.stalls = [];
  performance.clearMarks();
  const t0 = performance.now();
  $("file-input").files = list.files;
  $("file-input").dispatchEvent(new Event("change"));
  const listed = await window.bench.when(imported, 1800000);
  const measured = await window.bench.when(() => $("take-loudness")?.dataset.state === "measured", 1800000);
  const origin = performance.timeOrigin;
  return `${listed - origin - t0} ${measured - origin - t0} ${window.bench.stall} ${$("loudness-integrated").textContent}`;)JS";

}  // namespace

int main() {
  const auto wm = startWindowManager();
  if (!wm) std::fprintf(stderr, "no window manager: keys may not reach the window\n");
  int status = 1;
  {
    sorvel::test::HarnessOptions options{.applicationId = "de.sorvel.Voiceover.Bench"};
    // A variable that is set but empty counts as not set, and the default folder is served.
    if (const char* root = std::getenv("SORVEL_BENCH_WEB_ROOT"); root && *root)
      options.webRoot = root;
    sorvel::test::AppHarness harness(options);
    app = &harness;
    // The order matters: the helpers import the studio's modules and wrap methods of its waveform
    // and store, so the studio has to be up. They are installed once per page; a second run would
    // wrap the wrapped methods again and start a second stall timer.
    if (!sorvel::bench::studioReady(harness) || !callNumber(kPageHelpers, 30s)) {
      std::fprintf(stderr, "studio did not load\n");
      return 1;
    }
    watchKeys(harness.window());
    const int minutes = sorvel::bench::benchMinutes();
    const auto wav = sorvel::bench::makeBenchWav(harness, minutes);
    if (!wav) {
      std::fprintf(stderr, "could not build the file\n");
      return 1;
    }

    // Measured with the page loaded and the test file built, so neither counts as growth. The
    // sampler started below runs through the import and all the edits until its stop() after the
    // last step.
    const long idleKb = sorvel::bench::treePssKb(getpid());
    const long long writtenBeforeImport = sorvel::bench::treeWrittenBytes(getpid());
    sorvel::bench::PeakPss sampler;
    const auto imported = harness.callAsync(kImport, 1800s);
    double importMs = 0, loudnessMs = 0, importStall = 0;
    char shown[64] = {};
    // Three fields are enough: an empty loudness text ends the scan after the numbers and leaves
    // `shown` as the empty string it was set to. %63 leaves room for the terminating zero in the
    // 64 bytes.
    if (!imported.ok || std::sscanf(imported.text.c_str(), "%lf %lf %lf %63[^\n]", &importMs,
                                    &loudnessMs, &importStall, shown) < 3) {
      std::fprintf(stderr, "import did not finish: %s\n", imported.error.c_str());
      return 1;
    }
    const long long importWritten = sorvel::bench::treeWrittenBytes(getpid()) - writtenBeforeImport;
    std::printf("%d min 48 kHz stereo 16-bit WAV, %.0f MB, chosen as a file\n", minutes,
                wav->bytes / 1e6);
    std::printf(
        "import until listed: %.2f s; engine's read of the same bytes %.2f s: %.2fx "
        "(target <= 2x); %.0f MB written\n",
        importMs / 1000, wav->readMs.value_or(-1) / 1000, importMs / wav->readMs.value_or(1),
        importWritten / 1e6);
    // Without a time from ffmpeg the divisor 1 only keeps the division defined; the ratio printed
    // beside "(failed)" is then just the seconds themselves.
    std::printf(
        "loudness shown (%s) %.2f s after choosing; ffmpeg ebur128=peak=true %.2f s%s: "
        "%.2fx (target <= 1x)\n",
        shown, loudnessMs / 1000, wav->ebur128Seconds.value_or(-1),
        wav->ebur128Seconds ? "" : " (failed)",
        loudnessMs / 1000 / wav->ebur128Seconds.value_or(1));
    std::printf("longest stall during the import: %.0f ms (target <= 50 ms)\n", importStall);
    printTrace("the import");
    std::fflush(stdout);

    // The edits, by keys on the waveform (a few seconds for the page to settle first).
    sorvel::test::runFor(3s);
    // Turns seconds into a sample position at 48 kHz, as text to be put into a script: 10 becomes
    // "480000". The cast drops any fraction, so the page gets a whole number.
    const auto s = [](double seconds) {
      return std::to_string(static_cast<long>(seconds * 48000));
    };
    const auto selection = [&](double a, double b) {
      return "window.bench.studio.state.waveform.setSelection({ start: " + s(a) + ", end: " + s(b) +
             " })";
    };
    const auto cursor = [&](double a) {
      return "window.bench.studio.state.waveform.setCursor(" + s(a) + ")";
    };
    // The middle of the take in seconds: 60 minutes give 1800. The positions below are fractions
    // of it, so they move with the length: the delete lies at 600 s, the cut at 900 s, the split
    // at 2700 s. Only the silence has a fixed place, 10 to 20 s, which the take must be long
    // enough to hold.
    const double mid = minutes * 30.0;
    std::vector<Step> steps;
    // Turns false when a step or a reference gives no result. The run goes on so that the other
    // figures are still printed, but the exit status will be 1.
    bool all = true;
    const auto add = [&](std::optional<Step> step) {
      if (step)
        steps.push_back(*step);
      else
        all = false;
    };
    // Each edit beside a key the studio does not use (F9, which only toggles a
    // class): the same way from xdotool to a drawn frame, with next to no work.
    std::vector<Step> references;
    const auto edited = [&](const std::string& name, const std::string& setup,
                            const std::string& keys, const std::string& click = "") {
      // The setup "0" is a script without effect. References are collected in the order of the
      // edits, one before each, and the tables further down rely on that order when they pair
      // them.
      if (auto reference = edit("reference (F9)", "0", "F9", "", "reference"))
        references.push_back(*reference);
      else
        all = false;
      add(edit(name, setup, keys, click));
    };
    // The kind "cursor" is what makes the page accept a moved cursor as the change to wait for;
    // with another kind a step that only moves it would wait until its time ran out.
    const auto moved = [&](const std::string& name, const std::string& setup,
                           const std::string& keys) { add(edit(name, setup, keys, "", "cursor")); };
    // The steps build on one another and cannot be reordered freely. The paste needs what the cut
    // took, and the first undo takes back the split because that was the last edit, the second the
    // silence, which the redo then brings back. The cursor is moved once before the first edit and
    // once after them all, to compare the untouched take with the edited one.
    moved("cursor (→)", cursor(mid / 4), "Right");
    edited("delete", selection(mid / 3, mid / 3 + 1), "Delete");
    edited("cut", selection(mid / 2, mid / 2 + 2), "ctrl+x");
    edited("paste", cursor(mid), "ctrl+v");
    edited("silence", selection(10, 20), "", "silence");
    edited("split", cursor(mid * 1.5), "s");
    edited("undo (split)", "0", "ctrl+z");
    edited("undo (silence)", "0", "ctrl+z");
    edited("redo (silence)", "0", "ctrl+shift+z");
    moved("cursor (→)", cursor(mid / 4), "Right");
    // Stopped before the first save, so the peak covers the import and the edits alone.
    const long peakKb = sampler.stop();

    std::printf("%-16s %10s %10s %12s %10s %12s\n", "edit", "shown ms", "in page", "loudness ms",
                "stall ms", "written kB");
    for (const auto& step : steps) {
      std::printf("%-16s %10.1f %10.1f %12.1f %10.1f %12.1f\n", step.name.c_str(), step.shownMs,
                  step.inPageMs, step.loudnessMs, step.stallMs, step.written / 1e3);
    }
    std::printf(
        "shown: from asking xdotool for the key; in page: from the page's first word of it.\n"
        "targets: shown <= 100 ms, loudness <= 1000 ms, stall <= 50 ms, written <= 1000 kB\n");
    // The way of each key in parts (ms), the reference taken just before it.
    const auto part = [](double from, double to) {
      // The time between two moments as text: from 12.4 to 15.0 gives "2.6". A dash stands for a
      // part whose start or end is not known, as with the X server's share of a clicked button.
      char text[16] = "–";
      if (!std::isnan(from) && !std::isnan(to)) std::snprintf(text, sizeof text, "%.1f", to - from);
      return std::string(text);
    };
    // Not every column adds to the total. "task" and "->rAF" both start at the change, "render"
    // and "->drawn" both at the first frame. xdotool, X->GTK, ->page, work, ->rAF and ->drawn
    // follow end to end and add up to the total when each moment is known. For a click, which has
    // no GTK moment, ->page is counted from zero.
    const auto printWay = [&](const Step& step, const char* ratio) {
      std::printf(
          "%-16s %7.1f %7s %7s %7s %7s %7s %7s %7s %7s %3d/%5.1f %5d %6.1f %4d %8s\n",
          step.name.c_str(), step.shownMs, part(0, step.serverMs).c_str(),
          part(step.serverMs, step.shellMs).c_str(),
          part(std::isnan(step.shellMs) ? 0 : step.shellMs, step.heardMs).c_str(),
          part(step.heardMs, step.changedMs).c_str(), part(step.changedMs, step.taskEndMs).c_str(),
          part(step.changedMs, step.frameMs).c_str(), part(step.frameMs, step.renderedMs).c_str(),
          part(step.frameMs, step.shownMs).c_str(), step.draws, step.drawMs, step.laterDraws,
          step.storeMs, step.longTasks, ratio);
    };
    std::printf(
        "\nthe way of a key (ms): xdotool -> X server event -> GTK hands it to the window -> page "
        "keydown -> change set -> next animation frame -> the frame after (drawn)\n"
        "%-16s %7s %7s %7s %7s %7s %7s %7s %7s %7s %9s %5s %6s %4s %8s\n",
        "step", "total", "xdotool", "X->GTK", "->page", "work", "task", "->rAF", "render",
        "->drawn", "paint n/ms", "later", "store", "long", "x ref");
    std::size_t referenceAt = 0;
    for (const auto& step : steps) {
      // rfind with position 0 tests whether the name begins with "cursor". The name thus decides
      // whether a step has a reference: one added through moved() must begin with that word and
      // one added through edited() must not, or the pairs slip.
      const bool isEdit = step.name.rfind("cursor", 0) != 0;
      if (isEdit && referenceAt < references.size()) {
        const auto& reference = references[referenceAt++];
        printWay(reference, "");
        char ratio[16];
        // An edit shown after 84 ms whose reference took 42 ms gives 2.00x: twice the time of a
        // key that does next to nothing.
        std::snprintf(ratio, sizeof ratio, "%.2fx", step.shownMs / reference.shownMs);
        printWay(step, ratio);
      } else {
        printWay(step, "");
      }
    }
    std::printf(
        "x ref: the edit's total against the reference (F9) just before it; task: from the change "
        "to the end of the task that made it; render: the frame's callbacks, style, layout and "
        "paint; the two processes' clocks agree to about 1 ms; "
        "paint: the waveform's "
        "drawing from the key to the frame, later: its paints after that frame until the step "
        "settled (0 where one paint gave the final picture), store: the commit's synchronous "
        "share; long: the engine's "
        "long-task entries (none where it has no such entries)\n");
    // The same steps by CPU: what ran, and how long the page waited for a CPU.
    std::printf(
        "\nCPU of the way of a key (ms): the page's main thread from the key to the drawn frame; "
        "the rest until the bench heard of that frame\n"
        "%-16s %7s %9s %9s %9s %9s %11s %9s %8s\n",
        "step", "total", "page main", "its wait", "main+", "wait+", "page other", "storage",
        "shell");
    // Two spans stand in one row: mainToDrawnMs comes from the samples and ends at the drawn
    // frame, while the figures in `c` run until drawn() had returned to this process, which is a
    // little later.
    const auto printCpu = [](const Step& step) {
      const auto& c = step.cpu;
      std::printf("%-16s %7.1f %9.1f %9.1f %9.1f %9.1f %11.1f %9.1f %8.1f", step.name.c_str(),
                  step.shownMs, step.mainToDrawnMs, step.mainWaitToDrawnMs, c.pageMainMs,
                  c.pageMainWaitMs, c.pageOtherMs, c.storageMs, c.shellMs);
      // With SORVEL_BENCH_TRACE: the other threads that ran over 1 ms, by name.
      if (std::getenv("SORVEL_BENCH_TRACE")) {
        for (const auto& [thread, ms] : c.pageOtherByThread)
          if (ms >= 1) std::printf("  %s %.1f", thread.c_str(), ms);
      }
      std::printf("\n");
    };
    // The references are walked a second time from the start, in the same order as in the table
    // above.
    referenceAt = 0;
    for (const auto& step : steps) {
      if (step.name.rfind("cursor", 0) != 0 && referenceAt < references.size())
        printCpu(references[referenceAt++]);
      printCpu(step);
    }
    std::printf(
        "page main: the web process's main thread (the page's scripts, style, layout, paint) "
        "from the key to the drawn frame, in 2 ms samples; its wait: its time ready to run but "
        "without a CPU meanwhile; main+, wait+: the same until the bench heard of the frame (the "
        "work the page does after its frame, such as measuring the loudness, begins there); page "
        "other: the web process's other threads (compositing, the engine's collectors and "
        "compilers); storage: the network process (the page's storage); shell: the window's "
        "process (the key, the frame on the screen, the bench itself); threads that ended "
        "meanwhile are not counted\n");
    // PSS is in units of 1024 bytes and the file in bytes, hence the factor. A 60-minute file has
    // 3600 × 48,000 × 4 = 691,200,000 bytes of samples, so a growth of 675,000 kB comes to 1.00x.
    std::printf(
        "process tree PSS during import and edits: before %.0f MB, peak %.0f MB, growth %.2fx "
        "the file (target <= 1.5x)\n  by process at the peak (MB):",
        idleKb / 1024.0, peakKb / 1024.0, (peakKb - idleKb) * 1024.0 / wav->bytes);
    for (const auto& [program, kb] : sampler.peakByProgram())
      std::printf("  %s %.0f", program.c_str(), kb / 1024.0);
    std::printf("\n");
    std::fflush(stdout);

    // A failed save does not end the run; it is kept for the exit status at the end.
    const bool savedEdited = saveByKey("the edited take");

    // Playing for three seconds by Space.
    eval("document.getElementById('wave').focus(), 'ok'");
    xdotool("space");
    // The waiting is done by `start`: up to 10 s until a player exists, then the three seconds.
    // `done` is simply true, so the stall is read as soon as those are over.
    const auto played = work("play",
                             "await bench.when(() => bench.studio.state.player, 10000); "
                             "await new Promise((r) => setTimeout(r, 3000))",
                             "true", 20s);
    // The key is pressed again, and half a second allowed, so that playing does not run into the
    // figures of the loudness match.
    xdotool("space");
    sorvel::test::runFor(500ms);
    if (played) std::printf("playing 3 s: longest stall %.0f ms\n", played->stallMs);

    // A new sampler with a baseline of its own: the growth printed for the match and the
    // preparation is counted from the state after the edits and the save, not from the empty
    // studio.
    sorvel::bench::PeakPss later;
    const long laterIdleKb = sorvel::bench::treePssKb(getpid());
    // The piece list is noted before the click. Done means that the list has been replaced and the
    // progress is hidden; a hidden progress alone could also be the state before the work began.
    // Assigning a value to the preset fires no event, so "change" is sent by hand, and the target
    // and peak are filled in after it.
    const auto match = work(
        "match",
        "const $ = (id) => document.getElementById(id); const take = bench.studio.current();"
        " const pieces = take.pieces; if ($('loudness-panel').hidden) $('loudness-match').click();"
        " $('loudness-preset').value = 'custom'; $('loudness-preset').dispatchEvent(new "
        "Event('change')); $('loudness-target').value = '-10'; $('loudness-peak').value = '-1';"
        " $('loudness-apply').click(); window.benchDone = () => take.pieces !== pieces &&"
        " $('match-progress').hidden",
        "window.benchDone()", 1800s);
    if (match) {
      std::printf(
          "Lautheit angleichen (−10 LUFS, −1 dBTP): %.1f s, longest stall %.0f ms, %.0f MB "
          "written; %s\n",
          match->seconds, match->stallMs, match->written / 1e6,
          eval("document.getElementById('loudness-integrated').textContent + ' ' + "
               "document.getElementById('loudness-truepeak').textContent")
              .c_str());
    }
    // Finished means nine result lines and a summary that no longer begins with "Wird". Both are
    // tied to the page: if the number of lines or that wording changes, this waits until its 1800
    // s are over and the run counts as failed.
    const auto check = work("check",
                            "const $ = (id) => document.getElementById(id);"
                            " if ($('audiobook-panel').hidden) $('audiobook-check').click()",
                            "document.getElementById('audiobook-lines').children.length === 9 && "
                            "!document.getElementById('audiobook-summary').textContent."
                            "startsWith('Wird')",
                            1800s);
    if (check)
      std::printf("Hörbuch-Prüfung (measuring): %.1f s, longest stall %.0f ms\n", check->seconds,
                  check->stallMs);
    // Waits in the same way as the match: the take must have a new piece list and the progress
    // must be gone. The list is noted anew here, since the match has already replaced the earlier
    // one.
    const auto prepare = work(
        "prepare",
        "const $ = (id) => document.getElementById(id); const take = bench.studio.current();"
        " const pieces = take.pieces; $('audiobook-prepare').click(); window.benchDone = () => "
        "take.pieces !== pieces && $('audiobook-progress').hidden",
        "window.benchDone()", 1800s);
    if (prepare) {
      std::printf("Für Hörbuch vorbereiten: %.1f s, longest stall %.0f ms, %.0f MB written; %s\n",
                  prepare->seconds, prepare->stallMs, prepare->written / 1e6,
                  eval("document.getElementById('audiobook-summary').textContent").c_str());
    }
    // stop() is called while the line is put together, and the split by program is read after it.
    // This is printed even when the match or the preparation failed.
    std::printf(
        "process tree PSS during match and preparation: peak growth %.0f MB\n  by process "
        "at the peak (MB):",
        (later.stop() - laterIdleKb) / 1024.0);
    for (const auto& [program, kb] : later.peakByProgram())
      std::printf("  %s %.0f", program.c_str(), kb / 1024.0);
    std::printf("\n");
    std::fflush(stdout);

    const bool savedPrepared = saveByKey("the prepared take");
    // 0 means that every step, save and longer piece of work gave a result. Missed targets do not
    // count: they are printed beside the figures and left to the reader.
    status = all && savedEdited && savedPrepared && match && check && prepare && played ? 0 : 1;
  }
  // Comes after the block, so the harness and its window are gone before the window manager is
  // ended.
  if (wm) {
    ::kill(*wm, SIGTERM);
    g_spawn_close_pid(*wm);
  }
  return status;
}
