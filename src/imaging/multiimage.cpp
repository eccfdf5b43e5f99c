// TPMultiImage: loading by file name, painting, and the six save operations.
#include "imaging/multiimage.h"

#include "platform/dirs.h"
#include "platform/errors.h"
#include "platform/messagedlg.h"
#include "platform/printer.h"
#include "platform/screen.h"
#include "imaging/codecs/file_io.h"
#include "imaging/codecs/pixels.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <vector>

namespace imaging {

namespace {

// The extension from its dot on: only a dot after the last separator counts.
QString extensionOf(const QString& fileName)
{
    // lastIndexOf gives -1 for a character that is absent, so a bare ".bmp" (dot 0, slash -1)
    // counts as an extension, "a.b/c" (dot 1, slash 3) has none, and a name with neither compares
    // -1 with -1 and yields an empty string.
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > slash ? fileName.mid(dot) : QString();
}

codecs::TiffCompression tiffCompressionOf(TTifSaveCompress compress)
{
    switch (compress) {
    case sNONE: return codecs::TiffCompression::None;
    case sLZW: return codecs::TiffCompression::Lzw;
    case sPackBits: return codecs::TiffCompression::PackBits;
    case sDeflate: return codecs::TiffCompression::Deflate;
    }
    // Reached only by a value outside the four enumerators; such a value means no compression.
    return codecs::TiffCompression::None;
}

} // namespace

int autoBitsForScreen(int screenBits)
{
    if (screenBits <= 4)
        return 4;
    // The step sits between 15 and 16: a 15-bit screen gives 8, a 16-bit one already gives 24.
    if (screenBits < 16)
        return 8;
    return 24;
}

codecs::EncodeOptions makeEncodeOptions(codecs::Format format, int writeBits, bool dither, int jpegQuality,
                                        int jpegSmoothing, TTifSaveCompress tifCompress, bool pngInterlaced)
{
    codecs::EncodeOptions options;
    // Stands for every format but the two below. With writeBits 24 a GIF gets 8, with 4 it keeps
    // 4; a JPEG gets 24 in both cases.
    options.bitsPerPixel = writeBits;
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

QString readFailedText(codecs::Format format)
{
    return QStringLiteral("Reading %1 file failed").arg(QLatin1String(codecs::codecFor(format).name()));
}

QString writeFailedText(codecs::Format format)
{
    return QStringLiteral("Writing %1 file failed").arg(QLatin1String(codecs::codecFor(format).name()));
}

LoadOutcome loadImageFile(const QString& fileName, int bitsPerPixel, bool dither, QSize target,
                          codecs::DecodeBudget::Share* share)
{
    LoadOutcome outcome;
    // Tested before the extension, so a missing file ends quietly as Missing even when its
    // extension is one that no reader takes.
    if (!platform::FileExists(fileName)) {
        outcome.kind = LoadOutcome::Kind::Missing;
        return outcome;
    }

    // Four characters are the dot and three letters, so ".jpeg" is looked up as ".JPE" and ".tiff"
    // as ".TIF".
    const QString ext4 = extensionOf(fileName).left(4).toUpper();
    if (ext4 == QLatin1String(".WMF") || ext4 == QLatin1String(".ICO")) {
        // The picture loading chooses by the whole extension, so ".wmfx" is refused there.
        try {
            Picture picture;
            picture.loadFromFile(fileName);
            outcome.kind = LoadOutcome::Kind::Graphic;
            // The local Picture dies with this block, so the outcome takes a clone of its own. If
            // cloning raises, the handlers below overwrite the kind set just before.
            outcome.graphic = picture.graphic()->clone();
        } catch (const platform::Error& e) {
            outcome.kind = LoadOutcome::Kind::GraphicFailed;
            outcome.error = e.message();
        } catch (const std::exception& e) {
            outcome.kind = LoadOutcome::Kind::GraphicFailed;
            outcome.error = QString::fromLocal8Bit(e.what());
        }
        return outcome;
    }

    const std::optional<codecs::Format> format = codecs::formatForExtension(ext4);
    if (!format) {
        outcome.kind = LoadOutcome::Kind::Unknown;
        // The message shows the whole extension in lower case, not the four characters that were
        // looked up.
        outcome.error = QStringLiteral("Unknown picture file extension (%1)").arg(extensionOf(fileName).toLower());
        return outcome;
    }

    // Set before decoding, because applyLoad needs the format to name it when the decoder reports
    // a failure.
    outcome.format = *format;
    try {
        codecs::DecodeOptions options;
        options.target = target;
        options.share = share;
        options.alone = share == nullptr;  // with a share, it is one of the decode-ahead's workers
        outcome.decoded = codecs::decodeFile(fileName, options);
        // At 24 bits the decoded image stays as it is; at 4 or 8 it is reduced here, on the
        // calling thread. A failed decode may have left no image, hence the null test.
        if (bitsPerPixel < 24 && !outcome.decoded.image.isNull())
            outcome.decoded.image = codecs::reduceDepth(outcome.decoded.image, bitsPerPixel, dither);
        // Raster says only that the decoder returned, not that it succeeded: decoded.ok may still
        // be false, and applyLoad looks at it separately.
        outcome.kind = LoadOutcome::Kind::Raster;
    } catch (...) {
        outcome.kind = LoadOutcome::Kind::DecoderRaised;
        // Drops whatever the decoder or the depth reduction had produced before it raised, so no
        // half-made image travels with the outcome.
        outcome.decoded = {};
    }
    return outcome;
}

TPMultiImage::TPMultiImage(QWidget* parent)
    : QWidget(parent)
{
    // Qt no longer erases the background before a paint, so paintEvent has to cover every exposed
    // pixel itself, with the picture or with Color.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPMultiImage::setImageName(const QString& fileName)
{
    // Stored before loading, so imageName() returns the new name even when applyLoad raises.
    imageName_ = fileName;
    applyLoad(loadImageFile(fileName, readBits(), ImageDither));
}

void TPMultiImage::applyLoad(LoadOutcome outcome)
{
    // The old picture goes first: the cases below that set nothing, and the one that throws,
    // thereby leave the component empty.
    picture_.clear();
    // The component adjusts and repaints however the load ends, also when it raises.
    struct Changed {
        TPMultiImage* self;
        // Runs on each way out of applyLoad, after the switch has set the picture. On a throw it
        // runs during unwinding, before the caller sees the exception.
        ~Changed() { self->pictureChanged(); }
    } changed{this};

    switch (outcome.kind) {
    case LoadOutcome::Kind::Missing:
    case LoadOutcome::Kind::DecoderRaised:
        break;
    case LoadOutcome::Kind::Raster:
        // A failed decode does not stop here: after the box is closed, whatever image the decoder
        // delivered still becomes the picture.
        if (!outcome.decoded.ok)
            platform::MessageDlg(readFailedText(outcome.format), platform::MsgDlgType::mtInformation,
                                 platform::mbOK);
        picture_.setGraphic(std::make_unique<Bitmap>(std::move(outcome.decoded.image)));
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
    // An empty picture leaves the component at its present size instead of shrinking it to
    // nothing.
    if (AutoSize && picture_.width() > 0 && picture_.height() > 0)
        resize(picture_.width(), picture_.height());
    // Needed besides resize, which brings no repaint when the new picture has the same size as the
    // old one.
    update();
}

void TPMultiImage::setAutoSize(bool on)
{
    AutoSize = on;
    // Switching on resizes at once; switching off keeps the size last taken, since nothing stores
    // an earlier one.
    pictureChanged();
}

void TPMultiImage::setStretch(bool on)
{
    Stretch = on;
    // Stretch changes only what paintRect returns, so a repaint is enough and the size stays.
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
    // The screen is asked at each call, so a changed depth takes effect with the next load.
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

codecs::EncodeOptions TPMultiImage::encodeOptions(codecs::Format format) const
{
    return makeEncodeOptions(format, writeBits(), ImageDither, JPegSaveQuality, JPegSaveSmooth, TifSaveCompress,
                             PNGInterLaced);
}

QImage imageToSave(const Picture& picture)
{
    if (const Bitmap* bitmap = picture.bitmap())
        return bitmap->image();
    // Must come before the dereference below, as an empty picture has no graphic to draw. The null
    // image returned here becomes the "no image" failure in the encoding step.
    if (picture.empty())
        return {};
    // Icons and metafiles are saved as they show: drawn at their own size on white.
    return renderOnWhite(*picture.graphic(), QSize(picture.width(), picture.height()));
}

namespace {

// Shared by encodeForSave and encodeAndStage, so that both ways of saving fail with the same text.
const char kNoImage[] = "There is no image to save";

} // namespace

EncodedFile encodeForSave(const QImage& image, codecs::Format format, const codecs::EncodeOptions& options)
{
    EncodedFile encoded;
    encoded.format = format;
    if (image.isNull())
        encoded.result.error = QLatin1String(kNoImage);
    else
        encoded.result = codecs::codecFor(format).encode(image, encoded.bytes, options);
    return encoded;
}

namespace {

// The two boxes of a failed save; whether the save succeeded.
bool reportSave(codecs::Format format, const codecs::EncodeResult& result)
{
    if (result.ok)
        return true;
    platform::MessageDlg(result.error, platform::MsgDlgType::mtError, platform::mbOK);
    platform::MessageDlg(writeFailedText(format), platform::MsgDlgType::mtInformation, platform::mbOK);
    return false;
}

// Puts an encoder's output into a file beside path, made at the first byte, in pieces small
// enough to stay in the processor's cache between the encoder and the kernel's copy.
class StagingSink final : public codecs::ByteSink {
public:
    explicit StagingSink(const QString& path) : path_(path) {}

    void put(const char* data, std::size_t size) override
    {
        if (!file_) {
            // The file is made by the first put, so an encoder that fails before delivering
            // anything creates none. The reserve is made once; the buffer never grows past kPiece,
            // so later inserts do not reallocate.
            file_ = std::make_unique<platform::FileReplacement>(path_);
            buffer_.reserve(kPiece);
        }
        while (size > 0) {
            // A large block skips the buffer, but only when the buffer is empty; otherwise it
            // would overtake the bytes waiting there.
            if (buffer_.empty() && size >= kPiece) {
                file_->write(QByteArrayView(data, qsizetype(size)));
                return;
            }
            // Fills the buffer up to kPiece (262144 bytes). With 100 bytes waiting and 300000
            // arriving, 262044 are taken and flushed, and the remaining 37956 wait. As a full
            // buffer is flushed at once, there is room on every pass and the loop always advances.
            const std::size_t take = std::min(size, kPiece - buffer_.size());
            buffer_.insert(buffer_.end(), data, data + take);
            data += take;
            size -= take;
            if (buffer_.size() == kPiece)
                flush();
        }
    }

    // The staged file with everything written, or nothing when no byte came.
    std::unique_ptr<platform::FileReplacement> finish()
    {
        // The last partial piece is still in the buffer and has to be written before the file is
        // handed over. With nothing put, the flush does nothing and the returned pointer is null.
        flush();
        return std::move(file_);
    }

private:
    static constexpr std::size_t kPiece = std::size_t(256) << 10;

    void flush()
    {
        if (!buffer_.empty()) {
            // file_ is set whenever the buffer holds bytes, because put creates the file before it
            // buffers. The clear below keeps the reserved capacity.
            file_->write(QByteArrayView(buffer_.data(), qsizetype(buffer_.size())));
            buffer_.clear();
        }
    }

    QString path_;
    std::unique_ptr<platform::FileReplacement> file_;
    std::vector<char> buffer_;
};

} // namespace

EncodedFile encodeAndStage(const QImage& image, codecs::Format format, const codecs::EncodeOptions& options,
                           const QString& path)
{
    EncodedFile encoded;
    encoded.format = format;
    if (image.isNull()) {
        encoded.result.error = QLatin1String(kNoImage);
        return encoded;
    }
    // Declared outside the try, and finish() is called only on success; after a failed encoding
    // the unfinished file is still the sink's and is destroyed with it.
    StagingSink sink(path);
    try {
        encoded.result = codecs::codecFor(format).encodeTo(image, sink, options);
        // An encoder that put nothing leaves nothing staged: the save's file step writes the
        // empty file then.
        if (encoded.result.ok) {
            encoded.staged = sink.finish();
            if (encoded.staged)
                encoded.staged->startWriteback();
        }
    } catch (const platform::Error& e) {
        // The error may come from startWriteback, after staged was set and with ok already true,
        // so both are taken back here.
        encoded.staged.reset();
        encoded.result.ok = false;
        encoded.result.error = e.message();
    }
    return encoded;
}

void syncStaged(EncodedFile& encoded)
{
    // Nothing to do for a failed save, for one with no staged file, or for one already synced.
    // After a failed sync the first two tests hold, so a repeated call returns at once.
    if (!encoded.result.ok || !encoded.staged || encoded.staged->synced())
        return;
    try {
        encoded.staged->sync();
    } catch (const platform::Error& e) {
        encoded.staged.reset();
        encoded.result.ok = false;
        encoded.result.error = e.message();
    }
}

bool TPMultiImage::save(codecs::Format format, const QString& fileName)
{
    // Stored before anything can fail, so the name is kept even when the save does not succeed.
    DefSaveFilename = fileName;
    try {
        EncodedFile encoded = encodeForSave(imageToSave(picture_), format, encodeOptions(format));
        // encodeForSave never sets staged, so this path always ends in writeEncodedFile or in the
        // report of the encoding failure.
        return saveEncoded(fileName, encoded);
    } catch (...) {
        return false;  // a save never raises to its caller; failures other than the codec's go unreported
    }
}

bool TPMultiImage::saveEncoded(const QString& fileName, EncodedFile& encoded)
{
    DefSaveFilename = fileName;
    try {
        // A copy: a failure in the file step changes only this local result, and the caller's
        // encoded.result still tells how the encoding went.
        codecs::EncodeResult result = encoded.result;
        if (result.ok && encoded.staged) {
            try {
                // Sync comes before replace, so that the name is not given to a file whose
                // contents have yet to reach the disk.
                if (!encoded.staged->synced())
                    encoded.staged->sync();
                encoded.staged->replace();
            } catch (const platform::Error& e) {
                result.ok = false;
                result.error = e.message();
            }
        } else if (result.ok) {
            // Also taken when staging produced no file because the encoder put nothing; bytes is
            // empty then.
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
        EncodedFile encoded = encodeForSave(imageToSave(picture_), format, encodeOptions(format));
        // On failure the caller's data keeps its former contents. DefSaveFilename is not touched,
        // as no file is involved.
        if (encoded.result.ok)
            data = std::move(encoded.bytes);
        return reportSave(format, encoded.result);
    } catch (...) {
        return false;
    }
}

// In these six the format comes from the method and not from the name: SaveAsBMP("a.png") encodes
// a BMP.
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
    // Each side is replaced on its own, without keeping proportions: a 200 by 100 picture with
    // width 0 and height 50 is given a 200 by 50 rectangle.
    if (width < 1)
        width = picture_.width();
    if (height < 1)
        height = picture_.height();
    platform::Printer& printer = platform::printer();
    platform::PrintJob job(printer);
    picture_.graphic()->draw(printer.Canvas(), QRect(left, top, width, height));
    // Reached only when drawing did not raise; otherwise the job is left without End and its
    // destructor runs during unwinding.
    job.End();
}

QRect TPMultiImage::paintRect() const
{
    // Stretch wins over Center. AutoSize is not consulted here; it acts through the component's
    // size, set in pictureChanged.
    if (Stretch)
        return rect();
    const int w = picture_.width();
    const int h = picture_.height();
    // A picture larger than the component gets a negative origin: 300 wide in 100 gives (100 -
    // 300) / 2 = -100, cutting 100 off each side.
    if (Center)
        return QRect((width() - w) / 2, (height() - h) / 2, w, h);  // halved toward zero
    return QRect(0, 0, w, h);
}

void TPMultiImage::paintEvent(QPaintEvent* event)
{
    try {
        QPainter painter(this);
        const QRect target = picture_.empty() ? QRect() : paintRect();
        // A bitmap is opaque: only what it leaves uncovered needs the background, which for a
        // large picture saves filling as many pixels again as it has.
        if (picture_.bitmap() && !target.isEmpty()) {
            // With a 40 by 40 bitmap in the corner of a fully exposed 100 by 100 component, this
            // fills 8400 pixels instead of 10000; when the bitmap covers the exposed area the loop
            // has nothing to do.
            for (const QRect& rest : QRegion(event->rect()).subtracted(target))
                painter.fillRect(rest, Color);
        } else {
            // An icon or a metafile need not cover its whole rectangle, so the background is laid
            // under it as well.
            painter.fillRect(event->rect(), Color);
        }
        if (!target.isEmpty())
            picture_.graphic()->draw(painter, target);
    } catch (...) {
        // Nothing may escape into the event loop; a picture too big to stretch stays undrawn.
    }
}

} // namespace imaging
