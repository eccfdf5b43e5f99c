// Outer sizes and positions of top-level windows: the frame that the window manager puts
// around the client area is counted in, as the platform reports it (no frame without one).
#pragma once

#include <QSize>

class QWidget;

namespace platform {

// Sets the window's size with its frame to outer, its top-left corner staying put.
void setOuterSize(QWidget& window, QSize outer);

// Centres the window, frame included, on the primary screen's available area.
void centreOnScreen(QWidget& window);

} // namespace platform
