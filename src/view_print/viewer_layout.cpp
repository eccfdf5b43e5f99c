#include "view_print/viewer_layout.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace view_print {

namespace {

// Steps that users know from other viewers: halves, thirds and quarters below 1, then doubling
// in two steps.
constexpr std::array<double, 17> kSteps = {0.05, 0.1, 0.125, 1.0 / 6, 0.25, 1.0 / 3, 0.5, 2.0 / 3, 1,
                                           1.5,  2,   3,     4,        6,    8,       12,  16};

// Zooms this close to a step count as the step, so that rounding never skips one.
constexpr double kSameStep = 1e-6;

} // namespace

double fitZoom(QSize picture, QSize room)
{
    if (picture.isEmpty() || room.isEmpty())
        return 1;
    return std::min(double(room.width()) / picture.width(), double(room.height()) / picture.height());
}

double openingZoom(QSize picture, QSize area)
{
    return std::min(1.0, fitZoom(picture, area - kFitMargins));
}

QSize zoomedSize(QSize picture, double zoom)
{
    auto side = [zoom](int n) { return n <= 0 ? n : std::max(1, int(std::floor(n * zoom + 0.5))); };
    return {side(picture.width()), side(picture.height())};
}

QSize fittedOuterSize(QSize shown, QSize area)
{
    return (shown + kFitMargins).boundedTo(area);
}

QPoint keptInside(QRect outer, QRect area)
{
    auto along = [](int at, int length, int start, int room) {
        // The far edge first, so that a window larger than the area ends at its start.
        at = std::min(at, start + room - length);
        return std::max(at, start);
    };
    return {along(outer.x(), outer.width(), area.x(), area.width()),
            along(outer.y(), outer.height(), area.y(), area.height())};
}

double zoomInStep(double zoom)
{
    for (double step : kSteps)
        if (step > zoom * (1 + kSameStep))
            return step;
    return std::max(zoom, kMaxZoom);
}

double zoomOutStep(double zoom)
{
    for (auto it = kSteps.rbegin(); it != kSteps.rend(); ++it)
        if (*it < zoom * (1 - kSameStep))
            return *it;
    return std::min(zoom, kMinZoom);
}

QString zoomText(double zoom)
{
    return QString::number(std::lround(zoom * 100)) + QLatin1Char('%');
}

} // namespace view_print
