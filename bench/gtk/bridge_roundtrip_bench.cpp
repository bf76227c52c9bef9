// Bridge round trip: 1,000 sequential messages posted by the app's page to
// "sorvel" ({cmd: "open"} without an address: full dispatch, no side effect),
// next to the same count to a bare engine handler that only replies true,
// in the same page and run. Run: tests/support/with-desktop.sh
// build/<dir>/bin/bridge_roundtrip_bench
#include <cstdio>
#include <string>
#include <vector>

#include "gtk/bench_support.hpp"
#include "support/app_harness.hpp"

using namespace std::chrono_literals;

namespace {

// Sequential posts: each waits for the previous reply, so the time between two
// arrivals in this process is one full round trip. The page's own clock is too
// coarse (whole milliseconds) to time single messages.
std::string postScript(const char* handler, int count) {
  return "const h = webkit.messageHandlers." + std::string(handler) + "; for (let i = 0; i < " +
         std::to_string(count) + "; ++i) await h.postMessage({cmd: 'open'}); return true;";
}

std::vector<double>* arrivals = nullptr;

gboolean recordArrival(GSignalInvocationHint*, guint, const GValue*, gpointer) {
  if (arrivals) {
    arrivals->push_back(std::chrono::duration<double, std::milli>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count());
  }
  return TRUE;
}

// Round trips (ms) of count sequential messages to one handler.
std::vector<double> measure(sorvel::test::AppHarness& app, const char* handler, int count) {
  std::vector<double> times;
  arrivals = &times;
  const auto posted = app.callAsync(postScript(handler, count), 300s);
  if (!posted.ok) std::fprintf(stderr, "page: %s\n", posted.error.c_str());
  arrivals = nullptr;
  std::vector<double> trips;
  for (std::size_t i = 1; i < times.size(); ++i) trips.push_back(times[i] - times[i - 1]);
  return trips;
}

}  // namespace

int main() {
  sorvel::test::AppHarness app(
      sorvel::test::HarnessOptions{.applicationId = "de.sorvel.Voiceover.Bench"});
  WebKitWebView* view = app.webView();

  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bare", nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::bare",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* body,
                                  WebKitScriptMessageReply* reply, gpointer) -> gboolean {
                     const auto yes = sorvel::GObjectPtr<JSCValue>::adopt(
                         jsc_value_new_boolean(jsc_value_get_context(body), TRUE));
                     webkit_script_message_reply_return_value(reply, yes.get());
                     return TRUE;
                   }),
                   nullptr);

  if (!app.waitForPageLoad(60s)) {
    std::fprintf(stderr, "page did not load\n");
    return 1;
  }
  const guint signal =
      g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER);
  g_signal_add_emission_hook(signal, 0, recordArrival, nullptr, nullptr);
  measure(app, "sorvel", 100);  // warm-up
  measure(app, "bare", 100);
  auto ours = measure(app, "sorvel", 1001);
  auto bare = measure(app, "bare", 1001);
  if (ours.size() != 1000 || bare.size() != 1000) {
    std::fprintf(stderr, "lost messages: %zu %zu\n", ours.size(), bare.size());
    return 1;
  }
  const auto a = sorvel::bench::spread(ours);
  const auto b = sorvel::bench::spread(bare);
  std::printf("bridge round trip, 1000 sequential messages (ms)\n");
  std::printf("  sorvel bridge: median %.3f  p99 %.3f\n", a.median, a.p99);
  std::printf("  bare handler:  median %.3f  p99 %.3f\n", b.median, b.p99);
  std::printf("  ratio: median %.2fx  p99 %.2fx  (target <= 1.1x)\n", a.median / b.median,
              a.p99 / b.p99);
  return 0;
}
