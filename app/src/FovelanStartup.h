#pragma once

namespace fovelan {

// Builds the application the way the program runs it, runs its event loop
// and returns its exit code. main and the start-up test share it.
int startUp(int& argc, char** argv);

} // namespace fovelan
