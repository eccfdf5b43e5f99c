#include "view_print/picture_view.h"

#include "imaging/graphics.h"
#include "imaging/shown_colours.h"
#include "view_print/viewer_layout.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace view_print {

ViewerScrollArea::ViewerScrollArea(QWidget* parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setAlignment(Qt::AlignCenter);
    // The window's own key handling takes the arrow keys: they browse, and pan only with Ctrl.
    setFocusPolicy(Qt::NoFocus);
    horizontalScrollBar()->setFocusPolicy(Qt::NoFocus);
    verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(true);
    for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()})
        connect(bar, &QScrollBar::rangeChanged, this, [this] { showPannable(); });
}

void ViewerScrollArea::pan(int dx, int dy)
{
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + dx);
    verticalScrollBar()->setValue(verticalScrollBar()->value() + dy);
}

bool ViewerScrollArea::panFor(ViewerCommand command)
{
    const QSize view = viewport()->size();
    const int across = std::max(16, view.width() / 8), down = std::max(16, view.height() / 8);
    switch (command) {
    case ViewerCommand::PanLeft: pan(-across, 0); return true;
    case ViewerCommand::PanRight: pan(across, 0); return true;
    case ViewerCommand::PanUp: pan(0, -down); return true;
    case ViewerCommand::PanDown: pan(0, down); return true;
    default: return false;
    }
}

QPoint ViewerScrollArea::pictureAt(QPoint viewportPoint) const
{
    return widget() ? widget()->mapFrom(viewport(), viewportPoint) : viewportPoint;
}

void ViewerScrollArea::bringUnder(QPoint picturePoint, QPoint viewportPoint)
{
    // The bars' values are how far the picture's left and top edges lie outside the view.
    horizontalScrollBar()->setValue(picturePoint.x() - viewportPoint.x());
    verticalScrollBar()->setValue(picturePoint.y() - viewportPoint.y());
}

bool ViewerScrollArea::pannable() const
{
    return horizontalScrollBar()->maximum() > 0 || verticalScrollBar()->maximum() > 0;
}

void ViewerScrollArea::showPannable()
{
    if (dragging_)
        return;
    if (pannable())
        viewport()->setCursor(Qt::OpenHandCursor);
    else
        viewport()->unsetCursor();
}

void ViewerScrollArea::wheelEvent(QWheelEvent* e)
{
    if (!(e->modifiers() & Qt::ControlModifier)) {
        QScrollArea::wheelEvent(e);
        return;
    }
    // One step for each notch; a wheel of finer resolution adds up to one.
    wheelAngle_ += e->angleDelta().y();
    const int steps = wheelAngle_ / QWheelEvent::DefaultDeltasPerStep;
    wheelAngle_ -= steps * QWheelEvent::DefaultDeltasPerStep;
    if (steps != 0 && onZoom)
        onZoom(steps, e->position().toPoint());
    e->accept();
}

void ViewerScrollArea::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !pannable()) {
        QScrollArea::mousePressEvent(e);
        return;
    }
    dragging_ = true;
    dragFrom_ = e->position().toPoint();
    viewport()->setCursor(Qt::ClosedHandCursor);
    e->accept();
}

void ViewerScrollArea::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging_) {
        QScrollArea::mouseMoveEvent(e);
        return;
    }
    const QPoint at = e->position().toPoint();
    pan(dragFrom_.x() - at.x(), dragFrom_.y() - at.y());
    dragFrom_ = at;
    e->accept();
}

void ViewerScrollArea::mouseReleaseEvent(QMouseEvent* e)
{
    if (!dragging_ || e->button() != Qt::LeftButton) {
        QScrollArea::mouseReleaseEvent(e);
        return;
    }
    dragging_ = false;
    showPannable();
    e->accept();
}

bool ViewerScrollArea::viewportEvent(QEvent* e)
{
    if (e->type() == QEvent::Resize)
        showPannable();
    return QScrollArea::viewportEvent(e);
}

PictureCanvas::PictureCanvas(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void PictureCanvas::showImage(QImage image, const imaging::codecs::ColourSpace& colours)
{
    image_ = std::move(image);
    colours_ = colours;
    coloured_ = QImage();
    graphic_.reset();
    prepared_ = false;
    resize(zoomedSize(pictureSize(), zoom_));
    update();
}

void PictureCanvas::showGraphic(const imaging::Graphic& graphic)
{
    // Bitmaps and icons are pixels to scale; anything else is drawn anew at each size.
    if (auto* bitmap = dynamic_cast<const imaging::Bitmap*>(&graphic)) {
        showImage(bitmap->image(), bitmap->colourSpace());
    } else if (auto* icon = dynamic_cast<const imaging::Icon*>(&graphic)) {
        showImage(icon->image());
    } else {
        image_ = QImage();
        graphic_ = graphic.clone();
        prepared_ = false;
        resize(zoomedSize(pictureSize(), zoom_));
        update();
    }
}

void PictureCanvas::clear()
{
    image_ = QImage();
    graphic_.reset();
    shown_ = QImage();
    coloured_ = QImage();
    prepared_ = false;
    update();
}

void PictureCanvas::setTarget(const QByteArray& profile)
{
    if (profile == target_)
        return;
    target_ = profile;
    coloured_ = QImage();
    prepared_ = false;
    update();
}

QSize PictureCanvas::pictureSize() const
{
    if (graphic_)
        return {graphic_->width(), graphic_->height()};
    return image_.size();
}

void PictureCanvas::setZoom(double zoom)
{
    if (zoom == zoom_)
        return;
    zoom_ = zoom;
    prepared_ = false;
    resize(zoomedSize(pictureSize(), zoom_));
    update();
}

void PictureCanvas::prepare()
{
    // Reduced once, smoothly, so that a photo fitted to the window shows no jagged edges; at
    // its own size and above, the pixels are painted as they are. The colours are converted
    // after the reduction, on the fewer pixels; a picture already in the display's colours
    // costs nothing here.
    if (image_.isNull()) {
        shown_ = QImage();
    } else if (zoom_ >= 1) {
        if (coloured_.isNull())
            coloured_ = imaging::shownColours(image_, colours_, target_);
        shown_ = coloured_;
    } else {
        shown_ = imaging::shownColours(image_.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                                       colours_, target_);
    }
    prepared_ = true;
}

void PictureCanvas::paintEvent(QPaintEvent* e)
{
    QPainter painter(this);
    const QRect exposed = e->rect();
    if (graphic_) {
        painter.fillRect(exposed, background);
        try {
            graphic_->draw(painter, rect());
        } catch (...) {
            // Nothing may escape into the event loop; a metafile that fails stays as far as it was drawn.
        }
        return;
    }
    if (!prepared_)
        prepare();
    if (shown_.isNull() || shown_.hasAlphaChannel())
        painter.fillRect(exposed, background);
    if (shown_.isNull())
        return;
    if (shown_.size() == size())
        painter.drawImage(exposed.topLeft(), shown_, exposed);
    else
        painter.drawImage(QRectF(rect()), shown_);  // enlarged: only the exposed part is drawn
}

} // namespace view_print
