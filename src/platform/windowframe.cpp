/*
 * Converts sizes that count the frame into the client size that resize() takes, and places windows
 * by the corner of the frame, which is what move() takes.
 */
#include "platform/windowframe.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace platform {

void setOuterSize(QWidget& window, QSize outer)
{
    const QSize frame = window.frameGeometry().size() - window.geometry().size();
    const QPoint corner = window.frameGeometry().topLeft();
    // With a frame that adds 8 x 30, an outer size of 312 x 350 gives a client area of 304 x 320.
    // A target smaller than the frame still leaves 1 x 1.
    window.resize(std::max(1, outer.width() - frame.width()), std::max(1, outer.height() - frame.height()));
    if (window.frameGeometry().topLeft() != corner)
        window.move(corner);
}

void centreOnScreen(QWidget& window)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QSize size = window.frameGeometry().size();
    const QRect area = screen->availableGeometry();
    window.move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

} // namespace platform
