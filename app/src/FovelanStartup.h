#pragma once

#include <functional>
#include <iosfwd>
#include <memory>

class AppBase;

namespace fovelan {

// Builds the application the way the program runs it: registers the
// program's factories, links the OCT scan to its loading widget, makes the
// application object on the arguments (which must outlive it), adds the
// program's plug-in folder to the toolkit's library paths, gives the window
// its title and icon and installs the tab selector with the modules in tab
// order. The banner of library paths and the trace lines go to trace.
// Before the modules it makes the repository folders that are missing
// (krv::RepositoryFolders::makeRepositoryFolders), holds the patient repository's lock
// and, when another program runs on the repository, asks whether to go on
// (RepositoryInUse); null when the user chose to quit. Throws what building
// a module throws.
std::unique_ptr<AppBase> startUp(int& argc, char** argv, std::ostream& trace);

using StartUp = std::function<std::unique_ptr<AppBase>(int& argc, char** argv)>;

// The program: start-up, the event loop, then the application object is
// deleted; the loop's result. A failure to start is reported on errors
// with its reason and gives 1 (no event loop runs); a start that the user
// chose not to go on with gives 0 without the loop.
int runProgram(int& argc, char** argv, const StartUp& start, std::ostream& errors);
// The same with the program's own start-up and the standard streams.
int runProgram(int& argc, char** argv);

} // namespace fovelan
