/*
 * Finds, checks, reads and writes PNG thumbnails in a cache folder shared with other programs. A
 * caller turns a path into a URI and the URI into a file name, then looks that name up in one of
 * the folders cacheFolders returns. Reading opens the file, checks the open descriptor and passes
 * the bytes to parseThumbnail, which accepts them only if their text keys match the original's
 * URI, time and size. Writing encodes the same keys and puts a staged file in place, making
 * folders only when they turn out to be missing. The functions share nothing but constants.
 */
#include "imaging/desktop_thumbnails.h"

#include "imaging/codecs/png.h"
#include "platform/files.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace imaging::thumbnails {

namespace {

const QByteArray kUriKey = QByteArrayLiteral("Thumb::URI");
const QByteArray kMTimeKey = QByteArrayLiteral("Thumb::MTime");
const QByteArray kSizeKey = QByteArrayLiteral("Thumb::Size");
const QByteArray kWidthKey = QByteArrayLiteral("Thumb::Image::Width");
const QByteArray kHeightKey = QByteArrayLiteral("Thumb::Image::Height");

// The zero test matters because strchr also finds the terminating zero of its string and would
// report that byte as kept.
bool keptInUri(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return c != 0 && std::strchr("-_.!~*'()/:@&=+$,", c) != nullptr;
}

// A decimal integer and nothing else, at most 18 digits so that it cannot overflow.
std::optional<std::int64_t> parseInteger(const QByteArray& text)
{
    // The sign is not counted as a digit, so an empty text and a lone "-" are both refused.
    qsizetype at = text.startsWith('-') ? 1 : 0;
    if (text.size() == at || text.size() - at > 18)
        return std::nullopt;
    std::int64_t value = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9')
            return std::nullopt;
        value = value * 10 + (text[at] - '0');
    }
    return text.startsWith('-') ? -value : value;
}

// A folder named by an absolute path in the environment, or empty.
QString absoluteFolder(const char* variable)
{
    // An unset variable and a relative path both come back empty, so callers treat them alike.
    const QString value = platform::decodeFileName(qgetenv(variable));
    return value.startsWith(QLatin1Char('/')) ? value : QString();
}

// Makes every missing folder of path, each with mode 0700. Returns 0 or the errno.
int makeFolders(const QByteArray& path)
{
    // The search starts after the leading slash: /a/b/c makes /a, then /a/b, then the whole path.
    // EEXIST counts as success, so several threads may make the same folders at once.
    for (qsizetype slash = path.indexOf('/', 1);; slash = path.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? path : path.left(slash);
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST)
            return errno;
        if (slash < 0)
            return 0;
    }
}

} // namespace

QByteArray fileUri(const QByteArray& absolutePath)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray uri = QByteArrayLiteral("file://");
    uri.reserve(uri.size() + absolutePath.size() * 3);
    for (const char ch : absolutePath) {
        // A plain char may be signed, and a byte such as 0xC3 would then give a negative index
        // into hex. As unsigned it becomes %C3.
        const auto c = static_cast<unsigned char>(ch);
        if (keptInUri(c)) {
            uri.append(ch);
        } else {
            uri.append('%');
            uri.append(hex[c >> 4]);
            uri.append(hex[c & 15]);
        }
    }
    return uri;
}

// The name depends on every byte of the URI, so a change to the escaping in fileUri would orphan
// the thumbnails already stored.
QString cacheFileName(const QByteArray& uri)
{
    return QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex())
         + QStringLiteral(".png");
}

Folders cacheFolders()
{
    QString home = absoluteFolder("XDG_CACHE_HOME");
    if (home.isEmpty()) {
        const QString user = absoluteFolder("HOME");
        if (user.isEmpty())
            return {};
        home = user + QStringLiteral("/.cache");
    }
    while (home.size() > 1 && home.endsWith(QLatin1Char('/')))
        home.chop(1);
    Folders f;
    // A home of "/" becomes empty here, giving "/thumbnails" and not "//thumbnails".
    f.root = (home == QLatin1String("/") ? QString() : home) + QStringLiteral("/thumbnails");
    f.large = f.root + QStringLiteral("/large");
    f.fail = f.root + QStringLiteral("/fail/pictavo-1.0.0");
    // One unusable folder gives up the whole cache, not just the part below it.
    for (const QString& folder : {f.root, f.large, f.root + QStringLiteral("/fail"), f.fail})
        if (!trustedFolder(folder))
            return {};
    return f;
}

bool trustedFolder(const QString& path)
{
    // lstat looks at a link itself, so a link to a good directory still fails the S_ISDIR test. Of
    // the errors only ENOENT passes, as the folder can then be made.
    struct stat st {};
    if (::lstat(platform::encodeFileName(path).constData(), &st) != 0)
        return errno == ENOENT;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool hasLargeSize(const Thumbnail& thumbnail)
{
    const QSize size = thumbnail.image.size();
    // A 100 x 80 thumbnail passes only if the recorded picture is also 100 x 80; without a
    // recorded size, a longer side of 256 is required.
    return std::max(size.width(), size.height()) == kLargeSide || (!size.isEmpty() && size == thumbnail.picture);
}

std::optional<Thumbnail> parseThumbnail(std::span<const std::uint8_t> bytes, const Original& file)
{
    codecs::DecodeOptions options;
    // This bounds the area only: 1024 x 64 has just as many pixels as 256 x 256, so both sides are
    // checked after decoding.
    options.maxPixels = std::int64_t(kLargeSide) * kLargeSide;
    std::vector<codecs::PngText> texts;
    codecs::DecodeResult decoded = codecs::decodePngWithText(bytes, options, texts);
    if (!decoded.ok || decoded.image.isNull() || decoded.image.width() > kLargeSide
        || decoded.image.height() > kLargeSide)
        return std::nullopt;

    // Every occurrence of a key must agree, so a second chunk cannot override the first.
    bool uri = false, mtime = false, size = false;
    // Unlike the three keys above, these are optional: a missing or malformed one does not reject
    // the thumbnail.
    std::optional<std::int64_t> width, height;
    for (const codecs::PngText& t : texts) {
        if (t.key == kUriKey) {
            if (t.value != file.uri)
                return std::nullopt;
            uri = true;
        } else if (t.key == kMTimeKey) {
            // A value that does not parse is an empty optional, which never equals the number, so
            // it is rejected too.
            if (parseInteger(t.value) != file.mtime)
                return std::nullopt;
            mtime = true;
        } else if (t.key == kSizeKey) {
            if (parseInteger(t.value) != file.size)
                return std::nullopt;
            size = true;
        } else if (t.key == kWidthKey) {
            width = parseInteger(t.value);
        } else if (t.key == kHeightKey) {
            height = parseInteger(t.value);
        }
    }
    if (!uri || !mtime || !size)
        return std::nullopt;
    Thumbnail thumbnail;
    thumbnail.image = std::move(decoded.image);
    // The range is checked before narrowing to int; otherwise the picture's size stays invalid.
    if (width && height && *width > 0 && *height > 0 && *width <= INT32_MAX && *height <= INT32_MAX)
        thumbnail.picture = QSize(int(*width), int(*height));
    return thumbnail;
}

Lookup readThumbnail(const QString& path, const Original& file)
{
    Lookup lookup;
    const QByteArray name = platform::encodeFileName(path);
    // Not through a link, and never waiting on a FIFO put there in a thumbnail's place.
    int fd;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Other errors, such as the one O_NOFOLLOW gives for a link, mean that something stands
        // under the name.
        lookup.present = errno != ENOENT && errno != ENOTDIR;
        return lookup;
    }
    lookup.present = true;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // Checked on the descriptor and not the path, so the answers hold for the very file read below
    // even if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_size > kMaxCacheFileBytes)
        return lookup;

    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype have = 0;
    while (have < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + have, std::size_t(bytes.size() - have), off_t(have));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        have += n;
    }
    // A file that shrank or failed midway leaves fewer bytes; parseThumbnail then judges what was
    // read.
    bytes.truncate(have);
    lookup.thumbnail =
        parseThumbnail({reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())}, file);
    return lookup;
}

QSize largeSize(QSize picture)
{
    const int w = picture.width(), h = picture.height();
    if (w <= 0 || h <= 0 || std::max(w, h) <= kLargeSide)
        return picture;
    auto scaled = [](int side, int other) {
        // Rounds to nearest in 64 bits: 4000 x 3000 gives (3000 * 256 + 2000) / 4000 = 192. For
        // 10000 x 10 the quotient is 0, raised to 1.
        return std::max(1, int((std::int64_t(side) * kLargeSide + other / 2) / other));
    };
    return w >= h ? QSize(kLargeSide, scaled(h, w)) : QSize(scaled(w, h), kLargeSide);
}

int writeThumbnail(const QString& folder, const QString& name, const QImage& image, const Original& file,
                   QSize picture)
{
    std::vector<codecs::PngText> keys{
        {kUriKey, file.uri},
        {kMTimeKey, QByteArray::number(file.mtime)},
        {kSizeKey, QByteArray::number(file.size)},
    };
    if (picture.isValid() && !picture.isEmpty()) {
        keys.push_back({kWidthKey, QByteArray::number(picture.width())});
        keys.push_back({kHeightKey, QByteArray::number(picture.height())});
    }
    keys.push_back({QByteArrayLiteral("Software"), QByteArrayLiteral("Pictavo 1.0.0")});
    QByteArray bytes;
    // Any encoder failure is reported as ENOMEM, since the caller expects an errno.
    if (!codecs::encodePngWithText(image, keys, bytes).ok)
        return ENOMEM;

    // Not through the program's write routine: that one follows a link standing at the name and
    // replaces the file it names, where anyone's link may stand in a cache folder; it keeps the
    // permission bits of what it replaces; and it makes every file and folder durable, which a
    // cache does not need (a file lost in a crash costs only the time to make it again).
    auto write = [&] {
        // Each attempt starts with a new staged file, so the lambda can be run a second time.
        platform::StagedFile staged;
        int err = staged.create(folder);
        if (!err)
            err = staged.write(bytes);
        return err ? err : staged.put(name);
    };
    int err = write();
    // Only a missing folder is worth a second attempt, and just one is made; other errors go
    // straight back to the caller.
    if (err == ENOENT) {
        err = makeFolders(platform::encodeFileName(folder));
        if (!err)
            err = write();
    }
    return err;
}

} // namespace imaging::thumbnails
