// The program's windows after the main one, created once in their fixed order and kept until
// the end of the run.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class Catalogue;

class ProgramWindows {
public:
    // Creates every window after the main one, in order, each handed what it works on. The main
    // window must exist and have loaded the settings: the hidden thumbnail form sizes its
    // component from the catalogue's thumbnail size, and the catalogue then loads into that
    // component. A window whose creation fails leaves the ones before it in place.
    explicit ProgramWindows(Catalogue& catalogue);
    // Takes the thumbnail component back from the catalogue, then destroys the windows in
    // reverse order and clears their instance pointers.
    ~ProgramWindows();

    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;

private:
    template <class Form, class... Args>
    void create(Form*& instance, Args&&... args);

    struct Owned {
        std::unique_ptr<QWidget> window;
        std::function<void()> forget;
    };
    std::vector<Owned> windows_;
    Catalogue& catalogue_;
};
