#include "platform/busy.h"

#include "platform/application.h"
#include "platform/status_bar.h"

#include <QWidget>

namespace platform {

void enterBusy(QWidget& window)
{
    app().setScreenCursor(crHourGlass);
    window.setEnabled(false);
}

void leaveBusy(QWidget& window)
{
    window.setEnabled(true);
    app().setScreenCursor(crDefault);
}

BusyScope::BusyScope(QWidget& window)
    : window_(window)
{
    enterBusy(window_);
}

BusyScope::BusyScope(QWidget& window, StatusBar& status, QString finalText)
    : window_(window), status_(&status), finalText_(std::move(finalText))
{
    enterBusy(window_);
}

BusyScope::~BusyScope()
{
    leaveBusy(window_);
    if (status_)
        status_->setPanelText(0, finalText_);
}

} // namespace platform
