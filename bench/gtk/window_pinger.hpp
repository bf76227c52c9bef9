#pragma once

#include <chrono>
#include <memory>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace sorvel::bench {

// The X window behind a realized GTK window (kept here: X11's macros clash
// with the app's headers).
unsigned long x11WindowOf(GtkWindow* window);

// Pings an X window with _NET_WM_PING every 20 ms from an X connection and a
// thread of its own, and times each answer. GTK answers from its main loop,
// so the times show how long that loop was held up, seen from outside.
class WindowPinger {
 public:
  explicit WindowPinger(unsigned long window);
  ~WindowPinger();
  WindowPinger(const WindowPinger&) = delete;
  WindowPinger& operator=(const WindowPinger&) = delete;

  bool ok() const;
  // Latencies (ms) of the pings sent since the last call; a ping still
  // unanswered counts with the time it has waited so far.
  std::vector<double> take();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace sorvel::bench
