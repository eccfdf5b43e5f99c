// The program entry, callable from tests.
#pragma once

#include <functional>

// Initialises the application, creates the windows in their order, runs the message loop and
// returns when the main window has closed. afterShow, when given, is queued to run once the
// main window is shown (tests use it to drive and close the program).
int RunProgram(int argc, char** argv, std::function<void()> afterShow = {});
