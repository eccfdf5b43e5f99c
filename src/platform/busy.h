// The busy state of a long command: the window it runs from disabled, so that input arriving
// meanwhile is discarded, and the hourglass over every window of the program.
#pragma once

#include <QString>

class QWidget;

namespace platform {

class StatusBar;

// Enters the busy state: the hourglass, then window disabled. Entries are not counted: any
// number of them is ended by one leave.
void enterBusy(QWidget& window);
// Leaves it: window enabled, then the default cursor.
void leaveBusy(QWidget& window);

// The busy state of one command's run: entered when the scope begins and left when it ends,
// however the command ends. Given a status bar, the scope then writes finalText into its
// panel 0, after leaving, so that the text stays until the hint next changes.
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
};

} // namespace platform
