#include "support/xdnd_source.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace sorvel::test {
namespace {

constexpr long kVersion = 5;

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};

class Source {
 public:
  Source(Display* d, Window target, const std::string& type, std::string data,
         const std::function<void()>& iterate)
      : d_(d), target_(target), data_(std::move(data)), iterate_(iterate) {
    window_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), -100, -100, 1, 1, 0, 0, 0);
    type_ = atom(type.c_str());
    targets_ = atom("TARGETS");
    selection_ = atom("XdndSelection");
    copy_ = atom("XdndActionCopy");
    XSetSelectionOwner(d_, selection_, window_, CurrentTime);
  }
  ~Source() { XDestroyWindow(d_, window_); }

  XdndDrop drop(int x, int y, double timeoutSeconds) {
    XdndDrop result;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(timeoutSeconds));
    long version = targetVersion();
    if (version < 3) {
      result.error = "the window takes no drops (XdndAware missing)";
      return result;
    }
    version = std::min(version, kVersion);
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(d_, target_, DefaultRootWindow(d_), x, y, &rootX, &rootY, &child);

    send("XdndEnter", {long(window_), version << 24, long(type_), 0, 0});
    // A person's drag keeps moving until the target takes it: the toolkit and
    // the page decide only after reading what is dragged, a moment after enter.
    const auto settleBy =
        std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(3));
    for (int step = 0;; ++step) {
      status_ = 0;
      send("XdndPosition", {long(window_), 0, (long(rootX + step % 2) << 16) | long(rootY),
                            CurrentTime, long(copy_)});
      if (!pumpUntil([this] { return status_ != 0; }, deadline)) {
        result.error = "no status for a position";
        send("XdndLeave", {long(window_), 0, 0, 0, 0});
        return result;
      }
      result.entered = true;
      if (status_ == 1 || std::chrono::steady_clock::now() > settleBy) break;
      pumpUntil([] { return false; },
                std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
    }
    result.accepted = status_ == 1;
    if (!result.accepted) {
      // A refused drop ends with a leave, as a real source does.
      send("XdndLeave", {long(window_), 0, 0, 0, 0});
      XFlush(d_);
      pumpUntil([] { return false; },
                std::chrono::steady_clock::now() + std::chrono::milliseconds(300));
      result.dataRead = dataRead_;
      return result;
    }
    send("XdndDrop", {long(window_), 0, CurrentTime, 0, 0});
    result.finished = pumpUntil([this] { return finished_; }, deadline);
    if (!result.finished) result.error = "the target did not finish the drop";
    result.dataRead = dataRead_;
    return result;
  }

 private:
  Atom atom(const char* name) { return XInternAtom(d_, name, False); }

  long targetVersion() {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* value = nullptr;
    long version = 0;
    if (XGetWindowProperty(d_, target_, atom("XdndAware"), 0, 1, False, XA_ATOM, &type, &format,
                           &count, &after, &value) == Success &&
        value && count == 1 && format == 32) {
      version = long(*reinterpret_cast<Atom*>(value));
    }
    if (value) XFree(value);
    return version;
  }

  void send(const char* message, std::initializer_list<long> data) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = d_;
    e.xclient.window = target_;
    e.xclient.message_type = atom(message);
    e.xclient.format = 32;
    int i = 0;
    for (long v : data) e.xclient.data.l[i++] = v;
    XSendEvent(d_, target_, False, NoEventMask, &e);
    XFlush(d_);
  }

  bool pumpUntil(const std::function<bool()>& done,
                 std::chrono::steady_clock::time_point deadline) {
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      while (XPending(d_)) {
        XEvent e;
        XNextEvent(d_, &e);
        handle(e);
      }
      iterate_();
    }
    return true;
  }

  void handle(const XEvent& e) {
    if (e.type == ClientMessage) {
      if (e.xclient.message_type == atom("XdndStatus")) status_ = (e.xclient.data.l[1] & 1) ? 1 : 2;
      if (e.xclient.message_type == atom("XdndFinished")) finished_ = true;
      return;
    }
    if (e.type != SelectionRequest) return;
    const XSelectionRequestEvent& r = e.xselectionrequest;
    const Atom property = r.property ? r.property : r.target;
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = d_;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.time = r.time;
    reply.xselection.property = None;
    if (r.selection == selection_ && r.target == type_) {
      XChangeProperty(d_, r.requestor, property, type_, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(data_.data()), int(data_.size()));
      reply.xselection.property = property;
      dataRead_ = true;
    } else if (r.selection == selection_ && r.target == targets_) {
      const Atom offered[] = {targets_, type_};
      XChangeProperty(d_, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered), 2);
      reply.xselection.property = property;
    }
    XSendEvent(d_, r.requestor, False, NoEventMask, &reply);
    XFlush(d_);
  }

  Display* d_;
  Window target_;
  Window window_ = 0;
  std::string data_;
  const std::function<void()>& iterate_;
  Atom type_ = 0, targets_ = 0, selection_ = 0, copy_ = 0;
  int status_ = 0;  // 0 none yet, 1 accepted, 2 refused
  bool finished_ = false;
  bool dataRead_ = false;
};

}  // namespace

XdndDrop dropData(unsigned long target, int x, int y, const std::string& type,
                  const std::string& data, const std::function<void()>& iterate,
                  double timeoutSeconds) {
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) return {.error = "no X display"};
  Source source(display.get(), Window(target), type, data, iterate);
  return source.drop(x, y, timeoutSeconds);
}

XdndDrop dropUriList(unsigned long target, int x, int y, const std::vector<std::string>& uris,
                     const std::function<void()>& iterate, double timeoutSeconds) {
  std::string list;
  for (const auto& uri : uris) list += uri + "\r\n";
  return dropData(target, x, y, "text/uri-list", list, iterate, timeoutSeconds);
}

}  // namespace sorvel::test
