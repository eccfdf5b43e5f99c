// Large objects let go of on one thread and freed on another, so that the thread that lets go
// of them (the user-interface thread, a command's run) does not wait while their memory goes
// back to the system: for a picture of tens of megabytes that takes milliseconds.
//
// One thread of its own rather than a thread pool's: it has to know when no thread can be
// started, to free the object at once, and it frees what it has been handed at exit.
#pragma once

#include <memory>

namespace platform {

// Frees object on the disposal thread, started at the first call and joined at exit, after it
// has freed everything handed to it. Where no thread can be started, object is freed here.
// The object must not need the thread that handed it over (no widget, nothing of Qt's GUI).
void disposeLater(std::shared_ptr<void> object);

// Waits until everything handed over so far has been freed; for tests.
void waitForDisposals();

} // namespace platform
