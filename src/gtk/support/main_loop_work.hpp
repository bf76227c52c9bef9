#pragma once

#include <cstddef>
#include <memory>

#include "bridge/work_queue.hpp"

namespace sorvel::gtk {

// A worker thread whose jobs answer on the default main context, so the
// window keeps drawing and answering while a job waits on the disk or a launch.
std::unique_ptr<bridge::ThreadWorkQueue> makeMainLoopWorkQueue(std::size_t capacity);

}  // namespace sorvel::gtk
