// The program for the test of its ending: the thumbnail cache's writes never end here (a write
// made by any thread but the user interface's waits for ever), and the main window is closed
// as soon as one has begun. The program must end all the same, its settings saved.
//
//   ending_program
//
// Run in the start folder, with the settings and cache folders and the platform set by the test.
#include "app/main_window.h"
#include "app/program.h"
#include "platform/files.h"

#include <QTimer>

#include <atomic>
#include <functional>
#include <thread>
#include <unistd.h>

namespace {

class HangingWrites : public platform::FileCalls {
public:
    ssize_t write(int fd, const void* buffer, std::size_t count) override
    {
        if (std::this_thread::get_id() != ui_) {
            begun = true;
            for (;;)
                ::pause();
        }
        return FileCalls::write(fd, buffer, count);
    }
    std::atomic<bool> begun{false};

private:
    const std::thread::id ui_ = std::this_thread::get_id();
};

} // namespace

int main(int argc, char** argv)
{
    HangingWrites calls;
    platform::FileCallsOverride installed(calls);
    std::function<void()> closeOnceWriting = [&] {
        if (!calls.begun) {
            QTimer::singleShot(10, Form1, closeOnceWriting);
            return;
        }
        Form1->close();
    };
    return RunProgram(argc, argv, closeOnceWriting, Ending::AtOnce);
}
