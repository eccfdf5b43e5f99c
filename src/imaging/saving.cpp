// Encoding for a save, into memory or staged in a file beside the target.
#include "imaging/saving.h"

#include "imaging/codecs/colour_transform.h"
#include "platform/errors.h"

#include <algorithm>
#include <vector>

namespace imaging {

namespace {

const char kNoImage[] = "There is no image to save";

// Puts an encoder's output into a file beside path, made at the first byte, in pieces small
// enough to stay in the processor's cache between the encoder and the kernel's copy.
class StagingSink final : public codecs::ByteSink {
public:
    explicit StagingSink(const QString& path) : path_(path) {}

    void put(const char* data, std::size_t size) override
    {
        if (!file_) {
            file_ = std::make_unique<platform::FileReplacement>(path_);
            buffer_.reserve(kPiece);
        }
        while (size > 0) {
            if (buffer_.empty() && size >= kPiece) {
                file_->write(QByteArrayView(data, qsizetype(size)));
                return;
            }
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
        flush();
        return std::move(file_);
    }

private:
    static constexpr std::size_t kPiece = std::size_t(256) << 10;

    void flush()
    {
        if (!buffer_.empty()) {
            file_->write(QByteArrayView(buffer_.data(), qsizetype(buffer_.size())));
            buffer_.clear();
        }
    }

    QString path_;
    std::unique_ptr<platform::FileReplacement> file_;
    std::vector<char> buffer_;
};

} // namespace

QString writeFailedText(codecs::Format format)
{
    return QStringLiteral("Writing %1 file failed").arg(QLatin1String(codecs::codecFor(format).name()));
}

QImage imageToSave(const Picture& picture)
{
    if (const Bitmap* bitmap = picture.bitmap())
        return bitmap->image();
    if (picture.empty())
        return {};
    // Icons and metafiles are saved as they show: drawn at their own size on white.
    return renderOnWhite(*picture.graphic(), QSize(picture.width(), picture.height()));
}

codecs::ColourSpace coloursToSave(const Picture& picture)
{
    const Bitmap* bitmap = picture.bitmap();
    return bitmap ? bitmap->colourSpace() : codecs::ColourSpace();
}

codecs::CarriedMetadata fitColours(QImage& image, const codecs::ColourSpace& colours, codecs::Format format,
                                   std::span<const std::uint8_t> source, bool* converted)
{
    if (converted)
        *converted = false;
    codecs::CarriedMetadata metadata;
    if (codecs::formatCarriesMetadata(format)) {
        metadata = source.empty() ? codecs::CarriedMetadata{codecs::embeddableProfile(colours), {}, {}}
                                  : codecs::carriedMetadata(source, colours);
        if (!metadata.icc.isEmpty())
            return metadata;
    }
    // Numbers without a profile to carry are read as sRGB by every other program.
    const bool done = codecs::convertColours(image, colours);
    if (converted)
        *converted = done;
    return metadata;
}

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

EncodedFile encodeAndStage(const QImage& image, codecs::Format format, const codecs::EncodeOptions& options,
                           const QString& path)
{
    EncodedFile encoded;
    encoded.format = format;
    if (image.isNull()) {
        encoded.result.error = QLatin1String(kNoImage);
        return encoded;
    }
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
        encoded.staged.reset();
        encoded.result.ok = false;
        encoded.result.error = e.message();
    }
    return encoded;
}

void syncStaged(EncodedFile& encoded)
{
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

} // namespace imaging
