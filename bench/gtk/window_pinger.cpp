/*
 * Sends numbered pings to an X window and matches each answer to its send time by that number. A
 * worker thread does the sending and receiving on its own display connection, while the owner's
 * thread collects results through take(). The two share the pending and answered lists under one
 * mutex, and an atomic flag ends the worker before the connection is closed.
 */
#include "gtk/window_pinger.hpp"

#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace sorvel::bench {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct WindowPinger::State {
  unsigned long window = 0;
  Display* display = nullptr;
  Atom protocols = 0;
  Atom ping = 0;
  std::atomic<bool> stop = false;
  std::mutex mutex;
  std::map<long, Clock::time_point> pending;
  std::vector<double> answered;
  std::thread thread;

  // The number travels in the ping's timestamp slot, which the answer carries back unchanged.
  void send(long seq) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(ping);
    event.xclient.data.l[1] = seq;
    event.xclient.data.l[2] = static_cast<long>(window);
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
  }

  void run() {
    long seq = 1;
    auto next = Clock::now();
    while (!stop) {
      if (Clock::now() >= next) {
        {
          // Recorded before sending, so even an immediate answer finds its entry.
          const std::lock_guard lock(mutex);
          pending[seq] = Clock::now();
        }
        send(seq++);
        next += 20ms;
      }
      // Drained before poll(), which cannot see events Xlib has already read into its queue.
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != ClientMessage || static_cast<Atom>(event.xclient.data.l[0]) != ping)
          continue;
        const std::lock_guard lock(mutex);
        const auto found = pending.find(event.xclient.data.l[1]);
        // take() has already counted this ping and dropped it.
        if (found == pending.end()) continue;
        answered.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - found->second).count());
        pending.erase(found);
      }
      pollfd fd{ConnectionNumber(display), POLLIN, 0};
      // A late round gives a negative wait, clamped to 0; the cap of 20 ms also bounds how long a
      // stop request goes unnoticed.
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
      ::poll(&fd, 1, static_cast<int>(std::clamp<long>(wait.count(), 0, 20)));
    }
  }
};

WindowPinger::WindowPinger(unsigned long window) : state_(std::make_unique<State>()) {
  state_->window = window;
  state_->display = XOpenDisplay(nullptr);
  if (!state_->display) return;
  state_->protocols = XInternAtom(state_->display, "WM_PROTOCOLS", False);
  state_->ping = XInternAtom(state_->display, "_NET_WM_PING", False);
  // GTK answers by sending the ping back to the root window.
  XSelectInput(state_->display, DefaultRootWindow(state_->display), SubstructureNotifyMask);
  // Started last, once the display and atoms it reads are set.
  state_->thread = std::thread([s = state_.get()] { s->run(); });
}

// The join comes first because the worker uses the display until it returns.
WindowPinger::~WindowPinger() {
  state_->stop = true;
  if (state_->thread.joinable()) state_->thread.join();
  if (state_->display) XCloseDisplay(state_->display);
}

unsigned long x11WindowOf(GtkWindow* window) {
  return gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window)));
}

bool WindowPinger::ok() const { return state_->display != nullptr; }

// A ping unanswered for 70 ms is reported as 70 and forgotten, so no ping counts twice. Unanswered
// ones come first, so the result is not in time order.
std::vector<double> WindowPinger::take() {
  const std::lock_guard lock(state_->mutex);
  std::vector<double> out;
  const auto now = Clock::now();
  for (auto& [seq, sent] : state_->pending)
    out.push_back(std::chrono::duration<double, std::milli>(now - sent).count());
  state_->pending.clear();
  out.insert(out.end(), state_->answered.begin(), state_->answered.end());
  state_->answered.clear();
  return out;
}

}  // namespace sorvel::bench
