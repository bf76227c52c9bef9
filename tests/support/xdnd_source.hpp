#pragma once

// A drag source on its own X connection that drops data onto a window the way
// a file manager or a browser does (XDND), so a drop goes through the
// toolkit's and the engine's real drop path. Kept apart from GoogleTest: X11
// headers clash.

#include <functional>
#include <string>
#include <vector>

namespace sorvel::test {

struct XdndDrop {
  bool entered = false;   // the target took part (answered a position)
  bool accepted = false;  // its last status accepted the drop
  bool dataRead = false;  // it asked for the dragged data
  bool finished = false;  // it said it is done with the drop
  std::string error;      // why the drop did not run to its end
};

// Drags `data` of the MIME type `type` onto the X window `target` at (x, y)
// in its own coordinates, drops it there and waits for the target to finish.
// `iterate` runs the caller's main loop while the source waits.
XdndDrop dropData(unsigned long target, int x, int y, const std::string& type,
                  const std::string& data, const std::function<void()>& iterate,
                  double timeoutSeconds = 10);

// Files as a file manager drags them: a text/uri-list.
XdndDrop dropUriList(unsigned long target, int x, int y, const std::vector<std::string>& uris,
                     const std::function<void()>& iterate, double timeoutSeconds = 10);

}  // namespace sorvel::test
