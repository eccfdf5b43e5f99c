/*
 * Fills the list with one thumbnail per file of a folder and answers the commands' questions about
 * its items. The centre is rebuild: it empties the lists, scans for names, starts workers where
 * they can help, then walks the files in order, with ImageSet or IconSet appending an image before
 * the item that shows it is added. ImageSet takes its picture from prefetch_, else from the
 * thumbnail cache, else from a direct load, and passes it through the shared component_.
 * BuildEnding clears what a build leaves behind.
 */
#include "catalogue/catalogue.h"

#include "catalogue/listfiles.h"
#include "catalogue/thumbnail_cache.h"
#include "imaging/decode_ahead.h"
#include "imaging/graphics.h"
#include "imaging/load_thumbnail.h"
#include "imaging/memory_budget.h"
#include "imaging/multi_image.h"
#include "platform/application.h"
#include "platform/directory_list_box.h"
#include "platform/drive_combo_box.h"
#include "platform/image_list.h"
#include "platform/list_view.h"
#include "platform/messagedlg.h"
#include "platform/status_bar.h"

#include <QItemSelection>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>

#include <chrono>

namespace {

const QColor kMask(255, 255, 255);

// Runs at the end of a build however it ends, before the busy state is left.
class BuildEnding {
public:
    // Takes the pointer by reference because it is made before the build fills prefetch_, and must
    // see whatever is there at the end.
    BuildEnding(Catalogue& catalogue, std::unique_ptr<imaging::DecodeAhead<imaging::LoadOutcome>>& prefetch, QProgressBar& progress)
        : catalogue_(catalogue), prefetch_(prefetch), progress_(progress)
    {
    }
    ~BuildEnding()
    {
        // The workers' tasks hold a raw pointer to the thumbnail cache, so they are dropped before
        // the cache is told that the build is over.
        prefetch_.reset();
        if (catalogue_.thumbnailCache)
            catalogue_.thumbnailCache->endBuild();
        catalogue_.FoundFiles.clear();
        progress_.hide();
    }
    BuildEnding(const BuildEnding&) = delete;
    BuildEnding& operator=(const BuildEnding&) = delete;

private:
    Catalogue& catalogue_;
    std::unique_ptr<imaging::DecodeAhead<imaging::LoadOutcome>>& prefetch_;
    QProgressBar& progress_;
};

} // namespace

Catalogue::Catalogue(const Widgets& widgets)
    : thumbnailCache(std::make_unique<ThumbnailCache>(imaging::pictureMemoryBudget() / 4))
    , window_(widgets.window)
    , DirectoryListBox1(widgets.directories)
    , ListView1(widgets.list)
    , ImageList1(widgets.images)
    , ProgressBar1(widgets.progress)
    , Label1(widgets.count)
    , StatusBar1(widgets.status)
{
}

// Defaulted here and not in the header, where ThumbnailCache and DecodeAhead are only declared:
// deleting them needs the complete types.
Catalogue::~Catalogue() = default;

void Catalogue::SetImageSize()
{
    ImageList1->setHeight(ThumbHeight);
    ImageList1->setWidth(ThumbWidth);
}

void Catalogue::useIconSize()
{
    ImageList1->setWidth(32);
    ImageList1->setHeight(32);
}

void Catalogue::applyThumbSize()
{
    ImageList1->setWidth(ThumbWidth);
    ImageList1->setHeight(ThumbHeight);
    // Null until the thumbnail form has handed its component over. Each resize changes one side
    // and reads the other back, so 40 x 40 becomes 80 x 60 by way of 80 x 40.
    if (component_) {
        component_->resize(ThumbWidth, component_->height());
        component_->resize(component_->width(), ThumbHeight);
    }
}

QString Catalogue::browsingDirectory() const
{
    return DirectoryListBox1->Directory();
}

void Catalogue::rereadDirectories()
{
    DirectoryListBox1->Update();
}

QString Catalogue::caption(int index) const
{
    return ListView1->caption(index);
}

void Catalogue::setCaption(int index, const QString& caption)
{
    ListView1->setCaption(index, caption);
}

int Catalogue::selectedCount() const
{
    return ListView1->selCount();
}

int Catalogue::firstSelected() const
{
    return ListView1->firstSelected();
}

QStringList Catalogue::captions() const
{
    QStringList out;
    out.reserve(ListView1->itemCount());
    for (int i = 0; i < ListView1->itemCount(); ++i)
        out << ListView1->caption(i);
    return out;
}

QStringList Catalogue::selectedCaptions() const
{
    QStringList out;
    for (int i = 0; i < ListView1->itemCount(); ++i)
        if (ListView1->isSelected(i))
            out << ListView1->caption(i);
    return out;
}

void Catalogue::selectAll()
{
    const int count = ListView1->itemCount();
    // With no items the range below would end at row -1.
    if (count == 0)
        return;
    // One range, so that selecting many items costs one change and not one each.
    QAbstractItemModel* model = ListView1->model();
    ListView1->selectionModel()->select(QItemSelection(model->index(0, 0), model->index(count - 1, 0)),
                                        QItemSelectionModel::Select);
}

bool Catalogue::sorted() const
{
    return ListView1->sortType() == platform::SortType::stText;
}

bool Catalogue::toggleSorted()
{
    if (sorted()) {
        // Switched off before the rebuild, which would otherwise add its items to a list still set
        // to sort by text.
        ListView1->setSortType(platform::SortType::stNone);
        rebuild();
        return false;
    }
    ListView1->setSortType(platform::SortType::stText);
    return true;
}

// The returned object is the busy state: the caller must keep it in a variable, since a discarded
// result ends it at once.
platform::BusyScope Catalogue::busy() const
{
    return platform::BusyScope(*window_);
}

platform::BusyScope Catalogue::busy(const QString& finalText) const
{
    return platform::BusyScope(*window_, *StatusBar1, finalText);
}

void Catalogue::showStatus(const QString& text) const
{
    StatusBar1->setPanelText(0, text);
}

void Catalogue::showStatusNow(const QString& text) const
{
    StatusBar1->setPanelText(0, text);
    StatusBar1->repaintNow();
}

void Catalogue::rebuild()
{
    // Events already queued are handled here, before the busy state begins and while the old items
    // still stand.
    platform::app().ProcessMessages();
    platform::BusyScope busy(*window_, *StatusBar1, QStringLiteral("Finished"));
    // Must stay declared after busy. Locals are destroyed in reverse order, so this cleanup runs
    // first, on an exception as well.
    BuildEnding ending(*this, prefetch_, *ProgressBar1);

    ProgressBar1->show();
    ProgressBar1->setValue(0);
    StatusBar1->setPanelText(0, QStringLiteral("Creating Thumb Nails"));
    StatusBar1->repaintNow();
    FoundFiles.clear();

    const KindInfo& kind = kindInfo(currentKind());
    const QString ext = QLatin1String(kind.extension);

    ImageList1->Clear();
    ListView1->Clear();
    // ListFiles appends, hence the clearing above. A null alsoListed becomes an empty string,
    // which stands for no second extension.
    ListFiles(browsingDirectory(), ext, FoundFiles, QLatin1String(kind.alsoListed));

    const int count = int(FoundFiles.size());
    ImageList1->reserve(count);
    if (thumbnailCache)
        thumbnailCache->startBuild();
    // Icons are loaded by IconSet without workers, and a single file leaves nothing to decode
    // ahead. In those cases, or with decodeThreads at -1, prefetch_ stays null.
    if (ext != QLatin1String("ico") && decodeThreads >= 0 && count > 1) {
        const QSize box(ThumbWidth, ThumbHeight);
        // The component is read here, on the user-interface thread. The callbacks below capture
        // copies of these values and of the names, so they touch neither the component nor
        // FoundFiles.
        const int bits = component_->readBits();
        const bool dither = component_->ImageDither;
        ThumbnailCache* cache = thumbnailCache.get();
        imaging::AheadOptions options;
        options.threads = decodeThreads;
        options.fileOf = [names = FoundFiles](int index) { return names[index]; };
        prefetch_ = std::make_unique<imaging::DecodeAhead<imaging::LoadOutcome>>(
            count,
            [names = FoundFiles, box, bits, dither, cache](int index, imaging::codecs::DecodeBudget* budget) {
                return cache ? cache->load(names[index], box, bits, dither, budget)
                             : imaging::loadThumbnail(names[index], box, bits, dither, budget);
            },
            options,
            cache && cache->memoryInUse() > 0
                ? [names = FoundFiles, box, bits, dither, cache](int index) {
                      // Offered only when the cache already holds something in memory; otherwise
                      // an empty Kept is passed and no lookups are made.
                      return cache->recall(names[index], box, bits, dither);
                  }
                : imaging::DecodeAhead<imaging::LoadOutcome>::Kept());
    }
    // No bar position is -1, and painted starts at the clock's epoch, so the first pass normally
    // repaints at once.
    int shown = -1;
    std::chrono::steady_clock::time_point painted;
    for (int i = 0; i < count; ++i) {
        if (ext == QLatin1String("ico"))
            IconSet(i);
        else
            ImageSet(i);
        // Image i belongs to item i only because both lists were emptied and each renderer appends
        // exactly one image, on failure too.
        ListView1->AddItem(FoundFiles[i], i, -1);
        // The position counts the files before this one: four files give 25, 50 and 75, and the
        // bar is hidden without reaching 100.
        if (i > 0)
            ProgressBar1->setValue(ProgressPosition(i, count));
        // Repainting an unchanged bar shows nothing new, and costs more than the rest of a
        // small file's turn; nor does repainting it faster than a screen shows frames, which
        // would take most of a rebuild from kept thumbnails.
        const auto now = std::chrono::steady_clock::now();
        if (ProgressBar1->value() != shown && now - painted >= std::chrono::milliseconds(15)) {
            shown = ProgressBar1->value();
            painted = now;
            ProgressBar1->repaint();
        }
    }
    Label1->setText(QString::number(count) + (count == 1 ? QStringLiteral(" File") : QStringLiteral(" Files")));
}

// An exception from loading, applying or drawing ends in the catch, which reports the file and
// appends a marked image; the build then goes on with the next file.
void Catalogue::ImageSet(int index)
{
    imaging::Bitmap thumb;
    thumb.setWidth(ThumbWidth);
    thumb.setHeight(ThumbHeight);
    // Declared outside the try block so that the message in the catch can name the file.
    QString name;
    try {
        name = FoundFiles.at(index);
        // Decoded for the thumbnail's size, ahead on the workers or here when there are none;
        // or kept from an earlier build, of this run or another, when the file is unchanged.
        imaging::TPMultiImage* component = component_;
        const QSize box(ThumbWidth, ThumbHeight);
        component->applyLoad(prefetch_ ? prefetch_->take(index)
                             : thumbnailCache
                                 ? thumbnailCache->load(name, box, component->readBits(), component->ImageDither)
                                 : imaging::loadThumbnail(name, box, component->readBits(), component->ImageDither));
        const imaging::Picture& picture = component->picture();
        const imaging::Bitmap* bitmap = picture.bitmap();
        if (bitmap && bitmap->image().size() == box && bitmap->image().format() == QImage::Format_RGB32) {
            // An opaque picture of the box's size covers the white bitmap pixel for pixel: the
            // painter would only copy it, at a cost that a rebuild from memory notices.
            ImageList1->AddMasked(bitmap->image(), kMask);
            return;
        }
        // An empty picture still adds the blank bitmap, which keeps the image numbers in step with
        // the items. The painter lives only in this block, so it has finished with the image
        // before AddMasked reads it.
        if (!picture.empty()) {
            QPainter painter(&thumb.image());
            picture.graphic()->draw(painter, QRect(0, 0, ThumbWidth, ThumbHeight));
        }
        ImageList1->AddMasked(thumb.image(), kMask);
    } catch (const std::exception&) {
        platform::MessageDlg(QStringLiteral("Error Creating Thumb Nail For ") + name,
                             platform::MsgDlgType::mtError, platform::mbOK, 0);
        imaging::drawErrorMark(thumb.image());
        ImageList1->AddMasked(thumb.image(), kMask);
    }
}

void Catalogue::IconSet(int index)
{
    imaging::Icon icon;
    QString name;
    try {
        name = FoundFiles.at(index);
        icon.loadFromFile(name);
        ImageList1->AddIcon(icon.image());
    } catch (const std::exception&) {
        platform::MessageDlg(QStringLiteral("Unable To Create Thumb For ") + name,
                             platform::MsgDlgType::mtError, platform::mbOK, 0);
        // Sized from the image list and not from ThumbWidth and ThumbHeight, since icons are shown
        // at the list's own icon size.
        QImage error(ImageList1->width(), ImageList1->height(), QImage::Format_RGB32);
        // A new QImage holds uninitialised pixels, so it is filled before the mark is drawn.
        error.fill(Qt::white);
        imaging::drawErrorMark(error);
        ImageList1->AddMasked(error, kMask);
    }
}
