// The catalogue's thumbnails kept between builds, in memory and in the desktop's thumbnail cache:
// the same catalogue as without them, never a thumbnail of an earlier state of a file, and
// never trust in a cache file that could have come from anyone.
#include "catalogue/thumbnail_cache.h"
#include "imaging/desktop_thumbnails.h"
#include "imaging/imaging_fixtures.h"
#include "platform/dirs.h"
#include "platform/image_list.h"
#include "platform/list_view.h"
#include "support/colour_photos.h"
#include "support/mainwindow_fixture.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QLabel>

#include <fcntl.h>
#include <ctime>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace thumbs = imaging::thumbnails;
using testing_support::MainWindowFixture;
using testing_support::bmp24;
using testing_support::solid;
using testing_support::writeFile;

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

void setModified(const QString& path, timespec when)
{
    // utimensat takes the access time first and the modification time second; both get the same
    // value. A failed ASSERT leaves only this function, so the calling test still runs on.
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, native(path).constData(), times, 0), 0);
}

struct stat statOf(const QString& path)
{
    // lstat describes a symbolic link itself and not its target, which lets expectFreshEntry
    // notice a link where a regular file should be. The struct starts zeroed because EXPECT goes
    // on after a failed call, and callers then still read defined values.
    struct stat st {};
    EXPECT_EQ(::lstat(native(path).constData(), &st), 0) << path.toStdString();
    return st;
}

// Writes the file dated age seconds back: old enough for its thumbnail to go to disk.
void writeOld(const QString& path, const QByteArray& bytes, int age = 1000)
{
    writeFile(path, bytes);
    // The date is set after the writing, which would otherwise move it to the present.
    setModified(path, timespec{std::time(nullptr) - age, 123456789});
}

// An uncompressed TIFF file of the picture: a kind whose decoding costs more than reading a
// thumbnail, at a size that makes it worth one (larger than 256 pixels and 256 KiB).
QByteArray tiffOf(const QImage& image)
{
    imaging::codecs::EncodeOptions options;
    // Without compression the length follows from the dimensions and not from the colour: 400 x
    // 300 in red and in green give files of equal size. The changes in kChanges rely on this.
    options.tiffCompression = imaging::codecs::TiffCompression::None;
    QByteArray bytes;
    EXPECT_TRUE(imaging::codecs::codecFor(imaging::codecs::Format::Tiff).encode(image, bytes, options).ok);
    return bytes;
}

QByteArray bigPicture(QColor colour, int width = 400, int height = 300)
{
    return tiffOf(solid(width, height, colour));
}

// What the cache keys say of the file in the current directory as it is now.
thumbs::Original originalOf(const QString& name)
{
    // The file must already exist in the current directory, since its state is read here and its
    // URI is made from the full path. The time is cut to whole seconds.
    const QString path = platform::GetCurrentDir() + QLatin1Char('/') + name;
    const struct stat st = statOf(path);
    return thumbs::Original{thumbs::fileUri(native(path)), std::int64_t(st.st_mtim.tv_sec), std::int64_t(st.st_size)};
}

// The entry's name depends on the URI alone, so it stays the same when the file's content, size or
// date changes, and a fresh thumbnail takes the place of the old one.
QString largeEntry(MainWindowFixture& f, const QString& name)
{
    return f.cache().large() + QLatin1Char('/') + thumbs::cacheFileName(originalOf(name).uri);
}

QString failEntry(MainWindowFixture& f, const QString& name)
{
    return f.cache().fail() + QLatin1Char('/') + thumbs::cacheFileName(originalOf(name).uri);
}

// A thumbnail as another program writes one: through another PNG writer, with the keys.
QByteArray foreignThumbnail(const thumbs::Original& file, QColor colour, QSize size = QSize(256, 171))
{
    // The default size is that of a 384 x 256 picture whose longer side is brought to 256: 256 *
    // 256 / 384 is 170.7, rounded to 171.
    QImage image = solid(size.width(), size.height(), colour);
    image.setText(QStringLiteral("Thumb::URI"), QString::fromLatin1(file.uri));
    image.setText(QStringLiteral("Thumb::MTime"), QString::number(file.mtime));
    image.setText(QStringLiteral("Thumb::Size"), QString::number(file.size));
    image.setText(QStringLiteral("Software"), QStringLiteral("another program"));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

// A null image gives 0, whose alpha is 0 too, so a missing thumbnail never equals an opaque colour
// from qRgb.
QRgb centre(const QImage& image)
{
    return image.isNull() ? 0 : image.pixel(image.width() / 2, image.height() / 2);
}

// The cache entry is one of ours: a regular file of our user, mode 0600, whose keys describe
// the file as it is now and whose picture has this colour.
void expectFreshEntry(MainWindowFixture& f, const QString& name, QColor colour)
{
    const QString entry = largeEntry(f, name);
    const struct stat st = statOf(entry);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name.toStdString();
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The lookup is made with the file's present state, so an entry whose keys tell of an earlier
    // size or time fails here. The colour then tells apart two states with equal keys.
    const thumbs::Lookup lookup = thumbs::readThumbnail(entry, originalOf(name));
    ASSERT_TRUE(lookup.thumbnail) << name.toStdString();
    EXPECT_EQ(centre(lookup.thumbnail->image), colour.rgb());
}

// Every file under the cache home: no temporary file may stay behind.
QStringList cacheFiles(MainWindowFixture& f)
{
    QStringList files;
    // Hidden and System bring in dot files and FIFOs, which Files alone would pass over. The paths
    // are made relative to the cache home and sorted, because directory order is not fixed.
    QDirIterator it(f.cache().path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(f.cache().path().size() + 1);
    files.sort();
    return files;
}

struct Shown {
    std::vector<QImage> thumbnails;  // by item
    std::vector<QString> boxes;
    QString count;
};

// A build of the Tiff kind.
Shown build(MainWindowFixture& f)
{
    f.form().selectKind(ImageKind::Tiff);
    // The record of message boxes grows over the whole test; starting from its size before the
    // build leaves only the boxes this build showed.
    const std::size_t before = f.modal().boxes().size();
    f.form().UpdateListbox();
    Shown shown;
    for (int i = 0; i < f.form().ListView1->itemCount(); ++i)
        shown.thumbnails.push_back(f.form().ImageList1->image(f.form().ListView1->imageIndex(i)));
    for (std::size_t i = before; i < f.modal().boxes().size(); ++i)
        shown.boxes.push_back(f.modal().boxes()[i].text);
    shown.count = f.form().Label1->text();
    return shown;
}

} // namespace

TEST(ThumbnailCache, ARebuildAndASecondStartShowWhatTheFirstBuildShowed)
{
    MainWindowFixture f;
    // Red climbs from 0 to 255 across the width, green follows the row and blue changes in squares
    // of 10 pixels, so a thumbnail that is shifted, mirrored or scaled differently does not equal
    // the first one.
    QImage ramp(433, 250, QImage::Format_RGB32);
    for (int y = 0; y < ramp.height(); ++y)
        for (int x = 0; x < ramp.width(); ++x)
            ramp.setPixel(x, y, qRgb(x * 255 / 432, y, (x / 10 + y / 10) % 2 ? 220 : 30));
    writeOld(f.start().file(QStringLiteral("ramp.tif")), tiffOf(ramp));
    writeOld(f.start().file(QStringLiteral("small.tif")), tiffOf(solid(9, 7, Qt::red)));
    QByteArray cut = bigPicture(Qt::blue, 800, 400);
    cut.truncate(cut.size() / 2);
    writeOld(f.start().file(QStringLiteral("cut.tif")), cut);
    writeOld(f.start().file(QStringLiteral("fake.tif")), "not a picture at all");
    f.create();
    // Two files fail in each of the three builds, so six boxes need an answer; all are queued
    // before the first build.
    for (int i = 0; i < 6; ++i)
        f.modal().answer(platform::mrOk);

    const Shown first = build(f);
    ASSERT_EQ(first.boxes, (std::vector<QString>{QStringLiteral("Reading tif file failed"),
                                                 QStringLiteral("Reading tif file failed")}));
    f.form().catalogue().thumbnailCache->finishWrites();
    // The ramp has its thumbnail and the cut file's failure is remembered; the small picture is
    // its own thumbnail, and the small file is decoded again sooner than looked up.
    EXPECT_TRUE(thumbs::readThumbnail(largeEntry(f, QStringLiteral("ramp.tif")), originalOf(QStringLiteral("ramp.tif")))
                    .thumbnail);
    EXPECT_TRUE(QFileInfo::exists(failEntry(f, QStringLiteral("cut.tif"))));
    const QStringList entries = cacheFiles(f);
    EXPECT_EQ(entries.size(), 2) << entries.join(QLatin1Char(' ')).toStdString();

    const Shown rebuilt = build(f);  // from memory
    // With the memory emptied and the disk kept, the next build finds what a new start of the
    // program would find.
    f.form().catalogue().thumbnailCache->forgetMemory();
    const Shown restarted = build(f);  // from disk
    for (const Shown* again : {&rebuilt, &restarted}) {
        EXPECT_EQ(again->boxes, first.boxes);
        EXPECT_EQ(again->count, first.count);
        ASSERT_EQ(again->thumbnails.size(), first.thumbnails.size());
        // Equality of two QImage objects is pixel by pixel, so a thumbnail that went through the
        // disk has to come back exactly, with no tolerance.
        for (std::size_t i = 0; i < first.thumbnails.size(); ++i)
            EXPECT_EQ(again->thumbnails[i], first.thumbnails[i]) << "item " << i;
    }
    // The same names as after the first build: later builds neither added an entry nor left a
    // temporary file.
    EXPECT_EQ(cacheFiles(f), entries);
}

TEST(ThumbnailCache, IconsMetafilesAndBitmapsAreMadeAsBeforeAndLeaveNothingInTheCache)
{
    // A bitmap's reader takes only the rows its thumbnail shows: cheaper than a cache file.
    MainWindowFixture f;
    writeOld(f.start().file(QStringLiteral("large.bmp")), bmp24(solid(600, 400, Qt::red)));
    writeOld(f.start().file(QStringLiteral("a.ico")), imaging_fixtures::icoFile(imaging_fixtures::iconPicture(32)));
    writeOld(f.start().file(QStringLiteral("a.wmf")), imaging_fixtures::wmfFile(200, 100, 1440));
    writeOld(f.start().file(QStringLiteral("b.wmf")), imaging_fixtures::wmfFile(200, 100, 1440));
    f.create();
    f.form().BMP1Click();
    EXPECT_EQ(centre(f.thumbnailOf(QStringLiteral("large.bmp"))), qRgb(255, 0, 0));
    f.form().Icon1Click();
    f.form().Wmf1Click();
    // The second click builds the same kind again, so a repeated build is covered by the empty
    // cache below.
    f.form().Wmf1Click();
    f.form().catalogue().thumbnailCache->finishWrites();
    EXPECT_EQ(f.form().ListView1->itemCount(), 2);
    EXPECT_EQ(f.thumbnailOf(QStringLiteral("a.wmf")).pixel(35, 20), qRgb(255, 0, 0));
    EXPECT_TRUE(cacheFiles(f).isEmpty()) << cacheFiles(f).join(QLatin1Char(' ')).toStdString();
}

namespace {

// One way in which a file can change after its thumbnail was made. apply leaves a green picture
// where the red one was, so the colour shown tells whether the old thumbnail was used.
struct Change {
    const char* what;
    bool acrossStarts;  // false: only a rebuild within the run can tell
    std::function<void(const QString& path)> apply;
};

timespec modifiedOf(const QString& path)
{
    return statOf(path).st_mtim;
}

const Change kChanges[] = {
    {"same size, new modification time", true,
     [](const QString& path) {
         // The old time is read first because writeFile moves it to the present. Seven seconds
         // later than about 1000 seconds ago is still old enough for the disk.
         const timespec was = modifiedOf(path);
         writeFile(path, bigPicture(Qt::green));
         setModified(path, timespec{was.tv_sec + 7, 0});
     }},
    {"same modification time, new size", true,
     [](const QString& path) {
         const timespec was = modifiedOf(path);
         writeFile(path, bigPicture(Qt::green, 402, 300));
         setModified(path, was);
     }},
    {"replaced by an older file moved over it", true,
     [](const QString& path) {
         // The new time is a day (86400 seconds) before the old one, so asking whether the file is
         // newer than its thumbnail would miss this change; the times have to be compared for
         // equality.
         const QString other = path + QStringLiteral(".new");
         writeFile(other, bigPicture(Qt::green, 400, 301));
         setModified(other, timespec{modifiedOf(path).tv_sec - 86400, 0});
         ASSERT_EQ(::rename(native(other).constData(), native(path).constData()), 0);
     }},
    {"replaced by a file of the same size and time", false,
     [](const QString& path) {
         // The rename brings another inode to the same path, while URI, size and time stay as they
         // were. The keys on disk hold nothing more than those three, so after a restart the
         // change cannot be seen.
         const QString other = path + QStringLiteral(".new");
         writeFile(other, bigPicture(Qt::green));
         setModified(other, modifiedOf(path));
         ASSERT_EQ(::rename(native(other).constData(), native(path).constData()), 0);
     }},
};

} // namespace

TEST(ThumbnailCache, AChangedFileGetsAFreshThumbnail)
{
    for (const Change& change : kChanges) {
        for (const bool restart : {false, true}) {
            if (restart && !change.acrossStarts)
                continue;
            SCOPED_TRACE(std::string(change.what) + (restart ? ", next start" : ", same run"));
            MainWindowFixture f;
            const QString path = f.start().file(QStringLiteral("photo.tif"));
            writeOld(path, bigPicture(Qt::red));
            f.create();
            build(f);
            f.form().catalogue().thumbnailCache->finishWrites();
            ASSERT_EQ(centre(f.thumbnailOf(QStringLiteral("photo.tif"))), qRgb(255, 0, 0));
            expectFreshEntry(f, QStringLiteral("photo.tif"), Qt::red);

            change.apply(path);
            // Without this step the build meets the red picture in memory, with it the red entry
            // on disk; both have to be found out of date.
            if (restart)
                f.form().catalogue().thumbnailCache->forgetMemory();
            const Shown shown = build(f);
            EXPECT_TRUE(shown.boxes.empty());
            EXPECT_EQ(centre(f.thumbnailOf(QStringLiteral("photo.tif"))), qRgb(0, 255, 0));
            f.form().catalogue().thumbnailCache->finishWrites();
            // Where size and time are unchanged, the keys of the red entry fit the new file too,
            // so only the green centre shows that the entry was written again.
            expectFreshEntry(f, QStringLiteral("photo.tif"), Qt::green);
        }
    }
}

namespace {

struct Untrusted {
    const char* what;
    // Puts something in the place of the entry of the file named, green where it is a picture.
    std::function<void(MainWindowFixture& f, const QString& entry, const QString& name)> plant;
};

// The old entry is removed first, so the bytes go into a new file and not into the one the cache
// wrote.
void replaceWith(const QString& entry, const QByteArray& bytes)
{
    QFile::remove(entry);
    writeFile(entry, bytes);
}

const Untrusted kUntrusted[] = {
    {"damaged",
     [](MainWindowFixture&, const QString& entry, const QString&) {
         QByteArray bytes = testing_support::readFile(entry);
         // XOR with a nonzero value changes the byte whatever it was, and the file keeps its
         // length.
         bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x55);
         replaceWith(entry, bytes);
     }},
    {"truncated",
     [](MainWindowFixture&, const QString& entry, const QString&) {
         replaceWith(entry, testing_support::readFile(entry).left(300));
     }},
    {"larger than the large size",
     [](MainWindowFixture&, const QString& entry, const QString& name) {
         // A large thumbnail of the 400 x 300 photo would be 256 x 192. Here 300 goes beyond the
         // limit of 256, and in the next case 30 x 20 falls short of it, though the keys fit in
         // both.
         replaceWith(entry, foreignThumbnail(originalOf(name), Qt::green, QSize(300, 200)));
     }},
    {"smaller than the large size",
     [](MainWindowFixture&, const QString& entry, const QString& name) {
         replaceWith(entry, foreignThumbnail(originalOf(name), Qt::green, QSize(30, 20)));
     }},
    {"a huge file",
     [](MainWindowFixture&, const QString& entry, const QString& name) {
         // 2 << 20 adds 2 MiB of zeros behind the end of a complete PNG, so the picture in front
         // of them stays readable.
         replaceWith(entry, foreignThumbnail(originalOf(name), Qt::green) + QByteArray(2 << 20, '\0'));
     }},
    {"a symbolic link to a good thumbnail",
     [](MainWindowFixture& f, const QString& entry, const QString& name) {
         // The target's keys fit the photo, so the link in its path is what this case adds.
         const QString elsewhere = f.cache().path() + QStringLiteral("/elsewhere.png");
         writeFile(elsewhere, foreignThumbnail(originalOf(name), Qt::green));
         QFile::remove(entry);
         ASSERT_TRUE(QFile::link(elsewhere, entry));
     }},
    {"owned by another user",
     [](MainWindowFixture&, const QString& entry, const QString& name) {
         replaceWith(entry, foreignThumbnail(originalOf(name), Qt::green));
         ASSERT_EQ(::chown(native(entry).constData(), 4242, 4242), 0);
     }},
    {"a FIFO",
     [](MainWindowFixture&, const QString& entry, const QString&) {
         QFile::remove(entry);
         // Opening a FIFO to read waits for a writer unless the call is told not to block, so a
         // build that opened it plainly would hang here.
         ASSERT_EQ(::mkfifo(native(entry).constData(), 0600), 0);
     }},
};

} // namespace

TEST(ThumbnailCache, CacheFilesThatCannotBeTrustedAreIgnoredAndReplaced)
{
    for (const Untrusted& untrusted : kUntrusted) {
        SCOPED_TRACE(untrusted.what);
        // Giving a file away with chown needs root. The case is found by its text, so a new
        // wording in kUntrusted has to be repeated here.
        if (std::string(untrusted.what) == "owned by another user" && ::geteuid() != 0) {
            std::printf("(not root: a cache file of another user cannot be made)\n");
            continue;
        }
        MainWindowFixture f;
        const QString name = QStringLiteral("photo.tif");
        writeOld(f.start().file(name), bigPicture(Qt::red));
        f.create();
        build(f);
        f.form().catalogue().thumbnailCache->finishWrites();
        const QString entry = largeEntry(f, name);
        // The first build and finishWrites come before this because some cases start from the
        // bytes of the real entry.
        untrusted.plant(f, entry, name);

        // As long as the thumbnail is in memory, the build could show red without looking at the
        // planted entry.
        f.form().catalogue().thumbnailCache->forgetMemory();
        const Shown shown = build(f);
        EXPECT_TRUE(shown.boxes.empty());
        EXPECT_EQ(centre(f.thumbnailOf(name)), qRgb(255, 0, 0));
        f.form().catalogue().thumbnailCache->finishWrites();
        expectFreshEntry(f, name, Qt::red);
    }
}

TEST(ThumbnailCache, AThumbnailOfAnotherProgramIsUsedAndARebuildLeavesTheDiskAlone)
{
    MainWindowFixture f;
    const QString name = QStringLiteral("photo.tif");
    // This size gives a large thumbnail of 256 x 171, the default of foreignThumbnail, so the
    // planted picture has the proportions of the file it stands for.
    writeOld(f.start().file(name), bigPicture(Qt::red, 384, 256));
    const QString entry = f.cache().large() + QLatin1Char('/') + thumbs::cacheFileName(originalOf(name).uri);
    ASSERT_TRUE(QDir().mkpath(f.cache().large()));
    writeFile(entry, foreignThumbnail(originalOf(name), Qt::green));
    f.create();

    build(f);
    EXPECT_EQ(centre(f.thumbnailOf(name)), qRgb(0, 255, 0));  // not decoded: the cache's picture
    // The blue picture carries the same keys as the green one, so nothing about the photo has
    // changed. The next build stays green because memory answers first; blue appears once the
    // memory is emptied.
    replaceWith(entry, foreignThumbnail(originalOf(name), Qt::blue));
    build(f);
    EXPECT_EQ(centre(f.thumbnailOf(name)), qRgb(0, 255, 0));  // from memory
    f.form().catalogue().thumbnailCache->forgetMemory();
    build(f);
    EXPECT_EQ(centre(f.thumbnailOf(name)), qRgb(0, 0, 255));
}

TEST(ThumbnailCache, ACacheFolderOthersCouldChangeIsNeitherReadNorWritten)
{
    // Each leaves a planted thumbnail where the build would look for its file's.
    const struct {
        const char* what;
        std::function<QString(MainWindowFixture&)> make;  // the folder the planted thumbnail is in
    } cases[] = {
        {"writable by all",
         [](MainWindowFixture& f) {
             // The mode mkpath gives is narrowed by the umask, so the chmod after it sets the full
             // 0777.
             QDir().mkpath(f.cache().large());
             ::chmod(native(f.cache().large()).constData(), 0777);
             return f.cache().large();
         }},
        {"a link to another folder",
         [](MainWindowFixture& f) {
             const QString elsewhere = f.cache().path() + QStringLiteral("/elsewhere");
             QDir().mkpath(elsewhere);
             // The parent folder has to exist before the link can be made in it. The planted
             // thumbnail goes into the link's target, where a build that followed the link would
             // come upon it.
             QDir().mkpath(f.cache().path() + QStringLiteral("/thumbnails"));
             QFile::link(elsewhere, f.cache().large());
             return elsewhere;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MainWindowFixture f;
        const QString name = QStringLiteral("photo.tif");
        writeOld(f.start().file(name), bigPicture(Qt::red));
        const QString folder = c.make(f);
        writeFile(folder + QLatin1Char('/') + thumbs::cacheFileName(originalOf(name).uri),
                  foreignThumbnail(originalOf(name), Qt::green));
        // Taken after the planting and before the build, so the comparison at the end notices an
        // added or removed file. It compares names, not contents.
        const QStringList before = cacheFiles(f);
        f.create();
        build(f);
        f.form().catalogue().thumbnailCache->finishWrites();
        EXPECT_EQ(centre(f.thumbnailOf(name)), qRgb(255, 0, 0));  // decoded, not planted
        EXPECT_EQ(cacheFiles(f), before);
    }
}

TEST(ThumbnailCache, AKnownFailureShowsItsBoxAtEveryBuildWithoutDecoding)
{
    MainWindowFixture f;
    const QString name = QStringLiteral("photo.tif");
    writeOld(f.start().file(name), bigPicture(Qt::red));
    // A failure remembered for the file as it is now, though the file itself is sound.
    QImage nothing(1, 1, QImage::Format_ARGB32);
    nothing.fill(Qt::transparent);
    // A result of 0 means the entry was written; without it the test would have no remembered
    // failure to find.
    ASSERT_EQ(thumbs::writeThumbnail(f.cache().fail(), thumbs::cacheFileName(originalOf(name).uri), nothing,
                                     originalOf(name), QSize()),
              0);
    f.create();
    for (int i = 0; i < 2; ++i) {
        f.modal().answer(platform::mrOk);
        const Shown shown = build(f);
        // The file would decode without trouble, so a box can come only from the remembered
        // failure.
        EXPECT_EQ(shown.boxes, std::vector<QString>{QStringLiteral("Reading tif file failed")}) << "build " << i;
        // Alpha is 0 for a transparent picture and, by way of centre, for a missing one; the
        // decoded red photo would give 255.
        EXPECT_EQ(qAlpha(centre(f.thumbnailOf(name))), 0);
    }
}

TEST(ThumbnailCache, AFileChangedInTheLastSecondsIsKeptInMemoryOnly)
{
    // Thumb::MTime has whole seconds: a second change within the same second would not show.
    MainWindowFixture f;
    // writeFile leaves the present time on the file, where writeOld would date it back. Changes at
    // 10.2 and 10.8 seconds would both be recorded as 10, and a thumbnail of the first would pass
    // for one of the second.
    writeFile(f.start().file(QStringLiteral("new.tif")), bigPicture(Qt::red));
    f.create();
    build(f);
    f.form().catalogue().thumbnailCache->finishWrites();
    EXPECT_TRUE(cacheFiles(f).isEmpty());
    EXPECT_GT(f.form().catalogue().thumbnailCache->memoryInUse(), 0);
}

namespace {

// The returned holder is for a hindrance that has to be lifted again, such as the file size limit.
// Those that lie in the cache folder itself return null, and resetting a null holder does nothing.
struct Unusable {
    const char* what;
    // Makes the cache unusable for as long as what it returns is held.
    std::function<std::shared_ptr<void>(MainWindowFixture& f)> make;
};

const Unusable kUnusable[] = {
    {"a file where the cache folder would be",
     [](MainWindowFixture& f) -> std::shared_ptr<void> {
         writeFile(f.cache().path() + QStringLiteral("/thumbnails"), "in the way");
         return nullptr;
     }},
    {"a full disk",
     [](MainWindowFixture&) -> std::shared_ptr<void> { return std::make_shared<testing_support::FileSizeLimit>(100); }},
    {"a read-only cache folder",
     [](MainWindowFixture& f) -> std::shared_ptr<void> {
         // Mode 0500 lets the owner list and enter a folder but create nothing in it. Both folders
         // are closed because thumbnails and failures are kept apart.
         QDir().mkpath(f.cache().large());
         QDir().mkpath(f.cache().fail());
         ::chmod(native(f.cache().large()).constData(), 0500);
         ::chmod(native(f.cache().fail()).constData(), 0500);
         return nullptr;
     }},
};

} // namespace

TEST(ThumbnailCache, AnUnusableCacheFolderCostsOnlySpeed)
{
    for (const Unusable& unusable : kUnusable) {
        SCOPED_TRACE(unusable.what);
        // Permission bits do not hold root back, so the folders would not be read-only at all.
        // This case too is found by its text.
        if (std::string(unusable.what) == "a read-only cache folder" && ::geteuid() == 0) {
            std::printf("(root writes into read-only folders: not tried)\n");
            continue;
        }
        MainWindowFixture f;
        writeOld(f.start().file(QStringLiteral("a.tif")), bigPicture(Qt::red));
        writeOld(f.start().file(QStringLiteral("b.tif")), bigPicture(Qt::blue));
        writeOld(f.start().file(QStringLiteral("c.tif")), "damaged");
        // The pictures are written before this, since the file size limit would stop them as well.
        // The holder is kept until finishWrites has returned, so writes still under way meet the
        // hindrance too.
        std::shared_ptr<void> unusableWhileHeld = unusable.make(f);
        // Listed once the hindrance is in place, so a file that is itself the hindrance counts as
        // already there.
        const QStringList before = cacheFiles(f);
        f.create();
        f.modal().answer(platform::mrOk);
        const Shown shown = build(f);
        f.form().catalogue().thumbnailCache->finishWrites();
        unusableWhileHeld.reset();
        EXPECT_EQ(shown.boxes, std::vector<QString>{QStringLiteral("Reading tif file failed")});
        EXPECT_EQ(centre(f.thumbnailOf(QStringLiteral("a.tif"))), qRgb(255, 0, 0));
        EXPECT_EQ(centre(f.thumbnailOf(QStringLiteral("b.tif"))), qRgb(0, 0, 255));
        EXPECT_EQ(cacheFiles(f), before);  // nothing half-written left behind
    }
}

TEST(ThumbnailCache, TheThumbnailsKeptInMemoryStayWithinTheirShare)
{
    // Declared first and so destroyed last, after the ThumbnailCache below has gone.
    testing_support::CacheHomeScope cache;
    testing_support::ScratchDir dir;
    for (int i = 0; i < 12; ++i)
        writeFile(dir.file(QStringLiteral("f%1.bmp").arg(i)), bmp24(solid(50, 50, QColor::fromHsv(i * 30, 255, 255))));
    // Room for three pictures: 40 * 40 pixels of 4 bytes are 6400, with 512 more 6912, and three
    // times that is 20736. Twelve pictures cannot all stay.
    const std::int64_t share = 3 * (40 * 40 * 4 + 512);
    ThumbnailCache thumbnails(share);
    thumbnails.startBuild();
    // The second round asks again for pictures that may have been dropped. Each has a hue of its
    // own, i * 30 from 0 to 330, so one handed out under another's name would show.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 12; ++i) {
            const imaging::LoadOutcome outcome =
                thumbnails.load(QStringLiteral("f%1.bmp").arg(i), QSize(40, 40), 24, true);
            ASSERT_TRUE(outcome.decoded.ok);
            EXPECT_EQ(centre(outcome.decoded.image), QColor::fromHsv(i * 30, 255, 255).rgb());
            EXPECT_LE(thumbnails.memoryInUse(), share);
        }
    }
    EXPECT_GT(thumbnails.memoryInUse(), 0);
}

TEST(ThumbnailCache, APhotoStandsUprightFromTheCacheAsWhenDecoded)
{
    MainWindowFixture f;
    const QString name = QStringLiteral("scan.tif");
    // Orientation 6 tells a viewer to turn the stored picture a quarter clockwise, so the file
    // holds the photo lying on its side.
    writeOld(f.start().file(name), imaging_fixtures::orientedTiff(imaging_fixtures::uprightPhoto(640, 320), 6));
    f.create();
    f.form().Tiff1Click();
    f.form().catalogue().thumbnailCache->finishWrites();
    const thumbs::Lookup cached = thumbs::readThumbnail(largeEntry(f, name), originalOf(name));
    ASSERT_TRUE(cached.thumbnail);
    // 640 x 320 divided by 2.5 is 256 x 128; a picture left on its side would be 128 x 256.
    EXPECT_EQ(cached.thumbnail->image.size(), QSize(256, 128));  // upright, as the desktop shows it
    EXPECT_TRUE(imaging_fixtures::showsUprightBlocks(cached.thumbnail->image));
    EXPECT_TRUE(imaging_fixtures::showsUprightBlocks(f.thumbnailOf(name)));
    f.form().catalogue().thumbnailCache->forgetMemory();
    f.form().Tiff1Click();
    // This thumbnail is made after the memory was emptied, with an upright picture on disk;
    // turning that one again would fail here.
    EXPECT_TRUE(imaging_fixtures::showsUprightBlocks(f.thumbnailOf(name)));
}

// A photo with a profile: its thumbnail, the picture in the desktop's cache (which holds sRGB)
// and the thumbnail made again from that picture at a second start are all the engine's sRGB,
// converted once.
TEST(ThumbnailCache, APhotoWithAProfileIsKeptInSrgbAndConvertedOnce)
{
    MainWindowFixture f;
    const QByteArray swapped = colour_photos::ref::swappedRedGreen();
    const imaging::codecs::CarriedMetadata profile{swapped, {}, {}};
    imaging::codecs::EncodeOptions options;
    // The options hold a pointer, so profile has to live until encode has returned.
    options.metadata = &profile;
    QByteArray file;
    ASSERT_TRUE(imaging::codecs::codecFor(imaging::codecs::Format::Tiff).encode(solid(400, 300, Qt::red), file, options).ok);
    writeOld(f.start().file(QStringLiteral("red.tif")), file);
    // The expected colour is one red pixel converted by the reference code. The check after it
    // makes sure that this is clearly green, as otherwise a photo left unconverted could pass.
    const QRgb green = colour_photos::ref::toSrgb(solid(1, 1, Qt::red), swapped).pixel(0, 0);
    ASSERT_GT(qGreen(green), 200);
    const auto near = [](QRgb a, QRgb b) {
        // One step in each channel leaves room for rounding between the engine and the reference.
        return std::abs(qRed(a) - qRed(b)) <= 1 && std::abs(qGreen(a) - qGreen(b)) <= 1 && std::abs(qBlue(a) - qBlue(b)) <= 1;
    };
    f.create();

    const Shown first = build(f);
    ASSERT_EQ(first.thumbnails.size(), 1u);
    EXPECT_TRUE(near(centre(first.thumbnails[0]), green)) << std::hex << centre(first.thumbnails[0]);
    f.form().catalogue().thumbnailCache->finishWrites();
    const thumbs::Lookup disk = thumbs::readThumbnail(largeEntry(f, QStringLiteral("red.tif")), originalOf(QStringLiteral("red.tif")));
    ASSERT_TRUE(disk.thumbnail);
    EXPECT_TRUE(near(centre(disk.thumbnail->image), green)) << std::hex << centre(disk.thumbnail->image);

    f.form().catalogue().thumbnailCache->forgetMemory();
    const Shown restarted = build(f);
    ASSERT_EQ(restarted.thumbnails.size(), 1u);
    // Converting the cached picture once more would swap its green back towards red. Both builds
    // have to agree exactly, without the tolerance used against the reference.
    EXPECT_EQ(restarted.thumbnails[0], first.thumbnails[0]);
}
