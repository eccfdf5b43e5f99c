#include "view_print/browser.h"

#include "imaging/codecs/pages.h"
#include "imaging/decode_ahead.h"
#include "imaging/image.h"
#include "imaging/multi_image.h"
#include "platform/disposal.h"
#include "platform/files.h"
#include "platform/messagedlg.h"
#include "platform/status_bar.h"
#include "view_print/metafile_viewer.h"
#include "view_print/viewer_layout.h"
#include "view_print/viewer_window.h"

#include <QEvent>
#include <QFileInfo>
#include <QScreen>
#include <QTimer>

#include <optional>

namespace view_print {

namespace {

// Moves window to corner, then just enough to lie inside its screen's available area.
void placeAt(QWidget& window, QPoint corner)
{
    window.move(corner);
    if (const QScreen* screen = window.screen()) {
        const QRect outer = window.frameGeometry();
        const QPoint inside = keptInside(outer, screen->availableGeometry());
        if (inside != outer.topLeft())
            window.move(inside);
    }
}

} // namespace

bool isMetafileName(const QString& caption)
{
    return QFileInfo(caption).suffix().compare(QLatin1String("wmf"), Qt::CaseInsensitive) == 0;
}

struct DecodedAhead {
    imaging::LoadOutcome outcome;
    // The further frames or pages, read here too: an animation's frames took the interface
    // thread longer than the picture did.
    TOKBottomDlg::Further further;
    // The file as it was before it was read: a picture decoded ahead is shown only while its
    // file is still the same, so that a file replaced meanwhile (by a conversion into the same
    // folder, say) is read again.
    std::optional<platform::FileStamp> stamp;
};

std::int64_t heldBytes(const DecodedAhead& decoded)
{
    return imaging::heldBytes(decoded.outcome) + decoded.further.heldBytes();
}

// The further frames of a large animation, read apart from its picture.
struct FramesRead {
    TOKBottomDlg::Further further;
};

std::int64_t heldBytes(const FramesRead& read)
{
    return read.further.heldBytes();
}

namespace {

// An animation of more pixels than this in all has its frames read on a worker when it is
// viewed in its turn: about 10 ms of decoding, enough for the window to show late.
constexpr std::int64_t kFramesReadApart = 2'000'000;

// Whether the animation in content, whose first frame is picture, has frames enough to read
// apart.
bool framesTakeLong(const QString& caption, const imaging::Picture& picture, const QByteArray& content)
{
    if (picture.empty() || QFileInfo(caption).suffix().compare(QLatin1String("gif"), Qt::CaseInsensitive) != 0)
        return false;
    const int frames = imaging::codecs::gifFrameCount(
        {reinterpret_cast<const std::uint8_t*>(content.constData()), std::size_t(content.size())});
    return std::int64_t(picture.width()) * picture.height() * frames > kFramesReadApart;
}

} // namespace

struct Browser::Frames {
    QString caption;
    int shown = 0;  // the picture they belong to
    std::shared_ptr<std::atomic<bool>> done;
    std::unique_ptr<imaging::DecodeAhead<FramesRead>> pool;
};

// The items after the one shown in the direction of travel, and their decodes.
struct Browser::Ahead {
    QStringList names;
    int direction = 1;
    int taken = 0;
    std::unique_ptr<imaging::DecodeAhead<DecodedAhead>> pool;
    std::shared_ptr<std::atomic<int>> retiring;  // counted down once the pool has stopped

    Ahead() = default;
    Ahead(const Ahead&) = delete;
    Ahead& operator=(const Ahead&) = delete;
    ~Ahead()
    {
        pool.reset();
        if (retiring)
            --*retiring;
    }
};

// Lets go of what was decoded ahead once neither viewer window is shown. The windows are
// watched as plain widgets: a window being destroyed is hidden once it is no more than that.
class Browser::HideWatch : public QObject {
public:
    HideWatch(Browser& browser, QWidget& viewer, QWidget& metafileViewer)
        : browser_(browser), viewer_(&viewer), metafileViewer_(&metafileViewer)
    {
        viewer.installEventFilter(this);
        metafileViewer.installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Hide && !(viewer_ && viewer_->isVisible())
            && !(metafileViewer_ && metafileViewer_->isVisible()))
            browser_.dropAhead();
        return false;
    }

private:
    Browser& browser_;
    QPointer<QWidget> viewer_;
    QPointer<QWidget> metafileViewer_;
};

Browser::Browser(Catalogue catalogue, TOKBottomDlg& viewer, TForm7& metafileViewer)
    : catalogue_(std::move(catalogue)), viewer_(&viewer), metafileViewer_(&metafileViewer),
      retiring_(std::make_shared<std::atomic<int>>(0)),
      hideWatch_(std::make_unique<HideWatch>(*this, viewer, metafileViewer))
{
    viewer.onBrowse = [this](Step s) {
        if (viewer_)
            step(s, *viewer_);
    };
    metafileViewer.onBrowse = [this](Step s) {
        if (metafileViewer_)
            step(s, *metafileViewer_);
    };
    // One choice for both windows.
    viewer.onKeepZoom = [this](bool keep) {
        if (metafileViewer_)
            metafileViewer_->setKeepZoom(keep);
    };
    metafileViewer.onKeepZoom = [this](bool keep) {
        if (viewer_)
            viewer_->setKeepZoom(keep);
    };
}

Browser::~Browser()
{
    dropAhead();
    dropFrames();
    // The windows may have gone first, at the end of the run.
    if (viewer_) {
        viewer_->onBrowse = nullptr;
        viewer_->onKeepZoom = nullptr;
    }
    if (metafileViewer_) {
        metafileViewer_->onBrowse = nullptr;
        metafileViewer_->onKeepZoom = nullptr;
    }
}

void Browser::view(const QString& caption, bool metafile)
{
    dropAhead();
    const QStringList items = catalogue_.items ? catalogue_.items() : QStringList();
    at_ = caption;
    atIndex_ = int(items.indexOf(caption));
    show(caption, metafile, nullptr, nullptr);
    if (atIndex_ >= 0)
        decodeAheadFrom(items, atIndex_, 1);
}

void Browser::step(Step step, QWidget& from)
{
    if (catalogue_.busy && catalogue_.busy())
        return;
    const QStringList items = catalogue_.items();
    const int count = int(items.size());
    if (count == 0)
        return;
    int at = atIndex_ >= 0 && atIndex_ < count && items[atIndex_] == at_ ? atIndex_ : int(items.indexOf(at_));
    int target = -1;
    int direction = 1;
    switch (step) {
    case Step::Next:
        // An item that has gone from the catalogue was followed by the one now in its place.
        target = at >= 0 ? at + 1 : std::max(atIndex_, 0);
        break;
    case Step::Previous:
        target = at >= 0 ? at - 1 : std::min(atIndex_, count) - 1;
        direction = -1;
        break;
    case Step::First:
        target = 0;
        break;
    case Step::Last:
        target = count - 1;
        direction = -1;
        break;
    }
    if (target < 0 || target >= count || target == at)
        return;
    at_ = items[target];
    atIndex_ = target;
    const bool metafile = isMetafileName(at_);
    // The picture shown goes before the next is taken, so that it and the ones decoded ahead
    // are never all held at once.
    if (!metafile && viewer_)
        viewer_->dropPicture();
    const std::unique_ptr<DecodedAhead> decoded = takeAhead(at_, direction);
    show(at_, metafile, &from, decoded.get());
    decodeAheadFrom(items, target, direction);
}

std::unique_ptr<DecodedAhead> Browser::takeAhead(const QString& caption, int direction)
{
    if (!ahead_)
        return nullptr;
    Ahead& ahead = *ahead_;
    if (ahead.direction != direction || ahead.taken >= int(ahead.names.size()) || ahead.names[ahead.taken] != caption) {
        dropAhead();
        return nullptr;
    }
    auto decoded = std::make_unique<DecodedAhead>();
    try {
        *decoded = ahead.pool->take(ahead.taken++);
    } catch (...) {
        dropAhead();
        return nullptr;
    }
    if (ahead.taken >= int(ahead.names.size()))
        dropAhead();
    if (isMetafileName(caption) || decoded->stamp != platform::stampOfFile(caption))
        return nullptr;
    return decoded;
}

void Browser::decodeAheadFrom(const QStringList& items, int index, int direction)
{
    if (ahead_ || !viewer_ || (catalogue_.decodeAhead && !catalogue_.decodeAhead()))
        return;
    if (*retiring_ > 0) {
        const bool waiting = pending_.index >= 0;
        pending_ = {items, index, direction};
        if (!waiting)
            QTimer::singleShot(2, hideWatch_.get(), [this] { startPending(); });
        return;
    }
    pending_ = {};
    QStringList names;
    for (int i = index + direction; i >= 0 && i < int(items.size()); i += direction)
        names << items[i];
    if (names.isEmpty())
        return;
    auto ahead = std::make_shared<Ahead>();
    ahead->names = names;
    ahead->direction = direction;
    imaging::AheadOptions options;
    options.threads = kAhead;
    options.window = kAhead;
    // Read as the component reads them; metafiles are quick to read in their turn.
    auto work = [names, bits = viewer_->PMultiImage1->readBits(),
                 dither = viewer_->PMultiImage1->ImageDither](int index, imaging::codecs::DecodeBudget* budget) {
        DecodedAhead decoded;
        const QString& name = names[index];
        if (isMetafileName(name))
            return decoded;
        decoded.stamp = platform::stampOfFile(name);
        try {
            imaging::codecs::DecodeBudget::Share share(budget);
            // A file that may hold further pictures is read whole once, for both.
            QByteArray content;
            const bool further = TOKBottomDlg::mayHoldFurther(name);
            decoded.outcome = imaging::loadImageFile(name, bits, dither, {}, &share, further ? &content : nullptr);
            // An icon file is read as a graphic, which hands back no content: it is small.
            const bool loaded = (decoded.outcome.kind == imaging::LoadOutcome::Kind::Raster && decoded.outcome.decoded.ok)
                                || decoded.outcome.kind == imaging::LoadOutcome::Kind::Graphic;
            if (further && loaded)
                decoded.further = TOKBottomDlg::readFurther(name, content.isEmpty() ? nullptr : &content);
        } catch (...) {
            decoded.stamp = {};  // out of memory: read again in its turn
        }
        return decoded;
    };
    ahead->pool = std::make_unique<imaging::DecodeAhead<DecodedAhead>>(int(names.size()), work, options);
    if (ahead->pool->workers() == 0)
        return;  // no thread: each picture is read in its turn
    ahead_ = std::move(ahead);
}

void Browser::startPending()
{
    if (pending_.index < 0)
        return;
    if (*retiring_ > 0) {
        QTimer::singleShot(2, hideWatch_.get(), [this] { startPending(); });
        return;
    }
    const Pending pending = std::move(pending_);
    pending_ = {};
    decodeAheadFrom(pending.items, pending.index, pending.direction);
}

void Browser::readFramesApart(const QString& caption, const QByteArray& content)
{
    auto frames = std::make_unique<Frames>();
    frames->caption = caption;
    frames->shown = shown_;
    frames->done = std::make_shared<std::atomic<bool>>(false);
    imaging::AheadOptions options;
    options.threads = 1;
    auto work = [name = QFileInfo(caption).absoluteFilePath(), content, done = frames->done](int, imaging::codecs::DecodeBudget*) {
        FramesRead read;
        try {
            read.further = TOKBottomDlg::readFurther(name, &content);
        } catch (...) {
            // Out of memory: the picture stays still.
        }
        done->store(true, std::memory_order_release);
        return read;
    };
    frames->pool = std::make_unique<imaging::DecodeAhead<FramesRead>>(1, work, options);
    frames_ = std::move(frames);
    // Without a thread, take() reads them here at once, as a small animation's are read.
    if (frames_->pool->workers() == 0)
        framesRead();
    else
        QTimer::singleShot(10, hideWatch_.get(), [this] { framesRead(); });
}

void Browser::framesRead()
{
    if (!frames_)
        return;
    if (frames_->pool->workers() > 0 && !frames_->done->load(std::memory_order_acquire)) {
        QTimer::singleShot(10, hideWatch_.get(), [this] { framesRead(); });
        return;
    }
    const std::unique_ptr<Frames> frames = std::move(frames_);
    TOKBottomDlg::Further further = frames->pool->take(0).further;
    if (viewer_ && viewer_->isVisible() && frames->shown == shown_ && viewer_->shownFile() == frames->caption)
        viewer_->opened(frames->caption, std::move(further));
    else if (further.animation)
        platform::disposeLater(std::shared_ptr<imaging::codecs::GifAnimation>(std::move(further.animation)));
}

void Browser::dropFrames()
{
    if (!frames_)
        return;
    // A worker still reading finishes first: not on this thread.
    platform::disposeLater(std::shared_ptr<Frames>(std::move(frames_)));
}

void Browser::dropAhead()
{
    pending_ = {};
    if (!ahead_)
        return;
    // The workers finish the picture they are on before they stop: not on this thread.
    ++*retiring_;
    ahead_->retiring = retiring_;
    platform::disposeLater(std::move(ahead_));
    ahead_.reset();
}

bool Browser::show(const QString& caption, bool metafile, QWidget* from, DecodedAhead* decoded)
{
    if (!viewer_ || !metafileViewer_)
        return false;
    TOKBottomDlg& viewer = *viewer_;
    TForm7& metafileViewer = *metafileViewer_;
    try {
        if (metafile) {
            metafileViewer.Image1->loadFromFile(caption);
            metafileViewer.opened();
            metafileViewer.setWindowTitle(caption);
            metafileViewer.StatusBar1->setPanelText(0, caption);
            if (from == &viewer)
                placeAt(metafileViewer, viewer.frameGeometry().topLeft());
            metafileViewer.show();
            metafileViewer.raise();
            metafileViewer.activateWindow();
            if (from == &viewer)
                viewer.hide();
            else if (from)
                metafileViewer.StatusBar1->repaintNow();
        } else {
            dropFrames();
            ++shown_;
            viewer.dropPicture();
            if (decoded) {
                viewer.PMultiImage1->applyLoad(std::move(decoded->outcome));
                viewer.opened(caption, std::move(decoded->further));
            } else {
                // Read once for the picture and, in a file that may hold more, its further
                // frames or pages: on a share each read of a large file is many round trips.
                imaging::TPMultiImage& component = *viewer.PMultiImage1;
                const bool mayHoldFurther = TOKBottomDlg::mayHoldFurther(caption);
                QByteArray content;
                component.applyLoad(imaging::loadImageFile(caption, component.readBits(), component.ImageDither, {},
                                                           nullptr, mayHoldFurther ? &content : nullptr));
                const bool apart = mayHoldFurther && framesTakeLong(caption, component.picture(), content)
                                   && (!catalogue_.decodeAhead || catalogue_.decodeAhead());
                TOKBottomDlg::Further further;
                if (mayHoldFurther && !apart && !component.picture().empty())
                    further = TOKBottomDlg::readFurther(caption, content.isEmpty() ? nullptr : &content);
                viewer.opened(caption, std::move(further));
                if (apart)
                    readFramesApart(caption, content);
            }
            viewer.setWindowTitle(caption);
            viewer.StatusBar1->setPanelText(0, caption);
            if (from == &metafileViewer)
                viewer.takeOverAt(metafileViewer.frameGeometry().topLeft());
            viewer.Show();
            if (from == &metafileViewer)
                metafileViewer.hide();
            else if (from)
                viewer.repaintNow();
        }
        return true;
    } catch (const std::exception&) {
        platform::MessageDlg(QStringLiteral("Error Loading Image"), platform::MsgDlgType::mtError, platform::mbOK, 0);
        return false;
    }
}

} // namespace view_print
