/*
 * Posts clicks and keys to the application object, so a call returns at once and the input is made
 * when events are next processed. It is aimed at the handle of the top-level window, from where Qt
 * finds the widget.
 */
#include "support/queued_input.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace testing_support {

void queueClick(QWidget& widget, QPoint pos)
{
    QMetaObject::invokeMethod(
        qApp,
        [target = QPointer<QWidget>(&widget), pos] {
            // The widget may be destroyed while the click waits; then nothing is done.
            if (!target)
                return;
            QWidget* top = target->window();
            QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, target->mapTo(top, pos));
        },
        Qt::QueuedConnection);
}

void queueClick(QWidget& widget)
{
    queueClick(widget, widget.rect().center());
}

void queueKey(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QMetaObject::invokeMethod(
        qApp,
        [target = QPointer<QWidget>(&window), key, modifiers] {
            if (target)
                QTest::keyClick(target->window()->windowHandle(), key, modifiers);
        },
        Qt::QueuedConnection);
}

void showActive(QWidget& window)
{
    window.show();
    window.activateWindow();
    // Fallback for when the window is not reported active in time.
    if (!QTest::qWaitForWindowActive(&window))
        QApplication::setActiveWindow(&window);
}

} // namespace testing_support
