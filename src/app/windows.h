// The program's windows after the main one, created once in their fixed order and kept until
// the end of the run.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class ProgramWindows {
public:
    // Creates every window after the main one, in order. The main window must exist and have
    // loaded the settings: the hidden thumbnail form sizes its component from them. A window
    // whose creation fails leaves the ones before it in place.
    ProgramWindows();
    // Destroys them in reverse order and clears their instance pointers.
    ~ProgramWindows();

    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;

private:
    template <class Form>
    void create(Form*& instance);

    struct Owned {
        std::unique_ptr<QWidget> window;
        std::function<void()> forget;
    };
    std::vector<Owned> windows_;
};
