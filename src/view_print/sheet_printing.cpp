#include "view_print/sheet_printing.h"

#include "catalogue/catalogue.h"
#include "imaging/codecs/codec.h"
#include "imaging/decode_ahead.h"
#include "imaging/graphics.h"
#include "imaging/image.h"
#include "imaging/load_thumbnail.h"
#include "imaging/multi_image.h"
#include "platform/application.h"
#include "platform/busy.h"
#include "platform/errors.h"
#include "platform/messagedlg.h"
#include "platform/printer.h"
#include "view_print/thumbnail_form.h"

#include <QPainter>

#include <memory>
#include <span>

namespace view_print {

namespace {

using imaging::Bitmap;

// Reads a bitmap file's bytes back into a bitmap; raises when they hold none.
Bitmap readBitmapData(const QByteArray& data)
{
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                              std::size_t(data.size()));
    imaging::codecs::DecodeResult decoded = imaging::codecs::codecFor(imaging::codecs::Format::Bmp).decode(bytes, {});
    if (!decoded.ok || decoded.image.isNull())
        throw platform::EInvalidGraphic(QStringLiteral("Bitmap image is not valid"));
    return Bitmap(std::move(decoded.image));
}

// Makes the bitmap of each item in turn, as the kind being browsed wants it. Raster pictures
// are decoded for the cell (DCT-scaled JPEG, sampled rows of the other formats) and reduced to
// the cell's device pixels ahead of their turn on worker threads: drawn into the cell with
// pixels repeated or dropped, they give the same device pixels as the full picture would.
class SheetPictures {
public:
    SheetPictures(const Catalogue& catalogue, TForm3& thumbnails, const QStringList& captions)
        : catalogue_(catalogue), thumbnails_(thumbnails), kind_(catalogue.currentKind()),
          cell_(3 * catalogue.ThumbWidth, 3 * catalogue.ThumbHeight), captions_(captions)
    {
        imaging::TPMultiImage* component = thumbnails_.PMultiImage1;
        if (raster() && catalogue.decodeThreads >= 0 && captions.size() > 1) {
            imaging::AheadOptions options;
            options.threads = catalogue.decodeThreads;
            options.fileOf = [names = captions](int index) { return names[index]; };
            ahead_ = std::make_unique<imaging::DecodeAhead<imaging::LoadOutcome>>(
                int(captions.size()),
                [names = captions, cell = cell_, bits = component->readBits(),
                 dither = component->ImageDither](int index, imaging::codecs::DecodeBudget* budget) {
                    return imaging::loadThumbnail(names[index], cell, bits, dither, budget);
                },
                options);
        }
    }

    // The bitmap of item index; on a failure the error box, then the error picture.
    Bitmap make(int index)
    {
        Bitmap bitmap;
        try {
            makeInto(bitmap, index);
        } catch (const std::exception&) {
            platform::MessageDlg(QStringLiteral("Error Creating Thumb Nail For ") + captions_[index],
                                 platform::MsgDlgType::mtError, platform::mbOK, 0);
            bitmap.setSize(cell_.width(), cell_.height());
            imaging::drawErrorMark(bitmap.image());
        }
        return bitmap;
    }

    QSize cell() const { return cell_; }

private:
    bool raster() const { return kindInfo(kind_).format.has_value(); }

    void makeInto(Bitmap& bitmap, int index)
    {
        const QString& name = captions_[index];
        if (raster()) {
            // The thumbnail component loads the picture and saves it as a bitmap file with its
            // own settings, here into memory; the bitmap is read back from that.
            imaging::TPMultiImage* component = thumbnails_.PMultiImage1;
            component->applyLoad(ahead_ ? ahead_->take(index)
                                        : imaging::loadThumbnail(name, cell_, component->readBits(),
                                                                 component->ImageDither));
            QByteArray data;
            component->saveToData(imaging::codecs::Format::Bmp, data);
            bitmap = readBitmapData(data);
            return;
        }
        // Metafiles are played over the whole cell; icons keep their own size in a bitmap 15
        // pixels smaller than the thumbnail each way, cut off where they do not fit.
        const bool icon = kind_ == ImageKind::Icon;
        bitmap.setWidth(icon ? catalogue_.ThumbWidth - 15 : cell_.width());
        bitmap.setHeight(icon ? catalogue_.ThumbHeight - 15 : cell_.height());
        imaging::TImage* holder = thumbnails_.Image1;
        holder->loadFromFile(name);
        QPainter painter(&bitmap.image());
        holder->picture().graphic()->draw(painter, QRect(0, 0, bitmap.width(), bitmap.height()));
    }

    const Catalogue& catalogue_;
    TForm3& thumbnails_;
    const ImageKind kind_;
    const QSize cell_;
    const QStringList& captions_;
    std::unique_ptr<imaging::DecodeAhead<imaging::LoadOutcome>> ahead_;
};

} // namespace

void printSheets(Catalogue& catalogue, TForm3& thumbnails)
{
    platform::Printer& printer = platform::printer();
    if (!printer.executePrintDialog())
        return;
    platform::app().ProcessMessages();
    platform::BusyScope busy = catalogue.busy(QStringLiteral("Finished Printing Images"));
    catalogue.showStatus(QStringLiteral("Printing Images"));
    platform::app().ProcessMessages();

    printer.Font.setPointSize(8);
    // A job that a failure leaves unfinished is discarded: no pages reach the printer and no
    // file is left, since a sheet that misses items would pass for a whole one.
    platform::PrintJob job(printer);

    const QStringList captions = catalogue.captions();
    SheetPictures pictures(catalogue, thumbnails, captions);
    const int cw = pictures.cell().width();
    const int ch = pictures.cell().height();
    int left = 0;
    int top = 0;
    for (int i = 0; i < captions.size(); ++i) {
        const Bitmap bitmap = pictures.make(i);
        imaging::stretchDraw(printer.Canvas(), QRect(left, top, cw, ch), bitmap.image());
        printer.TextOut(left, top + ch + 10, captions[i]);
        left += cw + 100;
        if (left + cw > printer.PageWidth()) {
            top += ch + 100;
            left = 0;
        }
        if (printer.PageHeight() < top + ch + 200 && i + 1 < captions.size()) {
            printer.NewPage();
            left = 0;
            top = 0;
        }
    }
    job.End();
}

} // namespace view_print
