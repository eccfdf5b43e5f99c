/*
 * Shows one metafile in its own top-level window, either stretched to fill it or at a chosen zoom
 * that the scroll area pans. Menu items and recognised keys both end in run, which hands catalogue
 * steps to onBrowse and deals with the rest here. The shared state is zoom_: 0 means fitted, a
 * positive value is the scale, and setZoom changes it together with the scroll area's mode and the
 * zoom panel. A caller loads Image1 first and then calls opened, which measures the new picture.
 */
#include "view_print/metafile_viewer.h"

#include "imaging/image.h"
#include "platform/application.h"
#include "platform/dialog_layout.h"
#include "platform/status_bar.h"
#include "platform/windowframe.h"
#include "view_print/picture_view.h"
#include "view_print/viewer_layout.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <algorithm>

TForm7* Form7 = nullptr;

using namespace view_print;

namespace {

// Index of the 44-pixel panel, so it depends on the order of the addPanel calls in the
// constructor; panel 0 takes the caption.
constexpr int kZoomPanel = 1;

} // namespace

TForm7::TForm7(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("Form7"));
    setWindowTitle(QStringLiteral("Form7"));
    setFont(platform::programFont());
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Stretched, the picture control fills the scroll area; zoomed, it takes the metafile's
    // size at the zoom and the scroll area pans it.
    scroller_ = new ViewerScrollArea(this);
    scroller_->setObjectName(QStringLiteral("ScrollArea"));
    scroller_->setWidgetResizable(true);
    Image1 = new imaging::TImage(scroller_);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->Stretch = true;
    Image1->Center = true;
    Image1->AutoSize = true;
    scroller_->setWidget(Image1);
    scroller_->onZoom = [this](int steps, QPoint at) {
        // While fitted, zoom_ is 0 and cannot be stepped, so stepping starts from the fitted
        // scale. With steps at -3, zoomOutStep runs three times before the single setZoom.
        double zoom = zoom_ > 0 ? zoom_ : fitZoom(metafileSize(), Image1->size());
        for (int i = 0; i < std::abs(steps); ++i)
            zoom = steps > 0 ? zoomInStep(zoom) : zoomOutStep(zoom);
        setZoom(zoom, at);
    };
    column->addWidget(scroller_, 1);

    StatusBar1 = new platform::StatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFixedHeight(19);
    StatusBar1->addPanel(-1);
    StatusBar1->addPanel(44);
    column->addWidget(StatusBar1);

    keepZoomItem_ = addViewerMenu(*this, false, [this](ViewerCommand command) { run(command); });

    move(200, 108);
    resize(312, 350);
}

void TForm7::opened()
{
    // When the zoom is kept, the scroll area's mode and the panel text still hold from the
    // previous metafile, so only the control needs a new size.
    if (!keepZoom_ || zoom_ == 0) {
        setZoom(0, {});
        return;
    }
    // The kept zoom applies to the new metafile's own size.
    Image1->resize(zoomedSize(metafileSize(), zoom_));
}

QSize TForm7::metafileSize() const
{
    return {Image1->picture().width(), Image1->picture().height()};
}

void TForm7::setKeepZoom(bool keep)
{
    // Does not call onKeepZoom, so that a choice passed on from the other window is not sent back;
    // run makes that call for a choice made here.
    keepZoom_ = keep;
    keepZoomItem_->setChecked(keep);
}

void TForm7::setZoom(double zoom, QPoint anchor)
{
    const QSize own = metafileSize();
    if (zoom == 0 || own.isEmpty()) {
        zoom_ = 0;
        scroller_->setWidgetResizable(true);
        StatusBar1->setPanelText(kZoomPanel, QString());
        return;
    }
    zoom = std::min(zoom, kMaxZoom);
    // The point of the metafile under the anchor stays there; stretched, each axis has a scale
    // of its own.
    const QPoint before = scroller_->pictureAt(anchor);
    // Must be read before the resize below. A 100 x 50 metafile stretched to 300 x 200 has scales
    // 3 and 4, so control point (150, 100) is metafile point (50, 25), which at zoom 2 goes to
    // (100, 50).
    const double scaleX = double(Image1->width()) / own.width(), scaleY = double(Image1->height()) / own.height();
    const QPointF at(before.x() / scaleX, before.y() / scaleY);
    zoom_ = zoom;
    // Comes before the resize, as a resizable scroll area would fit the control to its viewport
    // again.
    scroller_->setWidgetResizable(false);
    Image1->resize(zoomedSize(own, zoom));
    StatusBar1->setPanelText(kZoomPanel, zoomText(zoom));
    scroller_->bringUnder((at * zoom).toPoint(), anchor);
}

void TForm7::run(ViewerCommand command)
{
    if (const std::optional<Step> step = stepOf(command)) {
        if (onBrowse)
            onBrowse(*step);
        return;
    }
    const QSize view = scroller_->viewport()->size();
    const QPoint centre(view.width() / 2, view.height() / 2);
    const double current = zoom_ > 0 ? zoom_ : fitZoom(metafileSize(), Image1->size());
    if (scroller_->panFor(command))
        return;
    switch (command) {
    case ViewerCommand::ZoomIn: setZoom(zoomInStep(current), centre); break;
    case ViewerCommand::ZoomOut: setZoom(zoomOutStep(current), centre); break;
    case ViewerCommand::ActualSize: setZoom(1, centre); break;
    case ViewerCommand::FitToWindow: setZoom(0, centre); break;
    case ViewerCommand::KeepZoom:
        setKeepZoom(!keepZoom_);
        if (onKeepZoom)
            onKeepZoom(keepZoom_);
        break;
    case ViewerCommand::Close: close(); break;
    default: break;  // a metafile has no pages
    }
}

bool TForm7::event(QEvent* e)
{
    // 312 x 350 with its frame, which is known once the window is about to be shown.
    if (e->type() == QEvent::Show && !shownBefore_) {
        // Later shows, such as after browsing back from the image viewer, keep the size the window
        // has by then.
        shownBefore_ = true;
        platform::setOuterSize(*this, QSize(312, 350));
    }
    return QWidget::event(e);
}

void TForm7::keyPressEvent(QKeyEvent* e)
{
    const std::optional<ViewerCommand> command = commandForKey(e->key(), e->modifiers());
    if (!command) {
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
    platform::guarded([&] { run(*command); });
}
