// Files read for the codecs (regular files only, opened without blocking, read and never
// mapped) and the files they encode, written through the platform's replacing write.
#include "imaging/codecs/file_io.h"

#include "platform/errors.h"
#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace imaging::codecs {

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

int readFileBytes(const QString& path, QByteArray& out)
{
    out.clear();
    int err = 0;
    if (const int openErr = withOpenFile(path, [&](const OpenFile& file) { err = file.readAll(out); }))
        return openErr;
    return err;
}

DecodeResult decodeFile(const QString& path, const DecodeOptions& options, QByteArray* bytes)
{
    DecodeResult result;
    const std::optional<Format> format = formatOfFileName(path);
    if (!format) {
        result.error = QStringLiteral("no decoder for the extension of %1").arg(path);
        return result;
    }
    const Codec& codec = codecFor(*format);
    const auto decode = [&](const OpenFile& file) {
        if (!bytes) {
            result = codec.decodeFrom(file, options);
        } else if (const int err = file.readAll(*bytes)) {
            result.error = openErrorText(err);
        } else {
            result = codec.decode({reinterpret_cast<const std::uint8_t*>(bytes->constData()), std::size_t(bytes->size())},
                                  options);
        }
    };
    if (const int err = withOpenFile(path, decode))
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

} // namespace imaging::codecs
