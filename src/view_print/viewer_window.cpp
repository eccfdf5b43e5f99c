/*
 * Shows one picture at a zoom in a window of its own, and plays or steps through whatever more its
 * file holds. A load into the hidden component ends in pictureReplaced, which resets the state to
 * a single picture and hands the picture to the canvas; opened then adds the frames, pages or icon
 * images that readFurther found, so it has to come after the load. Keys, the menu and the
 * browser's commands meet in run, and zooming goes through setZoom, which keeps the point under
 * the anchor in place. The canvas, zoom_, the page fields and the animation are shared state, and
 * after a change the status panels are written again from them.
 */
#include "view_print/viewer_window.h"

#include "imaging/codecs/colour_transform.h"
#include "imaging/codecs/file_io.h"
#include "imaging/codecs/ico.h"
#include "imaging/codecs/pages.h"
#include "imaging/multi_image.h"
#include "platform/application.h"
#include "platform/dialog_layout.h"
#include "platform/disposal.h"
#include "platform/display_profile.h"
#include "platform/status_bar.h"
#include "platform/windowframe.h"
#include "view_print/picture_view.h"
#include "view_print/viewer_layout.h"

#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>

#include <algorithm>

TOKBottomDlg* OKBottomDlg = nullptr;

namespace {

constexpr int kStatusBarHeight = 16;
// The frames of an animation are read before it starts; beyond this many pixels in all, the
// reading would keep the window from answering (when it is not read ahead), and the animation
// plays the frames before.
constexpr std::int64_t kMaxAnimationBytes = std::int64_t(64) << 20;
// Panels count from 0 in the order the constructor adds them, so these two numbers must follow any
// change to the addPanel calls.
constexpr int kZoomPanel = 1;
constexpr int kPagePanel = 2;

// A view without a copy: it is valid only while data lives and is not modified.
std::span<const std::uint8_t> bytesOf(const QByteArray& data)
{
    return {reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size())};
}

} // namespace

using namespace view_print;

TOKBottomDlg::TOKBottomDlg(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("OKBottomDlg"));
    setWindowTitle(QStringLiteral("Image"));
    setFont(platform::programFont());
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    PMultiImage1 = new imaging::TPMultiImage(this);
    PMultiImage1->setObjectName(QStringLiteral("PMultiImage1"));
    PMultiImage1->setGeometry(0, 0, 483, 384);
    // Without focus of its own the component cannot take keys away from the window, whose
    // keyPressEvent turns them into commands.
    PMultiImage1->setFocusPolicy(Qt::NoFocus);
    PMultiImage1->setAutoSize(true);
    PMultiImage1->setCenter(true);
    PMultiImage1->Color = palette().color(QPalette::Button);
    PMultiImage1->ImageDither = true;
    // The read and save settings from here on matter beyond this window, since printing and
    // conversion work with this same component.
    PMultiImage1->ImageReadRes = imaging::lAutoMatic;
    PMultiImage1->ImageWriteRes = imaging::sAutoMatic;
    PMultiImage1->TifSaveCompress = imaging::sLZW;
    PMultiImage1->JPegSaveQuality = 25;
    PMultiImage1->JPegSaveSmooth = 0;
    PMultiImage1->PNGInterLaced = true;
    PMultiImage1->hide();

    // The picture is shown by the canvas, centred in the scroll area when smaller than it, on
    // the component's colour.
    scroller_ = new ViewerScrollArea(this);
    scroller_->setObjectName(QStringLiteral("ScrollArea"));
    QPalette face = scroller_->viewport()->palette();
    face.setColor(QPalette::Window, PMultiImage1->Color);
    scroller_->viewport()->setPalette(face);
    canvas_ = new PictureCanvas(scroller_);
    canvas_->setObjectName(QStringLiteral("Canvas"));
    canvas_->background = PMultiImage1->Color;
    canvas_->resize(PMultiImage1->size());
    scroller_->setWidget(canvas_);
    // The steps are added up first and setZoom is called once, so that a turn of three steps fits
    // the window once and not three times. The sign of steps gives the direction.
    scroller_->onZoom = [this](int steps, QPoint at) {
        double zoom = zoom_;
        for (int i = 0; i < std::abs(steps); ++i)
            zoom = steps > 0 ? zoomInStep(zoom) : zoomOutStep(zoom);
        setZoom(zoom, at);
    };

    // Pictures are shown in the screen's own colours where it publishes a profile, and again
    // in the new ones when that changes.
    const auto followScreen = [this] {
        const QByteArray& published = platform::displayProfile().published();
        const QByteArray target = imaging::codecs::displayProfile(
            {reinterpret_cast<const std::uint8_t*>(published.constData()), std::size_t(published.size())});
        // Component and canvas get the same target, or a picture handed from one to the other
        // would be matched to two different screens.
        PMultiImage1->setShownProfile(target);
        canvas_->setTarget(target);
    };
    // The signal reports later changes only, so the profile in force now is taken by a direct
    // call. With this as the context of the connection, it ends with the window the lambda refers
    // to.
    followScreen();
    connect(&platform::displayProfile(), &platform::DisplayProfile::changed, this, followScreen);

    StatusBar1 = new platform::StatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->addPanel(-1);
    StatusBar1->addPanel(44);
    StatusBar1->addPanel(92);
    StatusBar1->setPanelVisible(kPagePanel, false);

    frameTimer_ = new QTimer(this);
    frameTimer_->setObjectName(QStringLiteral("FrameTimer"));
    // Single shot, because each frame has a delay of its own: nextFrame starts the timer again
    // with the delay of the frame it has just shown.
    frameTimer_->setSingleShot(true);
    frameTimer_->setTimerType(Qt::PreciseTimer);
    platform::bind(frameTimer_, &QTimer::timeout, this, [this] { nextFrame(); });

    keepZoomItem_ = addViewerMenu(*this, true, [this](ViewerCommand command) { run(command); });
    connect(PMultiImage1, &imaging::TPMultiImage::pictureReplaced, this, [this] { pictureReplaced(); });

    move(245, 108);
    resize(496, 435);
}

// Defined here and not in the header, where GifAnimation is only declared: the unique_ptr needs
// the complete type to delete it.
TOKBottomDlg::~TOKBottomDlg() = default;

void TOKBottomDlg::FormActivate()
{
    fitWindow();
}

// The size is set first and the frame's bounds are read after it, so the move is worked out from
// the new size. In an area of 1920 by 1040 at (0, 0), a window of 1000 by 800 at (1200, 300)
// reaches 280 too far right and 60 too far down, and goes to (920, 240). With nothing on the
// canvas the component's own size is fitted.
void TOKBottomDlg::fitWindow()
{
    const QRect area = screenArea();
    const QSize shown = canvas_->empty() ? PMultiImage1->size() : canvas_->size();
    platform::setOuterSize(*this, fittedOuterSize(shown, area.size()));
    const QRect outer = frameGeometry();
    const QPoint inside = keptInside(outer, area);
    if (inside != outer.topLeft())
        move(inside);
}

// Normally the fitting is left to the activation event that activateWindow brings about, which
// event() passes on to FormActivate.
void TOKBottomDlg::Show()
{
    // A window that is the active one already gets no activation to fit it by.
    const bool active = isVisible() && isActiveWindow();
    show();
    raise();
    activateWindow();
    if (active)
        FormActivate();
}

void TOKBottomDlg::takeOverAt(QPoint corner)
{
    // Marks the first showing as done, so that event() skips its initial size and centring. To
    // have that effect it must run before the window is first shown.
    shownBefore_ = true;
    move(corner);
}

// Only the picture and its animation go. The file name, page numbers and zoom stay as they were
// until the next load ends in pictureReplaced.
void TOKBottomDlg::dropPicture()
{
    frameTimer_->stop();
    animation_.reset();
    canvas_->clear();
    // Freed on the disposal thread: tens of megabytes take milliseconds to give back.
    platform::disposeLater(std::shared_ptr<imaging::Graphic>(PMultiImage1->picture().release()));
}

void TOKBottomDlg::pictureReplaced()
{
    // Called as a load ends, also while it raises: nothing may escape.
    try {
        // Everything that belongs to the old file is reset before the new picture is looked at, so
        // an empty load leaves no page, frame or name behind.
        frameTimer_->stop();
        animation_.reset();
        file_.clear();
        pages_ = Pages::None;
        page_ = 0;
        pageCount_ = 1;
        frame_ = 0;
        const imaging::Picture& picture = PMultiImage1->picture();
        if (picture.empty()) {
            canvas_->clear();
            canvas_->setZoom(1);
            canvas_->resize(PMultiImage1->size());
            zoom_ = 1;
        } else {
            // The canvas must hold the picture before pictureSize is asked, which otherwise
            // answers with the component's size. A picture of 3840 by 2160 on a screen area of
            // 1920 by 1080 has to open below half size, since the margins take 45 of the 1080
            // rows.
            canvas_->showGraphic(*picture.graphic());
            if (!keepZoom_)
                zoom_ = openingZoom(pictureSize(), screenArea().size());
            canvas_->setZoom(zoom_);
        }
        showZoom();
        showPages();
    } catch (...) {
    }
}

// These are written out here for the same reason as the window's destructor: moving or destroying
// the animation needs its complete type.
TOKBottomDlg::Further::Further() = default;
TOKBottomDlg::Further::Further(Further&&) noexcept = default;
TOKBottomDlg::Further& TOKBottomDlg::Further::operator=(Further&&) noexcept = default;
TOKBottomDlg::Further::~Further() = default;

std::int64_t TOKBottomDlg::Further::heldBytes() const
{
    return animation ? animation->heldBytes() : 0;
}

namespace {

enum class Several { None, Gif, Tiff, Icon };

// The kind of file of several pictures fileName's extension names.
Several severalOf(const QString& fileName)
{
    // Only the part after the last dot counts, in any case: "scan.old.TIF" gives "tif". The
    // content is not looked at here.
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == QLatin1String("gif"))
        return Several::Gif;
    if (ext == QLatin1String("tif") || ext == QLatin1String("tiff"))
        return Several::Tiff;
    return ext == QLatin1String("ico") ? Several::Icon : Several::None;
}

} // namespace

bool TOKBottomDlg::mayHoldFurther(const QString& fileName)
{
    return severalOf(fileName) != Several::None;
}

// Every early return hands back an empty Further, which opened takes as a file of one picture. A
// failed read is therefore not reported here.
TOKBottomDlg::Further TOKBottomDlg::readFurther(const QString& fileName, const QByteArray* content)
{
    Further further;
    const Several kind = severalOf(fileName);
    if (kind == Several::None)
        return further;
    // Keeps the bytes alive for the view taken of them below. Taking them from content shares the
    // QByteArray's data and does not copy it.
    QByteArray bytes;
    if (content)
        bytes = *content;
    else if (imaging::codecs::readFileBytes(fileName, bytes) != 0)
        return further;
    const auto data = bytesOf(bytes);
    if (kind == Several::Gif) {
        // Counting passes over the pixels; only a file of several frames is decoded again.
        if (imaging::codecs::gifFrameCount(data) < 2)
            return further;
        auto animation =
            std::make_unique<imaging::codecs::GifAnimation>(imaging::codecs::GifAnimation::read(data, kMaxAnimationBytes));
        // Counted again after decoding, since the size limit may have cut the animation short:
        // with a single frame left there is nothing to play.
        if (animation->frameCount() >= 2)
            further.animation = std::move(animation);
    } else if (kind == Several::Tiff) {
        const int pages = imaging::codecs::tiffPageCount(data);
        if (pages > 1)
            further.tiffPages = pages;
    } else {
        const imaging::codecs::IconResult icon = imaging::codecs::readIcon(data);
        if (icon.ok && icon.entries > 1) {
            further.iconEntries = icon.entries;
            further.iconEntry = icon.entry;
        }
    }
    return further;
}

void TOKBottomDlg::opened(const QString& fileName, Further further)
{
    file_ = fileName;
    if (PMultiImage1->picture().empty())
        return;
    // The frames take the place of the component's picture under a zoom already chosen for it, so
    // an animation of another size is not played. The first frame is on the canvas already; only
    // its delay is started.
    if (further.animation && further.animation->size() == pictureSize()) {
        animation_ = std::move(further.animation);
        frame_ = 0;
        playsLeft_ = animation_->repeats();
        frameTimer_->start(animation_->delayMs(0));
    } else if (further.tiffPages > 1) {
        pageCount_ = further.tiffPages;
        pages_ = Pages::Tiff;
    } else if (further.iconEntries > 1) {
        pages_ = Pages::Icon;
        pageCount_ = further.iconEntries;
        // An icon file need not open at its first image: with entry 2 of 4 the panel says "image 3
        // of 4", and stepping goes on from there.
        page_ = further.iconEntry;
    }
    // Frames left unplayed are freed on the disposal thread.
    if (further.animation)
        platform::disposeLater(std::shared_ptr<imaging::codecs::GifAnimation>(std::move(further.animation)));
    showPages();
}

// run passes page_ + 1 or page_ - 1 unchecked; the range test here makes a step past either end do
// nothing. The file is read again for each page.
void TOKBottomDlg::showPage(int page)
{
    if (pages_ == Pages::None || page < 0 || page >= pageCount_ || page == page_)
        return;
    // Set before the page is read, so that a page that cannot be shown still counts as the current
    // one and can be stepped past.
    page_ = page;
    // Read as the component reads the first page; what a damaged page leaves is shown.
    const imaging::LoadOutcome loaded =
        imaging::loadImagePage(file_, page, PMultiImage1->readBits(), PMultiImage1->ImageDither);
    const QImage& image = loaded.decoded.image;
    if (image.isNull()) {
        canvas_->clear();
    } else {
        canvas_->showImage(image, loaded.decoded.colourSpace);
        if (!keepZoom_)
            zoom_ = openingZoom(image.size(), screenArea().size());
        canvas_->setZoom(zoom_);
    }
    showZoom();
    showPages();
    // Added after showPages, which writes the whole text anew: "page 3 of 5" becomes "page 3 of 5
    // unreadable".
    if (image.isNull())
        StatusBar1->setPanelText(kPagePanel, StatusBar1->panelText(kPagePanel) + QStringLiteral(" unreadable"));
    fitWindow();
}

// With three frames and playsLeft_ at 1, frames 0, 1, 2 are followed by a wrap that lowers it to
// 0, then 0, 1, 2 again, and the timer is not restarted. At -1 the count is neither lowered nor 0,
// so the animation goes on for ever.
void TOKBottomDlg::nextFrame()
{
    if (!animation_)
        return;
    int next = frame_ + 1;
    if (next >= animation_->frameCount()) {
        next = 0;
        if (playsLeft_ > 0)
            --playsLeft_;
    }
    frame_ = next;
    canvas_->showImage(animation_->frame(next));
    // The last frame of the last showing stays.
    if (next + 1 < animation_->frameCount() || playsLeft_ != 0)
        frameTimer_->start(animation_->delayMs(next));
}

// Between two frames the timer is running; it is idle once the last frame stays or the window has
// been hidden.
bool TOKBottomDlg::playing() const
{
    return frameTimer_->isActive();
}

void TOKBottomDlg::showZoom()
{
    StatusBar1->setPanelText(kZoomPanel, canvas_->empty() ? QString() : zoomText(zoom_));
}

void TOKBottomDlg::showPages()
{
    QString text;
    if (animation_)
        text = QStringLiteral("%1 frames").arg(animation_->frameCount());
    else if (pages_ == Pages::Tiff)
        text = QStringLiteral("page %1 of %2").arg(page_ + 1).arg(pageCount_);
    else if (pages_ == Pages::Icon)
        text = QStringLiteral("image %1 of %2").arg(page_ + 1).arg(pageCount_);
    StatusBar1->setPanelText(kPagePanel, text);
    StatusBar1->setPanelVisible(kPagePanel, !text.isEmpty());
}

void TOKBottomDlg::repaintNow()
{
    if (!isVisible())
        return;
    canvas_->repaint();
    StatusBar1->repaintNow();
}

// Does not call onKeepZoom, which run does after a choice made in this window; a caller setting
// the choice gets no call back.
void TOKBottomDlg::setKeepZoom(bool keep)
{
    keepZoom_ = keep;
    keepZoomItem_->setChecked(keep);
}

void TOKBottomDlg::setZoom(double zoom, QPoint anchor, bool refit)
{
    if (canvas_->empty())
        return;
    // Fitting can ask for more than the steps allow: 10 by 10 pixels in a view of 1000 by 1000
    // would need a zoom of 100, and get 16.
    zoom = std::min(zoom, kMaxZoom);
    // The point of the picture under the anchor stays there, wherever the window goes.
    QWidget* view = scroller_->viewport();
    // The anchor is held in screen coordinates because fitWindow may move the window, and turned
    // back into the view's at the end.
    const QPoint global = view->mapToGlobal(anchor);
    // Must be worked out before zoom_ changes, as it divides by the old zoom. A point at 300 under
    // zoom 1.5 is 200 in the picture, and lies at 400 under zoom 2.
    const QPointF at = QPointF(scroller_->pictureAt(anchor)) / zoom_;
    zoom_ = zoom;
    canvas_->setZoom(zoom);
    showZoom();
    if (refit)
        fitWindow();
    scroller_->bringUnder((at * zoom).toPoint(), view->mapFromGlobal(global));
}

void TOKBottomDlg::run(ViewerCommand command)
{
    if (const std::optional<Step> step = stepOf(command)) {
        if (onBrowse)
            onBrowse(*step);
        return;
    }
    const QSize view = scroller_->viewport()->size();
    const QPoint centre(view.width() / 2, view.height() / 2);
    // The scroll area is asked before the switch; a command it answers with true goes no further.
    if (scroller_->panFor(command))
        return;
    switch (command) {
    case ViewerCommand::NextPage: showPage(page_ + 1); break;
    case ViewerCommand::PreviousPage: showPage(page_ - 1); break;
    case ViewerCommand::ZoomIn: setZoom(zoomInStep(zoom_), centre); break;
    case ViewerCommand::ZoomOut: setZoom(zoomOutStep(zoom_), centre); break;
    case ViewerCommand::ActualSize: setZoom(1, centre); break;
    // maximumViewportSize is the view without scroll bars, so bars shown at the present zoom do
    // not make the fitted picture smaller.
    case ViewerCommand::FitToWindow:
        // Into the window as it is: fitting the window to the result would change what it fits.
        setZoom(fitZoom(pictureSize(), scroller_->maximumViewportSize()), centre, false);
        break;
    case ViewerCommand::KeepZoom:
        setKeepZoom(!keepZoom_);
        if (onKeepZoom)
            onKeepZoom(keepZoom_);
        break;
    case ViewerCommand::Close: close(); break;
    default: break;
    }
}

QRect TOKBottomDlg::screenArea() const
{
    // Without a screen the window's own bounds serve as the area, so fitting has limits to work
    // with.
    const QScreen* shownOn = screen();
    return shownOn ? shownOn->availableGeometry() : QRect(pos(), frameGeometry().size());
}

QSize TOKBottomDlg::pictureSize() const
{
    return canvas_->empty() ? PMultiImage1->size() : canvas_->pictureSize();
}

bool TOKBottomDlg::event(QEvent* e)
{
    if (e->type() == QEvent::Show && !shownBefore_) {
        // Sent before the window is mapped, so it appears in its place.
        shownBefore_ = true;
        platform::setOuterSize(*this, QSize(496, 435));
        platform::centreOnScreen(*this);
    }
    // Comes with every activation, not just the first, so the window is fitted again each time the
    // user returns to it.
    if (e->type() == QEvent::WindowActivate)
        platform::guarded([this] { FormActivate(); });
    return QWidget::event(e);
}

void TOKBottomDlg::resizeEvent(QResizeEvent* e)
{
    // Along the bottom edge, across the whole width, whatever the image makes of the window;
    // the picture above it.
    StatusBar1->setGeometry(0, height() - kStatusBarHeight, width(), kStatusBarHeight);
    // At a height of 435 the picture gets the upper 419 rows and the status bar the last 16. The
    // lower bound of 0 covers a window lower than the bar.
    scroller_->setGeometry(0, 0, width(), std::max(0, height() - kStatusBarHeight));
    QWidget::resizeEvent(e);
}

void TOKBottomDlg::keyPressEvent(QKeyEvent* e)
{
    const std::optional<ViewerCommand> command = commandForKey(e->key(), e->modifiers());
    if (!command) {
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
    platform::guarded([&] { run(*command); });
}

void TOKBottomDlg::hideEvent(QHideEvent* e)
{
    // No frames are painted for a window nobody sees. The animation and frame_ are kept.
    frameTimer_->stop();
    QWidget::hideEvent(e);
}
