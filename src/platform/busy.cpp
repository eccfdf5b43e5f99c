#include "platform/busy.h"

#include "platform/application.h"
#include "platform/status_bar.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace platform {

namespace {

bool isInput(const QEvent& event)
{
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::Drop:
        return true;
    case QEvent::Close:
        return event.spontaneous();  // the close box; the program's own closes go through
    default:
        return false;
    }
}

// The window itself, or an object it owns: a widget, a menu or combo box popup (a window of
// its own, but a child all the same), the actions that menus trigger by shortcut.
bool ownedBy(const QObject* object, const QObject* window)
{
    for (; object; object = object->parent())
        if (object == window)
            return true;
    return false;
}

// Sits on the application for the length of the busy state, so that input which reaches the
// window while a command works (the copy processes events between files) or which waits in
// the queue until it ends is dropped. Disabling alone is not enough: what waits in the queue
// would reach the window once it is enabled again.
class InputDiscard : public QObject {
public:
    explicit InputDiscard(QWidget& window) : QObject(QCoreApplication::instance()), window_(&window)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    QWidget* window() const { return window_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        return window_ && isInput(*event) && ownedBy(watched, window_);
    }

private:
    QPointer<QWidget> window_;
};

QPointer<InputDiscard>& discard()
{
    static QPointer<InputDiscard> instance;
    return instance;
}

} // namespace

void enterBusy(QWidget& window)
{
    app().setScreenCursor(crHourGlass);
    window.setEnabled(false);
    QPointer<InputDiscard>& d = discard();
    if (d && d->window() != &window)
        delete d.data();
    if (!d && QCoreApplication::instance())
        d = new InputDiscard(window);
    // Most commands process no events while they work; without this the window would look
    // the same as before until the command ends.
    if (window.isVisible())
        window.repaint();
}

void leaveBusy(QWidget& window)
{
    if (QPointer<InputDiscard>& d = discard(); d && d->window() == &window) {
        // What the user did meanwhile is still queued: delivered now, while the filter stands
        // and the window is disabled, it is dropped.
        QCoreApplication::processEvents();
        delete d.data();
    }
    window.setEnabled(true);
    app().setScreenCursor(crDefault);
}

bool isBusy(const QWidget& window)
{
    const QPointer<InputDiscard>& d = discard();
    return d && d->window() == &window;
}

BusyScope::BusyScope(QWidget& window)
    : window_(window), outermost_(!isBusy(window))
{
    enterBusy(window_);
}

BusyScope::BusyScope(QWidget& window, StatusBar& status, QString finalText)
    : window_(window), status_(&status), finalText_(std::move(finalText)), outermost_(!isBusy(window))
{
    enterBusy(window_);
}

BusyScope::~BusyScope()
{
    if (outermost_)
        leaveBusy(window_);
    if (status_)
        status_->setPanelText(0, finalText_);
}

} // namespace platform
