// The busy state of a long command: the window it runs from disabled, input meant for it
// discarded, and the hourglass over every window of the program.
#pragma once

#include <QString>

class QWidget;

namespace platform {

class StatusBar;

// Enters the busy state: the hourglass, then the window disabled and shown so at once. From
// now on every click, key, shortcut and close request meant for the window or anything it owns
// (its menus, popups and their shortcuts) is discarded; other windows (message boxes, dialogs,
// the viewers, help) keep their input. Entries are not counted: any number of them is ended by
// one leave. One window at a time is busy.
void enterBusy(QWidget& window);
// Leaves it: the input that arrived meanwhile is taken from the queue and discarded, never
// replayed against what the command changed; then the window enabled and the default cursor.
void leaveBusy(QWidget& window);
// Whether the window is in the busy state.
bool isBusy(const QWidget& window);

// The busy state of one command's run: entered when the scope begins and left when it ends,
// however the command ends. A scope that begins while its window is already busy (the rebuild
// that ends a Delete or a Move) leaves the leave to the outer one, so the state lasts the whole
// command. Given a status bar, the scope then writes finalText into its panel 0, after leaving,
// so that the text stays until the hint next changes.
class BusyScope {
public:
    explicit BusyScope(QWidget& window);
    BusyScope(QWidget& window, StatusBar& status, QString finalText);
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    QWidget& window_;
    StatusBar* status_ = nullptr;
    QString finalText_;
    bool outermost_;
};

} // namespace platform
