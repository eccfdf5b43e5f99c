// Input as the window system delivers it (through the window, its shortcuts and its widgets),
// queued: it reaches the program at its next event processing, as a click or a key made while
// the program works waits in the queue until it looks again.
#pragma once

#include <QPoint>
#include <Qt>

class QWidget;

namespace testing_support {

// A left click on widget at pos (its own coordinates; its centre when omitted). The widget's
// window must be shown.
void queueClick(QWidget& widget, QPoint pos);
void queueClick(QWidget& widget);
// A key pressed and released in window, which must be shown; shortcuts match it as they
// match the keyboard's.
void queueKey(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Shows window and makes it the active one, so that its shortcuts are live.
void showActive(QWidget& window);

} // namespace testing_support
