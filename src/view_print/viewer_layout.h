// The viewer's arithmetic: how large a picture is shown, how large its window is and where it
// stands, and the zoom steps. Pure functions, so that the rules can be checked without windows.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

namespace view_print {

// What the image window adds around the picture: its frame, title bar and status bar.
inline constexpr QSize kFitMargins{10, 45};

// The zoom at which a picture opens: its own size, or smaller (never larger) where a window
// fitted to it would not fit in area.
double openingZoom(QSize picture, QSize area);

// The zoom that shows the whole picture in room, larger or smaller than its own size.
double fitZoom(QSize picture, QSize room);

// The picture's size at zoom in whole pixels; a side of at least one pixel stays so.
QSize zoomedSize(QSize picture, double zoom);

// The window's outer size for a picture shown at this size: the margins added, at most area.
QSize fittedOuterSize(QSize shown, QSize area);

// Where a window with these outer bounds goes so that all of it lies inside area: where it is
// when it does, else moved just enough. A window larger than area gets area's top or left edge.
QPoint keptInside(QRect outer, QRect area);

// The next zoom step above and below zoom, from 5% to 1600%; a zoom between two steps goes to
// the nearer one in that direction. At either end the zoom stays.
double zoomInStep(double zoom);
double zoomOutStep(double zoom);
inline constexpr double kMinZoom = 0.05;
inline constexpr double kMaxZoom = 16;

// "25%", "100%", "1600%": the zoom as the status bar shows it.
QString zoomText(double zoom);

} // namespace view_print
