// The ending of the print commands: once the print dialog has been confirmed, however the
// command ends, the main window leaves the busy state and the status line shows its text.
#pragma once

#include "app/main_window.h"
#include "platform/status_bar.h"

#include <QString>

class PrintEnding {
public:
    PrintEnding(TForm1& form, QString finished) : form_(form), finished_(std::move(finished)) {}
    ~PrintEnding()
    {
        form_.enablewindow();
        form_.StatusBar1->setPanelText(0, finished_);
    }
    PrintEnding(const PrintEnding&) = delete;
    PrintEnding& operator=(const PrintEnding&) = delete;

private:
    TForm1& form_;
    QString finished_;
};
