// Loading by file name: the reader chosen by the extension, the decode, the depth reduction.
#include "imaging/loading.h"

#include "imaging/codecs/file_io.h"
#include "imaging/codecs/ico.h"
#include "imaging/codecs/pages.h"
#include "imaging/codecs/pixels.h"
#include "platform/dirs.h"
#include "platform/errors.h"

#include <cstring>

namespace imaging {

namespace {

// The extension from its dot on: only a dot after the last separator counts.
QString extensionOf(const QString& fileName)
{
    // With no slash and no dot both indexes are -1, so the result is empty; "a.b/c" has its dot at
    // 1 and its slash at 3, so it is empty too, while "a/c.tif" gives ".tif".
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > slash ? fileName.mid(dot) : QString();
}

} // namespace

QString readFailedText(codecs::Format format)
{
    return QStringLiteral("Reading %1 file failed").arg(QLatin1String(codecs::codecFor(format).name()));
}

// Results come back in the outcome rather than as messages or exceptions from the readers, so the
// caller decides what to show or raise. A missing file is settled first, then the two vector and
// icon kinds that go through Picture, then the raster codecs.
LoadOutcome loadImageFile(const QString& fileName, int bitsPerPixel, bool dither, QSize target,
                          codecs::DecodeBudget::Share* share, QByteArray* fileBytes)
{
    LoadOutcome outcome;
    if (!platform::FileExists(fileName)) {
        outcome.kind = LoadOutcome::Kind::Missing;
        return outcome;
    }

    // The four characters include the dot, so ".tiff" becomes ".TIF" and ".jpeg" becomes ".JPE"
    // before a reader is looked up.
    const QString ext4 = extensionOf(fileName).left(4).toUpper();
    if (ext4 == QLatin1String(".WMF") || ext4 == QLatin1String(".ICO")) {
        // The picture loading chooses by the whole extension, so ".wmfx" is refused there.
        try {
            Picture picture;
            picture.loadFromFile(fileName);
            outcome.kind = LoadOutcome::Kind::Graphic;
            // graphic() only lends its pointer and the local picture destroys its graphic at the
            // end of the block, so the outcome takes a clone it owns.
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
        // compared.
        outcome.error = QStringLiteral("Unknown picture file extension (%1)").arg(extensionOf(fileName).toLower());
        return outcome;
    }

    outcome.format = *format;
    try {
        codecs::DecodeOptions options;
        options.target = target;
        options.share = share;
        options.alone = share == nullptr;  // with a share, it is one of the decode-ahead's workers
        outcome.decoded = codecs::decodeFile(fileName, options, fileBytes);
        if (bitsPerPixel < 24 && !outcome.decoded.image.isNull())
            outcome.decoded.image = codecs::reduceDepth(outcome.decoded.image, bitsPerPixel, dither);
        // Reached whenever nothing was thrown, so Raster alone does not mean success: a decoder
        // that reports failure leaves that in decoded.ok.
        outcome.kind = LoadOutcome::Kind::Raster;
    } catch (...) {
        outcome.kind = LoadOutcome::Kind::DecoderRaised;
        // Drops whatever was decoded before the throw, for instance an image whose depth reduction
        // then failed.
        outcome.decoded = {};
    }
    return outcome;
}

LoadOutcome loadImagePage(const QString& fileName, int page, int bitsPerPixel, bool dither)
{
    LoadOutcome outcome;
    // Set up front because the early returns below are also raster outcomes, with their reason in
    // decoded.error.
    outcome.kind = LoadOutcome::Kind::Raster;
    const QString ext4 = extensionOf(fileName).left(4).toUpper();
    QByteArray bytes;
    if (const int err = codecs::readFileBytes(fileName, bytes)) {
        outcome.decoded.error = QString::fromLocal8Bit(std::strerror(err));
        return outcome;
    }
    // The span only borrows the bytes, so the array has to stay alive and unchanged until the page
    // has been decoded.
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                             std::size_t(bytes.size()));
    try {
        if (ext4 == QLatin1String(".TIF")) {
            outcome.format = codecs::Format::Tiff;
            codecs::DecodeOptions options;
            options.alone = true;
            outcome.decoded = codecs::decodeTiffPage(data, page, options);
        } else if (ext4 == QLatin1String(".ICO")) {
            // The entry's fields are copied into a decode result, so that an icon image passes
            // through the same depth reduction as a TIFF page.
            const codecs::IconResult icon = codecs::readIconEntry(data, page);
            outcome.decoded.ok = icon.ok;
            outcome.decoded.image = icon.image;
            outcome.decoded.error = icon.error;
        } else {
            outcome.decoded.error = QStringLiteral("The file has one picture");
            return outcome;
        }
        if (bitsPerPixel < 24 && !outcome.decoded.image.isNull())
            outcome.decoded.image = codecs::reduceDepth(outcome.decoded.image, bitsPerPixel, dither);
    } catch (...) {
        outcome.kind = LoadOutcome::Kind::DecoderRaised;
        outcome.decoded = {};
    }
    return outcome;
}

} // namespace imaging
