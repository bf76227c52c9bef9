#pragma once

namespace sorvel::gtk {

// Runs the application until its window closes or it is quit; returns the exit status.
int runApplication(int argc, char** argv);

}  // namespace sorvel::gtk
