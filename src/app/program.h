// The program entry, callable from tests.
#pragma once

#include <functional>

// How a run ends once the main window has closed (and so the settings are on disk).
enum class Ending {
    // The windows, the catalogue and the application taken down in order, and RunProgram
    // returns: for tests, which go on in the same process.
    Orderly,
    // The process ends there and then. Nothing the user could lose is pending once the window
    // has closed: the settings are on disk and no command runs. Taking everything down would only
    // keep a closed program alive: a thumbnail write finishing at low priority, the caches'
    // hundreds of megabytes handed back piece by piece. Thumbnails still waiting are dropped, and
    // one being written leaves nothing: its staged file goes with the process, or is removed by
    // the next writer into the folder.
    AtOnce,
};

// Initialises the application, creates the windows in their order, runs the message loop and
// ends the run when the main window has closed. afterShow, when given, is queued to run once the
// main window is shown (tests use it to drive and close the program).
int RunProgram(int argc, char** argv, std::function<void()> afterShow = {}, Ending ending = Ending::Orderly);
