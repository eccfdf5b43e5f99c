// The parts of a viewer window that show a picture larger or smaller than its own size: the
// scroll area that pans it (scroll bars, dragging, keys) and passes on Ctrl with the wheel,
// and the canvas that paints a picture at a zoom.
#pragma once

#include "imaging/codecs/colour_profile.h"
#include "view_print/viewer_commands.h"

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <memory>

namespace imaging {
class Graphic;
}

namespace view_print {

class ViewerScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit ViewerScrollArea(QWidget* parent);

    // Moves the view over the picture by this many pixels, as far as it goes.
    void pan(int dx, int dy);
    // Runs a pan command of the viewers (an eighth of the view a step); false for any other.
    bool panFor(ViewerCommand command);
    // Scrolls so that the point of the shown picture at picturePoint comes under viewportPoint.
    void bringUnder(QPoint picturePoint, QPoint viewportPoint);
    // The point of the shown picture under viewportPoint.
    QPoint pictureAt(QPoint viewportPoint) const;

    // Ctrl with the wheel: the steps (positive to zoom in) and where the pointer is in the
    // viewport.
    std::function<void(int steps, QPoint at)> onZoom;

protected:
    void wheelEvent(QWheelEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    bool viewportEvent(QEvent* e) override;

private:
    bool pannable() const;
    void showPannable();

    bool dragging_ = false;
    QPoint dragFrom_;
    int wheelAngle_ = 0;  // what a high-resolution wheel has turned short of a whole step
};

// Paints one picture at a zoom, centred by its scroll area when it is smaller than the view.
// Its size is the picture's at the zoom.
class PictureCanvas : public QWidget {
    Q_OBJECT
public:
    explicit PictureCanvas(QWidget* parent);

    // What is shown: a raster picture, or a graphic drawn at the shown size (a metafile is
    // played anew at each zoom). Both are held by the canvas, sharing the caller's pixels. A
    // picture keeps its file's numbers; colours says what they mean, and the canvas paints
    // them in the display's colours.
    void showImage(QImage image, const imaging::codecs::ColourSpace& colours = {});
    void showGraphic(const imaging::Graphic& graphic);
    void clear();
    bool empty() const { return image_.isNull() && !graphic_; }
    // The picture's own size; empty when there is none.
    QSize pictureSize() const;
    const QImage& image() const { return image_; }

    double zoom() const { return zoom_; }
    void setZoom(double zoom);

    // The display's profile the picture is painted in (codecs::displayProfile); empty: sRGB.
    void setTarget(const QByteArray& profile);

    // Filled where the picture leaves the canvas uncovered or shows through.
    QColor background = Qt::white;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    // The one place where the picture the viewer holds becomes what the canvas paints, made
    // again when the picture or the zoom changes.
    void prepare();

    QImage image_;
    imaging::codecs::ColourSpace colours_;
    QByteArray target_;
    std::shared_ptr<const imaging::Graphic> graphic_;
    double zoom_ = 1;
    QImage shown_;     // image_ as painted: in the display's colours, reduced once for a zoom below 1
    QImage coloured_;  // image_ in the display's colours at its own size, kept across zooms of 1 and above
    bool prepared_ = false;
};

} // namespace view_print
