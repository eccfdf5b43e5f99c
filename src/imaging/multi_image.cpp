// TPMultiImage: loading by file name, painting, printing, and the six save operations.
#include "imaging/multi_image.h"

#include "imaging/codecs/file_io.h"
#include "imaging/shown_colours.h"
#include "platform/errors.h"
#include "platform/messagedlg.h"
#include "platform/printer.h"
#include "platform/screen.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

#include <algorithm>

namespace imaging {

namespace {

codecs::TiffCompression tiffCompressionOf(TTifSaveCompress compress)
{
    switch (compress) {
    case sNONE: return codecs::TiffCompression::None;
    case sLZW: return codecs::TiffCompression::Lzw;
    case sPackBits: return codecs::TiffCompression::PackBits;
    case sDeflate: return codecs::TiffCompression::Deflate;
    }
    // Reached only by a value outside the four enumerators, which is then saved uncompressed.
    return codecs::TiffCompression::None;
}

} // namespace

int autoBitsForScreen(int screenBits)
{
    // Depths up to 4 give 4, 5 to 15 give 8, and 16 or more give 24, so a 16-bit screen already
    // gets full colour.
    if (screenBits <= 4)
        return 4;
    if (screenBits < 16)
        return 8;
    return 24;
}

codecs::EncodeOptions makeEncodeOptions(codecs::Format format, int writeBits, bool dither, int jpegQuality,
                                        int jpegSmoothing, TTifSaveCompress tifCompress, bool pngInterlaced)
{
    codecs::EncodeOptions options;
    options.bitsPerPixel = writeBits;
    // GIF is capped at 8 bits but keeps a lower choice, so 24 becomes 8 and 4 stays 4; JPEG is 24
    // whatever was asked. The other formats take writeBits as it is.
    if (format == codecs::Format::Gif)
        options.bitsPerPixel = std::min(writeBits, 8);
    else if (format == codecs::Format::Jpeg)
        options.bitsPerPixel = 24;
    options.dither = dither;
    options.jpegQuality = jpegQuality;
    options.jpegSmoothing = jpegSmoothing;
    options.tiffCompression = tiffCompressionOf(tifCompress);
    options.pngInterlaced = pngInterlaced;
    return options;
}

TPMultiImage::TPMultiImage(QWidget* parent)
    : QWidget(parent)
{
    // Qt no longer erases the background before a paint, so paintEvent has to cover every pixel of
    // the exposed area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPMultiImage::setImageName(const QString& fileName)
{
    // Runs on the calling thread, with no share and no target size, so the file is decoded in full
    // as a load running alone.
    applyLoad(loadImageFile(fileName, readBits(), ImageDither));
}

void TPMultiImage::applyLoad(LoadOutcome outcome)
{
    // The old picture goes before the outcome is looked at, so a load that fails or raises leaves
    // the control empty rather than showing the previous file.
    picture_.clear();
    // The component adjusts and repaints however the load ends, also when it raises.
    struct Changed {
        TPMultiImage* self;
        // Runs after the switch, when the new picture is in place, and also while the exception
        // below unwinds. Being a destructor, it must not let an exception out: one from
        // pictureChanged, or from a slot connected directly to its signal, would end the program.
        ~Changed() { self->pictureChanged(); }
    } changed{this};

    switch (outcome.kind) {
    case LoadOutcome::Kind::Missing:
    case LoadOutcome::Kind::DecoderRaised:
        break;
    case LoadOutcome::Kind::Raster:
        if (!outcome.decoded.ok)
            platform::MessageDlg(readFailedText(outcome.format), platform::MsgDlgType::mtInformation,
                                 platform::mbOK);
        // Also done after a failed decode, so whatever part of the image the decoder left is still
        // shown.
        picture_.setGraphic(
            std::make_unique<Bitmap>(std::move(outcome.decoded.image), std::move(outcome.decoded.colourSpace)));
        break;
    case LoadOutcome::Kind::Graphic:
        picture_.setGraphic(std::move(outcome.graphic));
        break;
    case LoadOutcome::Kind::GraphicFailed:
    case LoadOutcome::Kind::Unknown:
        throw platform::EInvalidGraphic(outcome.error);
    }
}

void TPMultiImage::pictureChanged()
{
    // shown_ is a converted copy of the old picture; it has to go before the repaint, or the
    // control would keep drawing the picture that was replaced.
    shown_.reset();
    shownChecked_ = false;
    // Without a size there is no resize, so a cleared control keeps the size it had.
    if (AutoSize && picture_.width() > 0 && picture_.height() > 0)
        resize(picture_.width(), picture_.height());
    update();
    emit pictureReplaced();
}

void TPMultiImage::setAutoSize(bool on)
{
    AutoSize = on;
    // Goes through the whole change, so pictureReplaced is emitted here as well although the
    // picture is the same.
    pictureChanged();
}

void TPMultiImage::setStretch(bool on)
{
    Stretch = on;
    update();
}

void TPMultiImage::setCenter(bool on)
{
    Center = on;
    update();
}

int TPMultiImage::readBits() const
{
    switch (ImageReadRes) {
    case l4Bit: return 4;
    case l8Bit: return 8;
    case l24Bit: return 24;
    case lAutoMatic: break;
    }
    return autoBitsForScreen(platform::screenColorDepth());
}

int TPMultiImage::writeBits() const
{
    switch (ImageWriteRes) {
    case s4Bit: return 4;
    case s8Bit: return 8;
    case s24Bit: return 24;
    case sAutoMatic: break;
    }
    return autoBitsForScreen(platform::screenColorDepth());
}

void TPMultiImage::setShownProfile(const QByteArray& target)
{
    // An unchanged profile keeps the converted copy and saves a repaint.
    if (target == shownProfile_)
        return;
    shownProfile_ = target;
    shown_.reset();
    shownChecked_ = false;
    update();
}

// Needs a graphic in picture_, since the last line dereferences it; paintEvent calls it only for a
// picture that is not empty. The reference stays good until the picture or the profile changes.
const Graphic& TPMultiImage::shownGraphic()
{
    if (!shownChecked_) {
        // Records that the question was settled, also when no copy is needed, so repaints do not
        // ask again. As it is set before the conversion, one that throws is not retried on each
        // paint; later paints draw the picture unconverted until pictureChanged or a new profile
        // clears the flag.
        shownChecked_ = true;
        shown_.reset();
        if (const Bitmap* bitmap = picture_.bitmap(); bitmap && needsShownColours(*bitmap, shownProfile_))
            shown_ = std::make_unique<Bitmap>(shownColours(bitmap->image(), bitmap->colourSpace(), shownProfile_));
    }
    return shown_ ? *shown_ : *picture_.graphic();
}

codecs::EncodeOptions TPMultiImage::encodeOptions(codecs::Format format) const
{
    return makeEncodeOptions(format, writeBits(), ImageDither, JPegSaveQuality, JPegSaveSmooth, TifSaveCompress,
                             PNGInterLaced);
}

namespace {

// The two boxes of a failed save; whether the save succeeded.
bool reportSave(codecs::Format format, const codecs::EncodeResult& result)
{
    if (result.ok)
        return true;
    // The encoder's or writer's own reason comes first, then the general text for the format.
    platform::MessageDlg(result.error, platform::MsgDlgType::mtError, platform::mbOK);
    platform::MessageDlg(writeFailedText(format), platform::MsgDlgType::mtInformation, platform::mbOK);
    return false;
}

} // namespace

EncodedFile TPMultiImage::encodePicture(codecs::Format format) const
{
    // The target holds the profile, or the picture is made sRGB; either way the file shows
    // what the viewer shows.
    QImage image = imageToSave(picture_);
    const codecs::CarriedMetadata metadata = fitColours(image, coloursToSave(picture_), format);
    codecs::EncodeOptions options = encodeOptions(format);
    // Only the address is stored, so metadata must outlive the encodeForSave call below.
    options.metadata = &metadata;
    return encodeForSave(image, format, options);
}

bool TPMultiImage::save(codecs::Format format, const QString& fileName)
{
    // Set before encoding, so the name is remembered even when the save fails.
    DefSaveFilename = fileName;
    try {
        EncodedFile encoded = encodePicture(format);
        return saveEncoded(fileName, encoded);
    } catch (...) {
        return false;  // a save never raises to its caller; failures other than the codec's go unreported
    }
}

bool TPMultiImage::saveEncoded(const QString& fileName, EncodedFile& encoded)
{
    DefSaveFilename = fileName;
    try {
        // A copy takes the write's failure, so encoded.result still tells how the encoding itself
        // went. If the encoding failed, neither branch below runs and only the report is made.
        codecs::EncodeResult result = encoded.result;
        if (result.ok && encoded.staged) {
            try {
                // The sync comes before the staged file replaces the target; it is skipped when it
                // has already been done.
                if (!encoded.staged->synced())
                    encoded.staged->sync();
                encoded.staged->replace();
            } catch (const platform::Error& e) {
                // Turned into a failed result so that the user sees the same two boxes as for an
                // encoder's failure; any other exception reaches the outer handler and returns
                // false without a box.
                result.ok = false;
                result.error = e.message();
            }
        } else if (result.ok) {
            result = codecs::writeEncodedFile(encoded.bytes, fileName);
        }
        return reportSave(encoded.format, result);
    } catch (...) {
        return false;
    }
}

bool TPMultiImage::saveToData(codecs::Format format, QByteArray& data)
{
    try {
        EncodedFile encoded = encodePicture(format);
        // On failure data keeps what the caller had in it.
        if (encoded.result.ok)
            data = std::move(encoded.bytes);
        return reportSave(format, encoded.result);
    } catch (...) {
        return false;
    }
}

bool TPMultiImage::SaveAsBMP(const QString& fileName) { return save(codecs::Format::Bmp, fileName); }
bool TPMultiImage::SaveAsGIF(const QString& fileName) { return save(codecs::Format::Gif, fileName); }
bool TPMultiImage::SaveAsJPG(const QString& fileName) { return save(codecs::Format::Jpeg, fileName); }
bool TPMultiImage::SaveAsPCX(const QString& fileName) { return save(codecs::Format::Pcx, fileName); }
bool TPMultiImage::SaveAsPNG(const QString& fileName) { return save(codecs::Format::Png, fileName); }
bool TPMultiImage::SaveAsTIF(const QString& fileName) { return save(codecs::Format::Tiff, fileName); }

void TPMultiImage::Print(int left, int top, int width, int height)
{
    if (picture_.empty())
        return;
    // Each side falls back on its own, without keeping proportions: a 400 x 300 picture printed
    // with width 800 and height 0 comes out 800 x 300.
    if (width < 1)
        width = picture_.width();
    if (height < 1)
        height = picture_.height();
    platform::Printer& printer = platform::printer();
    platform::PrintJob job(printer);
    // Paper is printed as sRGB: a bitmap in another colour space goes as a converted copy.
    const Graphic* graphic = picture_.graphic();
    // Owns the converted copy until the drawing is done; graphic only points at it.
    std::unique_ptr<Graphic> printed;
    if (const Bitmap* bitmap = picture_.bitmap(); bitmap && needsShownColours(*bitmap)) {
        printed = std::make_unique<Bitmap>(shownColours(bitmap->image(), bitmap->colourSpace()));
        graphic = printed.get();
    }
    graphic->draw(printer.Canvas(), QRect(left, top, width, height));
    // Reached only when the drawing returned normally.
    job.End();
}

QRect TPMultiImage::paintRect() const
{
    // Stretch wins over Center when both are set.
    if (Stretch)
        return rect();
    const int w = picture_.width();
    const int h = picture_.height();
    // A picture 301 wide in a control 100 wide starts at -201 / 2 = -100, so 100 columns are cut
    // on the left and 101 on the right.
    if (Center)
        return QRect((width() - w) / 2, (height() - h) / 2, w, h);  // halved toward zero
    return QRect(0, 0, w, h);
}

void TPMultiImage::paintEvent(QPaintEvent* event)
{
    try {
        QPainter painter(this);
        // An empty picture gives an empty target, which sends the whole exposed area to the
        // background fill and skips shownGraphic.
        const QRect target = picture_.empty() ? QRect() : paintRect();
        // A bitmap is opaque: only what it leaves uncovered needs the background, which for a
        // large picture saves filling as many pixels again as it has.
        if (picture_.bitmap() && !target.isEmpty()) {
            for (const QRect& rest : QRegion(event->rect()).subtracted(target))
                painter.fillRect(rest, Color);
        } else {
            // An icon or metafile may leave parts of its rectangle undrawn, so the background goes
            // under all of it.
            painter.fillRect(event->rect(), Color);
        }
        if (!target.isEmpty())
            shownGraphic().draw(painter, target);
    } catch (...) {
        // Nothing may escape into the event loop; a picture too big to stretch stays undrawn.
    }
}

} // namespace imaging
