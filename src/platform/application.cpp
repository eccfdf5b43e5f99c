#include "platform/application.h"

#include "platform/errors.h"
#include "platform/messagedlg.h"
#include "platform/modal.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QWidget>

namespace platform {

Application& Application::instance()
{
    static Application the;
    return the;
}

void Application::Initialize()
{
    if (initialized_ || !qApp)
        return;
    qApp->installEventFilter(this);
    initialized_ = true;
}

void Application::setHint(const QString& text)
{
    if (text == hint_)
        return;
    hint_ = text;
    if (onHint_)
        guarded(onHint_);
}

QString Application::hintOf(const QWidget* widget)
{
    // The chain ends at the window: a dialog does not take the hint of the window it belongs to.
    for (const QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (!w->statusTip().isEmpty())
            return w->statusTip();
    return {};
}

void Application::hintFromWidget(const QWidget* widget)
{
    setHint(hintOf(widget));
}

void Application::hintFromMenuItem(const QAction* item)
{
    setHint(item ? item->statusTip() : QString());
}

void Application::trackMenu(QMenu* menu)
{
    connect(menu, &QMenu::hovered, this, &Application::menuItemHovered, Qt::UniqueConnection);
    connect(menu, &QMenu::aboutToHide, this, &Application::menuClosed, Qt::UniqueConnection);
}

void Application::menuItemHovered(QAction* item)
{
    hintFromMenuItem(item);
}

void Application::menuClosed()
{
    hintFromMenuItem(nullptr);
}

bool Application::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::StatusTip:
        // The status line shows our hint; Qt's own status tips would overwrite it.
        return true;
    case QEvent::Show:
        if (auto* menu = qobject_cast<QMenu*>(watched)) {
            trackMenu(menu);
            // An opened menu shows the hint of its own item in the menu bar first.
            const QString own = menu->menuAction()->statusTip();
            setHint(own.isEmpty() ? menu->statusTip() : own);
        }
        break;
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::MouseMove:
        // While a menu is open its highlighted item owns the hint; a tooltip is no control.
        // While the hourglass shows the program is working, not idle: the status line keeps
        // the operation's text, also when a box it asks with comes up under the mouse.
        if (watched->isWidgetType() && !QApplication::activePopupWidget() && cursor_ != crHourGlass) {
            const QWidget* under = QApplication::widgetAt(QCursor::pos());
            if (!under || under->window()->windowType() != Qt::ToolTip)
                hintFromWidget(under);
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

QWidget* Application::mainForm() const
{
    return mainForm_;
}

void Application::setMainForm(QWidget* form)
{
    mainForm_ = form;
}

bool Application::HelpCommand(unsigned command, quintptr data)
{
    return helpHandler_ && helpHandler_(mainForm_, helpFile_, command, data);
}

void Application::ProcessMessages()
{
    // Deferred deletions are left to the event loop: the caller may be inside a handler of an
    // object that asked for its own deletion.
    QCoreApplication::processEvents();
}

void Application::ShowException(const std::exception& e)
{
    const auto* own = dynamic_cast<const Error*>(&e);
    QString text = own ? own->message() : QString::fromUtf8(e.what());
    if (!text.endsWith(u'.'))
        text += u'.';
    MessageBox box = makeMessageBox(text, MsgDlgType::mtError, mbOK);
    box.title = title_;
    modal().messageBox(box);
}

void Application::setScreenCursor(TCursor cursor)
{
    // One override at most, so any number of hourglasses is ended by one default.
    if (cursor == cursor_)
        return;
    if (cursor_ != crDefault)
        QApplication::restoreOverrideCursor();
    if (cursor == crHourGlass)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    cursor_ = cursor;
}

} // namespace platform
