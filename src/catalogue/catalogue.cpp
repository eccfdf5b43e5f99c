// The catalogue build and the two thumbnail renderers.
#include "app/main_window.h"

#include "catalogue/listfiles.h"
#include "catalogue/thumbnail_cache.h"
#include "imaging/decode_ahead.h"
#include "imaging/graphics.h"
#include "imaging/load_thumbnail.h"
#include "imaging/multiimage.h"
#include "platform/application.h"
#include "platform/dirlist.h"
#include "platform/imagelist.h"
#include "platform/listview.h"
#include "platform/messagedlg.h"
#include "platform/statusbar.h"
#include "view_print/thumbnail_form.h"

#include <QLabel>
#include <QPainter>
#include <QProgressBar>

#include <chrono>

namespace {

const QColor kMask(255, 255, 255);

// Runs at the end of a build however it ends.
class BuildEnding {
public:
    explicit BuildEnding(TForm1& form) : form_(form) {}
    ~BuildEnding()
    {
        form_.stopPrefetch();
        if (form_.thumbnailCache)
            form_.thumbnailCache->endBuild();
        form_.FoundFiles.clear();
        form_.ProgressBar1->hide();
        form_.enablewindow();
        form_.StatusBar1->setPanelText(0, QStringLiteral("Finished"));
    }
    BuildEnding(const BuildEnding&) = delete;
    BuildEnding& operator=(const BuildEnding&) = delete;

private:
    TForm1& form_;
};

} // namespace

void TForm1::UpdateListbox()
{
    platform::app().ProcessMessages();
    disablewindow();
    BuildEnding ending(*this);

    ProgressBar1->show();
    ProgressBar1->setValue(0);
    StatusBar1->setPanelText(0, QStringLiteral("Creating Thumb Nails"));
    StatusBar1->repaintNow();
    FoundFiles.clear();

    // The kind's items form one exclusive group, so the checked one decides.
    const QString ext = QLatin1String(kinds()[std::size_t(currentKind())].extension);

    ImageList1->Clear();
    ListView1->Clear();
    ListFiles(DirectoryListBox1->Directory(), ext, FoundFiles);

    const int count = int(FoundFiles.size());
    ImageList1->reserve(count);
    if (thumbnailCache)
        thumbnailCache->startBuild();
    if (ext != QLatin1String("ico") && decodeThreads >= 0 && count > 1) {
        const QSize box(ThumbWidth, ThumbHeight);
        const int bits = Form3->PMultiImage1->readBits();
        const bool dither = Form3->PMultiImage1->ImageDither;
        ThumbnailCache* cache = thumbnailCache.get();
        imaging::AheadOptions options;
        options.threads = decodeThreads;
        prefetch_ = std::make_unique<imaging::DecodeAhead<imaging::LoadOutcome>>(
            count,
            [names = FoundFiles, box, bits, dither, cache](int index, imaging::codecs::DecodeBudget* budget) {
                return cache ? cache->load(names[index], box, bits, dither, budget)
                             : imaging::loadThumbnail(names[index], box, bits, dither, budget);
            },
            options,
            cache && cache->memoryInUse() > 0
                ? [names = FoundFiles, box, bits, dither, cache](int index) {
                      return cache->recall(names[index], box, bits, dither);
                  }
                : imaging::DecodeAhead<imaging::LoadOutcome>::Kept());
    }
    int shown = -1;
    std::chrono::steady_clock::time_point painted;
    for (int i = 0; i < count; ++i) {
        if (ext == QLatin1String("ico"))
            IconSet(i);
        else
            ImageSet(i);
        ListView1->AddItem(FoundFiles[i], i, -1);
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

void TForm1::ImageSet(int index)
{
    imaging::Bitmap thumb;
    thumb.setWidth(ThumbWidth);
    thumb.setHeight(ThumbHeight);
    QString name;
    try {
        name = FoundFiles.at(index);
        // Decoded for the thumbnail's size, ahead on the workers or here when there are none;
        // or kept from an earlier build, of this run or another, when the file is unchanged.
        imaging::TPMultiImage* component = Form3->PMultiImage1;
        const QSize box(ThumbWidth, ThumbHeight);
        component->applyLoad(prefetch_ ? prefetch_->take(index)
                             : thumbnailCache
                                 ? thumbnailCache->load(name, box, component->readBits(), component->ImageDither)
                                 : imaging::loadThumbnail(name, box, component->readBits(), component->ImageDither));
        const imaging::Picture& picture = Form3->PMultiImage1->picture();
        const imaging::Bitmap* bitmap = picture.bitmap();
        if (bitmap && bitmap->image().size() == box && bitmap->image().format() == QImage::Format_RGB32) {
            // An opaque picture of the box's size covers the white bitmap pixel for pixel: the
            // painter would only copy it, at a cost that a rebuild from memory notices.
            ImageList1->AddMasked(bitmap->image(), kMask);
            return;
        }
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

void TForm1::IconSet(int index)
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
        QImage error(ImageList1->width(), ImageList1->height(), QImage::Format_RGB32);
        error.fill(Qt::white);
        imaging::drawErrorMark(error);
        ImageList1->AddMasked(error, kMask);
    }
}

void TForm1::stopPrefetch()
{
    prefetch_.reset();
}
