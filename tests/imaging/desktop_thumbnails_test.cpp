// The desktop's thumbnail cache on disk: names, keys, the files we write and those of others.
#include "imaging/desktop_thumbnails.h"

#include "support/fixtures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace thumbs = imaging::thumbnails;

namespace {

// The span only points into the array and owns nothing. A temporary passed straight into
// parseThumbnail lives until that whole expression ends, so the nested calls below are in order; a
// span kept in a variable would outlast it.
std::span<const std::uint8_t> bytesOf(const QByteArray& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())};
}

// Masks off the file type, leaving the permission bits. If stat fails the check is recorded
// without leaving the test, and the zeroed struct yields 0.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 0777;
}

// The CRC that PNG puts after each chunk, worked out bit by bit. The subtraction turns the low bit
// into a mask of all ones or zero, so the polynomial is mixed in only when that bit was set.
std::uint32_t crc32(const QByteArray& data)
{
    std::uint32_t crc = 0xffffffffu;
    for (const char c : data) {
        crc ^= std::uint8_t(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Most significant byte first, as PNG stores its numbers: 99 becomes 0, 0, 0, 99.
QByteArray be32(std::uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (24 - 8 * i));
    return b;
}

// A tEXt chunk, put just before the file's IEND: after the image data, where PNG allows it too.
QByteArray withTextAtTheEnd(QByteArray png, const QByteArray& key, const QByteArray& value)
{
    const QByteArray body = "tEXt" + key + '\0' + value;
    // The length counts the data without the four letters of the type, while the CRC covers both.
    // "Thumb::Size" with "99" has a body of 18 bytes and a stated length of 14.
    const QByteArray chunk = be32(std::uint32_t(body.size() - 4)) + body + be32(crc32(body));
    // IEND holds no data, so it is the last 12 bytes: length, type and CRC. This relies on nothing
    // following it in the file.
    png.insert(png.size() - 12, chunk);
    return png;
}

QByteArray writtenByQt(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(QImageWriter(&buffer, "png").write(image));
    return bytes;
}

} // namespace

TEST(DesktopThumbnails, NamesFollowTheStandardsOwnExample)
{
    const QByteArray uri = thumbs::fileUri("/home/jens/photos/me.png");
    EXPECT_EQ(uri, QByteArrayLiteral("file:///home/jens/photos/me.png"));
    // The name is the MD5 of the URI in hex, so a single byte escaped differently would lead to
    // another file.
    EXPECT_EQ(thumbs::cacheFileName(uri), QStringLiteral("c6ee772d9e49320e97ec29a7eb5b1697.png"));

    struct Case {
        QByteArray path, uri;
    };
    // Escaping goes byte by byte, with capital hex digits: the two UTF-8 bytes of an accented
    // letter become %C3%A9. The slash stays as it is, as does the punctuation in the third case.
    const Case cases[] = {
        {"/a b/c%d#e?f;g", "file:///a%20b/c%25d%23e%3Ff%3Bg"},
        {"/caf\xc3\xa9/\x01\x7f\xff", "file:///caf%C3%A9/%01%7F%FF"},
        {"/-_.!~*'()/:@&=+$,", "file:///-_.!~*'()/:@&=+$,"},
        {"/[x]{y}<z>\"|\\^`", "file:///%5Bx%5D%7By%7D%3Cz%3E%22%7C%5C%5E%60"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(thumbs::fileUri(c.path), c.uri) << c.path.toStdString();
}

TEST(DesktopThumbnails, TheCacheFollowsTheEnvironment)
{
    const QByteArray home = qgetenv("HOME");
    testing_support::CacheHomeScope cache;
    EXPECT_EQ(thumbs::cacheFolders().large, cache.large());
    EXPECT_EQ(thumbs::cacheFolders().fail, cache.fail());
    qputenv("XDG_CACHE_HOME", "relative/cache");  // not absolute: as if unset
    qputenv("HOME", "/home/someone");
    EXPECT_EQ(thumbs::cacheFolders().large, QStringLiteral("/home/someone/.cache/thumbnails/large"));
    // With a relative XDG_CACHE_HOME and no HOME there is nothing left to build a path from, and
    // the folders come back empty.
    qunsetenv("HOME");
    EXPECT_TRUE(thumbs::cacheFolders().empty());
    // The checks above are EXPECTs, which carry on after a failure, so HOME is put back for the
    // tests that follow in this process.
    qputenv("HOME", home);
}

TEST(DesktopThumbnails, AnOpaqueThumbnailIsWrittenWithoutAlphaAndReadsBackExactly)
{
    testing_support::CacheHomeScope cache;
    QImage image(256, 192, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x, y, (x * y) & 255));
    const thumbs::Original file{"file:///pictures/opaque.jpg", 1700000000, 999999};
    const QString name = thumbs::cacheFileName(file.uri);
    ASSERT_EQ(thumbs::writeThumbnail(cache.large(), name, image, file, QSize(4000, 3000)), 0);
    const QString path = cache.large() + QLatin1Char('/') + name;
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Eight bytes of signature, eight of chunk length and type, then width, height and bit depth
    // put the colour type at offset 25. With alpha it would be 6.
    EXPECT_EQ(written.read(26).at(25), 2) << "colour type: RGB, no alpha channel";

    const thumbs::Lookup lookup = thumbs::readThumbnail(path, file);
    ASSERT_TRUE(lookup.thumbnail);
    EXPECT_FALSE(lookup.thumbnail->image.hasAlphaChannel());
    EXPECT_EQ(lookup.thumbnail->image.convertToFormat(QImage::Format_RGB32), image);
}

TEST(DesktopThumbnails, AWrittenThumbnailIsPrivateAndReadsBackOnlyForItsFile)
{
    testing_support::CacheHomeScope cache;
    QImage image(256, 170, QImage::Format_ARGB32);
    // One pixel in three along a row is fully transparent but still has a colour: (1, 2) is 1, 2,
    // 254 with alpha 0. The exact comparison below therefore also covers colour hidden under zero
    // alpha.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x, y, 255 - x, (x + y) % 3 ? 255 : 0));
    const thumbs::Original file{"file:///pictures/a.jpg", 1700000000, 12345};
    const QString name = thumbs::cacheFileName(file.uri);
    ASSERT_EQ(thumbs::writeThumbnail(cache.large(), name, image, file, QSize(4000, 2656)), 0);

    for (const QString& folder : {cache.path() + QStringLiteral("/thumbnails"), cache.large()})
        EXPECT_EQ(modeOf(folder), 0700u) << folder.toStdString();
    const QString path = cache.large() + QLatin1Char('/') + name;
    EXPECT_EQ(modeOf(path), 0600u);
    // Hidden files are listed too, so a temporary file left beside the thumbnail would show here.
    EXPECT_EQ(QDir(cache.large()).entryList(QDir::Files | QDir::Hidden), QStringList{name});

    const thumbs::Lookup lookup = thumbs::readThumbnail(path, file);
    ASSERT_TRUE(lookup.thumbnail);
    EXPECT_EQ(lookup.thumbnail->image.convertToFormat(QImage::Format_ARGB32), image);
    EXPECT_EQ(lookup.thumbnail->picture, QSize(4000, 2656));
    EXPECT_TRUE(thumbs::hasLargeSize(*lookup.thumbnail));

    // Each differs from the original in one field only, so a reader that skipped that field would
    // be caught by its own case.
    const thumbs::Original others[] = {
        {"file:///pictures/b.jpg", file.mtime, file.size},
        {file.uri, file.mtime + 1, file.size},
        {file.uri, file.mtime, file.size - 1},
    };
    for (const thumbs::Original& other : others) {
        const thumbs::Lookup wrong = thumbs::readThumbnail(path, other);
        // The file is there but belongs to another original or state of it; that is told apart
        // from no file at all, checked last.
        EXPECT_TRUE(wrong.present);
        EXPECT_FALSE(wrong.thumbnail) << other.uri.toStdString() << " " << other.mtime << " " << other.size;
    }
    EXPECT_FALSE(thumbs::readThumbnail(cache.large() + QStringLiteral("/none.png"), file).present);
}

TEST(DesktopThumbnails, AThumbnailWrittenByAnotherProgramIsRead)
{
    const thumbs::Original file{"file:///pictures/a%20b.png", 1600000000, 99};
    QImage image(200, 256, QImage::Format_RGB32);
    image.fill(qRgb(10, 200, 30));
    image.setText(QStringLiteral("Thumb::URI"), QString::fromLatin1(file.uri));
    image.setText(QStringLiteral("Thumb::MTime"), QStringLiteral("1600000000"));
    image.setText(QStringLiteral("Thumb::Size"), QStringLiteral("99"));
    const QByteArray png = writtenByQt(image);
    const std::optional<thumbs::Thumbnail> read = thumbs::parseThumbnail(bytesOf(png), file);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->image.pixel(100, 100), qRgb(10, 200, 30));
    // No key gives the original picture's size, so it stays invalid, and the thumbnail is accepted
    // all the same.
    EXPECT_FALSE(read->picture.isValid());
    EXPECT_TRUE(thumbs::hasLargeSize(*read));

    // Keys after the image data count as well; a second, different value of a key spoils it.
    QImage plain(image.size(), QImage::Format_RGB32);
    plain.fill(qRgb(10, 200, 30));
    const QByteArray uriOnly = withTextAtTheEnd(writtenByQt(plain), "Thumb::URI", file.uri);
    const QByteArray late = withTextAtTheEnd(withTextAtTheEnd(uriOnly, "Thumb::MTime", "1600000000"), "Thumb::Size", "99");
    EXPECT_TRUE(thumbs::parseThumbnail(bytesOf(late), file));
    // The file already states 1600000000, which matches; the added chunk contradicts it, and the
    // thumbnail is refused although one value is right.
    EXPECT_FALSE(thumbs::parseThumbnail(bytesOf(withTextAtTheEnd(png, "Thumb::MTime", "1600000001")), file));
    // Thumb::MTime and Thumb::Size are required.
    EXPECT_FALSE(thumbs::parseThumbnail(bytesOf(withTextAtTheEnd(uriOnly, "Thumb::Size", "99")), file));
    EXPECT_FALSE(thumbs::parseThumbnail(bytesOf(withTextAtTheEnd(uriOnly, "Thumb::MTime", "1600000000")), file));
}

TEST(DesktopThumbnails, ACacheFolderThatOthersCouldChangeIsNotUsed)
{
    struct Case {
        const char* what;
        const char* folder;  // below the cache home
        std::function<void(const QString&)> make;
        bool used;
        bool asRoot = false;  // needs the right to give a folder away
    };
    // The inner lambda copies the mode because it outlives this call. The mode is set by chmod
    // after the folder is made, since the umask would trim one given at creation.
    const auto directory = [](mode_t mode) {
        return [mode](const QString& path) {
            QDir().mkpath(path);
            ::chmod(QFile::encodeName(path).constData(), mode);
        };
    };
    // One unfit folder empties the whole set: the failures' folder being open to others rules out
    // the large one too.
    const Case cases[] = {
        {"missing", "thumbnails/large", [](const QString&) {}, true},
        {"ours, 0700", "thumbnails/large", directory(0700), true},
        {"ours, 0755", "thumbnails/large", directory(0755), true},
        {"writable by all", "thumbnails/large", directory(0777), false},
        {"writable by its group", "thumbnails/large", directory(0770), false},
        {"writable by all above it", "thumbnails", directory(0777), false},
        {"the failures' folder writable by all", "thumbnails/fail/pictavo-1.0.0", directory(0777), false},
        {"a link to another folder",
         "thumbnails/large",
         [](const QString& path) {
             // The target is a real folder of our own, so the link itself is what gets the path
             // refused.
             QDir().mkpath(path + QStringLiteral(".elsewhere"));
             QFile::link(path + QStringLiteral(".elsewhere"), path);
         },
         false},
        {"another user's",
         "thumbnails/large",
         [&](const QString& path) {
             // Mode 0700 leaves the owner as the only thing wrong. A group of -1 tells chown to
             // keep the group.
             directory(0700)(path);
             ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, gid_t(-1)), 0);
         },
         false, true},
        {"a file", "thumbnails/large", [](const QString& path) { testing_support::writeFile(path, "x"); }, false},
    };
    for (const Case& c : cases) {
        if (c.asRoot && ::geteuid() != 0)
            continue;
        SCOPED_TRACE(c.what);
        testing_support::CacheHomeScope cache;
        const QString path = cache.path() + u'/' + QLatin1String(c.folder);
        // Makes only the parents, so that "missing" finds no folder and "a file" can put a file in
        // its place.
        QDir().mkpath(QFileInfo(path).path());
        c.make(path);
        const thumbs::Folders folders = thumbs::cacheFolders();
        EXPECT_EQ(!folders.empty(), c.used);
        if (c.used) {
            EXPECT_EQ(folders.large, cache.large());
        }
    }
}

TEST(DesktopThumbnails, TheLargeSizeKeepsProportionsAndNeverEnlarges)
{
    EXPECT_EQ(thumbs::largeSize(QSize(4000, 3000)), QSize(256, 192));
    EXPECT_EQ(thumbs::largeSize(QSize(3000, 4000)), QSize(192, 256));
    // In proportion the height would be 10 * 256 / 10000, about 0.26; it is held at 1 so that the
    // image isn't empty.
    EXPECT_EQ(thumbs::largeSize(QSize(10000, 10)), QSize(256, 1));
    EXPECT_EQ(thumbs::largeSize(QSize(160, 120)), QSize(160, 120));
}
