// The codec library's shared part: the format table, file reading and writing around the
// codecs, the nearest-neighbour stretch and the depth reduction.
#include "imaging/codecs/codec.h"

#include "imaging/codecs/quantize.h"
#include "imaging/codecs/registry.h"

#include "platform/errors.h"
#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace imaging::codecs {

std::int64_t DecodeBudget::inUse() const
{
    std::lock_guard lock(mutex_);
    return used_;
}

void DecodeBudget::Share::reserve(std::int64_t bytes)
{
    if (!budget_ || bytes <= 0)
        return;
    std::unique_lock lock(budget_->mutex_);
    if (held_ == 0)
        budget_->freed_.wait(lock, [&] { return budget_->used_ == 0 || budget_->used_ + bytes <= budget_->limit_; });
    budget_->used_ += bytes;
    held_ += bytes;
}

DecodeBudget::Share::~Share()
{
    if (!budget_ || held_ == 0)
        return;
    {
        std::lock_guard lock(budget_->mutex_);
        budget_->used_ -= held_;
    }
    budget_->freed_.notify_all();
}

const Codec& codecFor(Format format)
{
    switch (format) {
    case Format::Bmp: return bmpCodec();
    case Format::Gif: return gifCodec();
    case Format::Jpeg: return jpegCodec();
    case Format::Pcx: return pcxCodec();
    case Format::Png: return pngCodec();
    case Format::Tiff: return tiffCodec();
    }
    return bmpCodec();  // not reached: every enumerator is handled above
}

std::optional<Format> formatForExtension(const QString& upperExt4)
{
    const QString ext = upperExt4.left(4).toUpper();
    if (ext == QLatin1String(".BMP")) return Format::Bmp;
    if (ext == QLatin1String(".GIF")) return Format::Gif;
    if (ext == QLatin1String(".JPG")) return Format::Jpeg;
    if (ext == QLatin1String(".PCX")) return Format::Pcx;
    if (ext == QLatin1String(".PNG")) return Format::Png;
    if (ext == QLatin1String(".TIF")) return Format::Tiff;
    return std::nullopt;
}

std::optional<Format> formatOfFileName(const QString& fileName)
{
    // The extension starts at the last dot of the last path component.
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot < slash)
        return std::nullopt;
    return formatForExtension(fileName.mid(dot, 4));
}

namespace {

// Opens path as a regular file and hands it to use; returns 0, or the errno of the failure.
template <typename Use>
int withOpenFile(const QString& path, Use use)
{
    const QByteArray name = platform::encodeFileName(path);
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    int fd;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    if (st.st_size > kMaxFileBytes)
        return EFBIG;
    use(OpenFile(fd, std::uint64_t(st.st_size)));
    return 0;
}

QString openErrorText(int err)
{
    return err == EINVAL ? QStringLiteral("Not a regular file") : QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

std::int64_t OpenFile::readAt(std::uint64_t offset, std::uint8_t* out, std::uint64_t count) const
{
    std::uint64_t have = 0;
    while (have < count) {
        const ssize_t got = ::pread(fd_, out + have, std::size_t(count - have), off_t(offset + have));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        have += std::uint64_t(got);
    }
    return std::int64_t(have);
}

int OpenFile::readAll(QByteArray& out) const
{
    out.resize(qsizetype(size_));
    const std::int64_t got = readAt(0, reinterpret_cast<std::uint8_t*>(out.data()), size_);
    if (got < 0) {
        const int err = errno;
        out.clear();
        return err;
    }
    out.truncate(qsizetype(got));
    return 0;
}

DecodeResult Codec::decodeFrom(const OpenFile& file, const DecodeOptions& options) const
{
    QByteArray bytes;
    if (const int err = file.readAll(bytes)) {
        DecodeResult result;
        result.error = openErrorText(err);
        return result;
    }
    return decode({reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())}, options);
}

EncodeResult Codec::encodeTo(const QImage& image, ByteSink& out, const EncodeOptions& options) const
{
    QByteArray bytes;
    EncodeResult result = encode(image, bytes, options);
    if (result.ok)
        out.put(bytes.constData(), std::size_t(bytes.size()));
    return result;
}

int readFileBytes(const QString& path, QByteArray& out)
{
    out.clear();
    int err = 0;
    if (const int openErr = withOpenFile(path, [&](const OpenFile& file) { err = file.readAll(out); }))
        return openErr;
    return err;
}

DecodeResult decodeFile(const QString& path, const DecodeOptions& options)
{
    DecodeResult result;
    const std::optional<Format> format = formatOfFileName(path);
    if (!format) {
        result.error = QStringLiteral("no decoder for the extension of %1").arg(path);
        return result;
    }
    const Codec& codec = codecFor(*format);
    if (const int err = withOpenFile(path, [&](const OpenFile& file) { result = codec.decodeFrom(file, options); }))
        result.error = openErrorText(err);
    return result;
}

EncodeResult encodeFile(const QImage& image, const QString& path, Format format, const EncodeOptions& options)
{
    QByteArray bytes;
    EncodeResult result = codecFor(format).encode(image, bytes, options);
    if (!result.ok)
        return result;
    return writeEncodedFile(bytes, path);
}

EncodeResult writeEncodedFile(const QByteArray& bytes, const QString& path)
{
    EncodeResult result;
    try {
        platform::writeFileReplacing(path, bytes);
        result.ok = true;
    } catch (const platform::Error& e) {
        result.error = e.message();
    }
    return result;
}

QImage stretchNearest(const QImage& source, QSize size, QRect part)
{
    if (source.isNull() || size.width() <= 0 || size.height() <= 0)
        return {};
    part = part.isValid() ? part & QRect(QPoint(0, 0), size) : QRect(QPoint(0, 0), size);
    if (part.isEmpty())
        return {};
    QImage src = source;
    if (src.depth() != 32 && src.depth() != 8)
        src = src.convertToFormat(src.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QImage out(part.size(), src.format());
    if (out.isNull())
        return {};
    if (src.depth() == 8)
        out.setColorTable(src.colorTable());
    const int sw = src.width(), sh = src.height(), dw = part.width(), dh = part.height();
    std::vector<int> columns(dw);
    for (int x = 0; x < dw; ++x)
        columns[x] = nearestIndex(part.left() + x, sw, size.width());
    for (int y = 0; y < dh; ++y) {
        const uchar* line = src.constScanLine(nearestIndex(part.top() + y, sh, size.height()));
        if (src.depth() == 32) {
            const quint32* from = reinterpret_cast<const quint32*>(line);
            quint32* to = reinterpret_cast<quint32*>(out.scanLine(y));
            for (int x = 0; x < dw; ++x)
                to[x] = from[columns[x]];
        } else {
            uchar* to = out.scanLine(y);
            for (int x = 0; x < dw; ++x)
                to[x] = line[columns[x]];
        }
    }
    return out;
}

QImage reduceDepth(const QImage& image, int bitsPerPixel, bool dither)
{
    if (image.isNull())
        return {};
    if (bitsPerPixel > 8)
        return flattenOnWhite(image);
    const Palettized p = quantize(image, bitsPerPixel <= 4 ? 16 : 256, dither);
    QImage out(p.width, p.height, QImage::Format_Indexed8);
    if (out.isNull())
        return {};
    out.setColorTable(QList<QRgb>(p.palette.begin(), p.palette.end()));
    for (int y = 0; y < p.height; ++y)
        std::copy_n(p.indices.data() + std::size_t(y) * p.width, p.width, out.scanLine(y));
    return out;
}

} // namespace imaging::codecs
