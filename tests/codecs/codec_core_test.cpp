// The codec library's shared part: format table, file reading and writing, the nearest
// stretch, depth reduction, and our BMP and PCX files as a second reader sees them.
#include "imaging/codecs/codec.h"
#include "imaging/codecs/file_io.h"
#include "imaging/codecs/pixels.h"
#include "imaging/codecs/prefault_ahead.h"
#include "imaging/codecs/quantize.h"
#include "test_images.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <optional>
#include <set>
#include <thread>

using namespace imaging::codecs;
using codec_fixtures::meanError;
using codec_fixtures::randomImage;

namespace {

// The last extension decides, in either case. A dot in a folder name does not count, and a
// trailing dot is no extension. The table is narrow: .jpg is known while .jpeg and .jpe are not.
TEST(CodecFormats, ExtensionTable)
{
    struct Case { const char* name; std::optional<Format> format; };
    const Case cases[] = {
        {"a.bmp", Format::Bmp},      {"A.GIF", Format::Gif},       {"photo.Jpg", Format::Jpeg},
        {"old.pcx", Format::Pcx},    {"x.png", Format::Png},       {"scan.tif", Format::Tiff},
        {"scan.tiff", Format::Tiff}, {"two.dots.pcx", Format::Pcx}, {"photo.jpeg", std::nullopt},
        {"icon.ico", std::nullopt},  {"clip.wmf", std::nullopt},    {"README", std::nullopt},
        {"dir.bmp/file", std::nullopt}, {"trailing.", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatOfFileName(QString::fromLatin1(c.name)), c.format);
    }
    // formatForExtension takes the extension together with its dot.
    EXPECT_EQ(formatForExtension(QStringLiteral(".PNG")), Format::Png);
    EXPECT_EQ(formatForExtension(QStringLiteral(".JPE")), std::nullopt);
    EXPECT_EQ(codecFor(Format::Bmp).format(), Format::Bmp);
    EXPECT_STREQ(codecFor(Format::Pcx).name(), "pcx");
}

// Each pixel names its own column and row, so a stretch shows which ones it took.
QImage coordinateImage(int width, int height)
{
    // Red holds the column and green the row. qRgb keeps 8 bits of each, so coordinates from 256
    // up wrap; the 400-wide case therefore lists no columns to compare.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x, y, 0));
    return image;
}

TEST(StretchNearest, DropsAndRepeatsRowsAndColumns)
{
    // Entry i of columns or rows is the source column or row expected at output position i. Empty
    // lists leave just the size to be checked.
    struct Case { QSize from, to; std::vector<int> columns, rows; };
    // The expected values follow from the middle of each output pixel, floor((i + 0.5) * from /
    // to). From 4 to 2 columns that gives 1 and 3. From 2 to 5 the positions are 0.2, 0.6, 1.0,
    // 1.4 and 1.8, hence 0 0 1 1 1.
    const Case cases[] = {
        {{4, 2}, {2, 1}, {1, 3}, {1}},                 // down: the middle of each pair
        {{2, 3}, {5, 7}, {0, 0, 1, 1, 1}, {0, 0, 1, 1, 1, 2, 2}},  // up
        {{400, 100}, {40, 40}, {}, {}},                 // squeezed into the whole box
        {{3, 3}, {3, 3}, {0, 1, 2}, {0, 1, 2}},         // same size: unchanged
    };
    for (const Case& c : cases) {
        const QImage out = stretchNearest(coordinateImage(c.from.width(), c.from.height()), c.to);
        ASSERT_EQ(out.size(), c.to);
        // Reading row 0 alone shows the columns and reading column 0 alone shows the rows, as the
        // two are chosen independently.
        for (std::size_t x = 0; x < c.columns.size(); ++x)
            EXPECT_EQ(qRed(out.pixel(int(x), 0)), c.columns[x]) << x;
        for (std::size_t y = 0; y < c.rows.size(); ++y)
            EXPECT_EQ(qGreen(out.pixel(0, int(y))), c.rows[y]) << y;
    }
    // A target with a zero side and a null source both give a null image, so callers can test the
    // result with isNull().
    EXPECT_TRUE(stretchNearest(coordinateImage(2, 2), QSize(0, 5)).isNull());
    EXPECT_TRUE(stretchNearest(QImage(), QSize(5, 5)).isNull());
}

// The colour under alpha 0 has to survive as well. A stretch that went through premultiplied
// pixels would turn (1, 2, 3, 0) into zeros.
TEST(StretchNearest, KeepsTransparencyAndPalettes)
{
    QImage argb(2, 1, QImage::Format_ARGB32);
    argb.setPixel(0, 0, qRgba(1, 2, 3, 0));
    argb.setPixel(1, 0, qRgba(4, 5, 6, 200));
    const QImage out = stretchNearest(argb, QSize(4, 1));
    EXPECT_EQ(out.pixel(0, 0), qRgba(1, 2, 3, 0));
    EXPECT_EQ(out.pixel(3, 0), qRgba(4, 5, 6, 200));

    QImage indexed(2, 1, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(9, 9, 9), qRgb(200, 0, 0)});
    indexed.setPixel(0, 0, 1);
    indexed.setPixel(1, 0, 0);
    // Going from two columns to one takes the second pixel, floor(0.5 * 2) = 1, whose index is 0.
    // Reading it as (9, 9, 9) shows that the colour table came along with the indices.
    const QImage small = stretchNearest(indexed, QSize(1, 1));
    EXPECT_EQ(small.pixel(0, 0), qRgb(9, 9, 9));
}

// Collects the colours that pixels really have. pixel() looks indices up in the palette, so unused
// palette entries are not counted.
std::set<QRgb> coloursOf(const QImage& image)
{
    std::set<QRgb> out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            out.insert(image.pixel(x, y));
    return out;
}

// The VGA palette as a vector, the form randomImage takes its colours in.
std::vector<QRgb> vgaColours() { return {vgaPalette().begin(), vgaPalette().end()}; }

TEST(ReduceDepth, FewColoursAreKeptExactly)
{
    std::vector<QRgb> colours;
    // The red value i makes the 256 colours distinct, exactly as many as an 8-bit palette can
    // hold.
    for (int i = 0; i < 256; ++i)
        colours.push_back(qRgb(i, (i * 7) % 256, (i * 13) % 256));
    struct Case { int bits; std::vector<QRgb> colours; };
    // The last case has two colours outside the VGA palette, so at 4 bits a picture with few
    // colours has to get its own palette and not the nearest fixed ones.
    for (const Case& c : {Case{8, colours}, Case{4, vgaColours()}, Case{4, {qRgb(1, 2, 3), qRgb(250, 100, 7)}}}) {
        // Dithering must change nothing here: when each colour has an exact entry there is no
        // error to spread.
        for (bool dither : {false, true}) {
            const QImage image = randomImage(40, 30, c.colours, unsigned(c.bits));
            const QImage reduced = reduceDepth(image, c.bits, dither);
            EXPECT_EQ(reduced.format(), QImage::Format_Indexed8);
            EXPECT_LE(reduced.colorCount(), 1 << c.bits);
            EXPECT_EQ(reduced.convertToFormat(QImage::Format_RGB32), image);
        }
    }
}

// Red and green step by 4, so up to 64 x 64 each pixel has its own colour. Beyond that qRgb wraps
// the value, 64 * 4 giving 0 again, and the colours start to repeat.
QImage gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 4, y * 4, 128 + (x + y) % 8));
    return image;
}

TEST(ReduceDepth, ManyColoursGetAnAdaptivePalette)
{
    const QImage image = gradient(64, 64);  // 4096 colours
    const QImage reduced = reduceDepth(image, 8, false);
    EXPECT_EQ(reduced.format(), QImage::Format_Indexed8);
    EXPECT_LE(reduced.colorCount(), 256);
    // Counts colours in use, because a palette of the right length of which few entries were used
    // would pass the check above.
    EXPECT_GT(coloursOf(reduced).size(), 200u);  // the palette is used, not a handful of colours
    EXPECT_LT(meanError(image, reduced.convertToFormat(QImage::Format_RGB32)), 6.0);
    const QImage sixteen = reduceDepth(image, 4, false);
    // Above 16 colours the 4-bit reduction falls back to the fixed VGA palette, in contrast to the
    // small pictures in FewColoursAreKeptExactly.
    for (QRgb c : coloursOf(sixteen))
        EXPECT_NE(std::find(vgaPalette().begin(), vgaPalette().end(), c), vgaPalette().end());
}

TEST(ReduceDepth, DitheringKeepsTheAverageColour)
{
    // 32 grey levels between the VGA palette's black and grey: without dithering they all
    // become grey (128), with it the mixture keeps the average.
    QImage image(32, 32, QImage::Format_RGB32);
    double mean = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // The levels run from 92 to 123 and average 107.5. They lie above 64, the halfway
            // point from black to 128, so the nearest entry is 128 throughout.
            image.setPixel(x, y, qRgb(92 + x, 92 + x, 92 + x));
            mean += 92 + x;
        }
    mean /= 32 * 32;
    // Averages through qGray, which returns the level itself when red, green and blue are equal,
    // so the result is on the same scale as mean.
    auto meanOf = [](const QImage& reduced) {
        double total = 0;
        for (int y = 0; y < reduced.height(); ++y)
            for (int x = 0; x < reduced.width(); ++x)
                total += qGray(reduced.pixel(x, y));
        return total / (reduced.width() * reduced.height());
    };
    const QImage flat = reduceDepth(image, 4, false);
    const QImage dithered = reduceDepth(image, 4, true);
    EXPECT_EQ(coloursOf(flat), std::set<QRgb>{qRgb(128, 128, 128)});
    // The flat version is about 20 levels off the true average, so a margin of 3 clearly separates
    // the two behaviours.
    EXPECT_NEAR(meanOf(dithered), mean, 3.0);
    EXPECT_GT(coloursOf(dithered).size(), 1u);
}

// The transparent pixel is stored as black, so white in the result proves that alpha was applied
// before colours were counted. The two remaining colours fit a 4-bit palette, which is why (10,
// 20, 30) stays exact at each depth, even with dithering on.
TEST(ReduceDepth, TransparencyBecomesWhiteAndDeepImagesStayRgb)
{
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(0, 0, 0, 0));
    image.setPixel(1, 0, qRgba(10, 20, 30, 255));
    for (int bits : {4, 8, 24}) {
        const QImage reduced = reduceDepth(image, bits, true);
        EXPECT_EQ(reduced.format(), bits == 24 ? QImage::Format_RGB32 : QImage::Format_Indexed8);
        EXPECT_EQ(reduced.pixel(0, 0), qRgb(255, 255, 255)) << bits;
        EXPECT_EQ(reduced.pixel(1, 0), qRgb(10, 20, 30)) << bits;
    }
}

TEST(CodecFiles, WriteThenReadThroughTheFileSystem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QImage image = gradient(9, 5);
    for (const char* name : {"x.bmp", "x.pcx"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QString::fromLatin1(name));
        // The optional can be dereferenced because both names carry a known extension.
        const Format format = *formatOfFileName(path);
        ASSERT_TRUE(encodeFile(image, path, format, {}).ok);
        const DecodeResult back = decodeFile(path);
        ASSERT_TRUE(back.ok) << back.error.toStdString();
        // Both formats are lossless, so the whole image is compared exactly.
        EXPECT_EQ(back.image, image);
        DecodeOptions small;
        small.target = QSize(3, 2);
        const DecodeResult thumb = decodeFile(path, small);
        ASSERT_TRUE(thumb.ok);
        // A codec may return the picture reduced or at full size when given a target. Stretching
        // both sides to the target makes the check hold either way.
        EXPECT_EQ(stretchNearest(thumb.image, small.target), stretchNearest(image, small.target));
    }
    // Nothing but the two files is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST(CodecFiles, BitmapThumbnailsReadFromTheFileMatchTheWholeFile)
{
    // A thumbnail of an uncompressed bitmap reads only the headers and the rows it takes.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The size does not divide evenly by the 13 x 7 target, so the rows and columns taken are
    // unevenly spaced.
    const QImage image = gradient(97, 61);
    auto put32 = [](QByteArray& b, int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    for (int bits : {24, 8}) {
        QByteArray whole;
        EncodeOptions encode;
        encode.bitsPerPixel = bits;
        ASSERT_TRUE(codecFor(Format::Bmp).encode(image, whole, encode).ok);
        // Two bytes of the offset field are enough, since the writer's offsets are 54 without a
        // palette and 1078 with 256 entries.
        const std::uint32_t offset = std::uint8_t(whole[10]) | std::uint8_t(whole[11]) << 8;
        QByteArray farPixels = whole;  // pixel data beyond the first read of the file
        // Zeros between the headers and the pixels move the pixel data, and the offset field is
        // then raised by the same 6000. Both steps are needed, or the zeros would be read as the
        // first rows.
        farPixels.insert(offset, QByteArray(6000, '\0'));
        put32(farPixels, 10, offset + 6000);
        // The cut file ends within its pixel data and the sliver has 10 bytes of it, less than one
        // row at either depth. They test how reading from disk deals with rows that are not there.
        const std::pair<const char*, QByteArray> files[] = {
            {"whole", whole}, {"cut", whole.left(whole.size() * 2 / 3)}, {"far pixels", farPixels},
            {"sliver", whole.left(int(offset) + 10)}};
        for (const auto& [name, bytes] : files) {
            SCOPED_TRACE(testing::Message() << bits << " bits, " << name);
            const QString path = dir.filePath(QStringLiteral("t.bmp"));
            QFile f(path);
            // The same path is reused, so Truncate is needed to drop the tail of a longer file
            // from the round before.
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
            // Closing flushes the bytes to disk before decodeFile opens the path by itself.
            f.close();
            DecodeOptions small;
            small.target = QSize(13, 7);
            const DecodeResult fromFile = decodeFile(path, small);
            // The decode from memory is the reference. The two need to agree, not to succeed, so
            // the damaged files are compared in the same way as the good ones.
            const DecodeResult inMemory = codecFor(Format::Bmp).decode(
                {reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())}, small);
            EXPECT_EQ(fromFile.ok, inMemory.ok);
            EXPECT_EQ(fromFile.reduced, inMemory.reduced);
            EXPECT_EQ(fromFile.image, inMemory.image);
        }
    }
}

TEST(CodecFiles, FailuresAreReportedAndLeaveFilesAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("missing.bmp"));
    const DecodeResult none = decodeFile(missing);
    EXPECT_FALSE(none.ok);
    EXPECT_TRUE(none.image.isNull());

    const QString path = dir.filePath(QStringLiteral("keep.bmp"));
    ASSERT_TRUE(encodeFile(gradient(4, 4), path, Format::Bmp, {}).ok);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    // Writing a null image over an existing file has to fail without touching it. The bytes read
    // beforehand are compared with those found afterwards.
    const EncodeResult failed = encodeFile(QImage(), path, Format::Bmp, {});
    EXPECT_FALSE(failed.ok);
    EXPECT_FALSE(failed.error.isEmpty());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    file.close();

    // Missing folders are not created: the write fails and says why.
    const EncodeResult noFolder =
        encodeFile(gradient(4, 4), dir.filePath(QStringLiteral("no/such/folder/x.bmp")), Format::Bmp, {});
    EXPECT_FALSE(noFolder.ok);
    EXPECT_FALSE(noFolder.error.isEmpty());

    // The copy holds a valid bitmap under an extension that is not in the table. decodeFile goes
    // by the name, so it refuses the file despite its content.
    ASSERT_TRUE(QFile::copy(path, dir.filePath(QStringLiteral("keep.dat"))));
    EXPECT_FALSE(decodeFile(dir.filePath(QStringLiteral("keep.dat"))).ok);

    // A file of zero bytes with a known extension has to end in a failed result, as there is no
    // header to read.
    QFile empty(dir.filePath(QStringLiteral("empty.pcx")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    EXPECT_FALSE(decodeFile(empty.fileName()).ok);
}

// Pixels of a file as ImageMagick reads them, from its text format ("x,y: (...)  #RRGGBB").
QImage readWithImageMagick(const QString& path)
{
    QProcess convert;
    // -depth 8 makes each channel two hex digits, and txt:- sends the listing to standard output.
    convert.start(QStringLiteral("/usr/bin/convert"), {path, QStringLiteral("-depth"), QStringLiteral("8"),
                                                       QStringLiteral("txt:-")});
    if (!convert.waitForFinished(30000) || convert.exitCode() != 0)
        return {};
    const QList<QByteArray> lines = convert.readAllStandardOutput().split('\n');
    if (lines.isEmpty())
        return {};
    // "# ImageMagick pixel enumeration: W,H,MAX,space"
    const QList<QByteArray> head = lines[0].mid(lines[0].indexOf(':') + 1).trimmed().split(',');
    if (head.size() < 2)
        return {};
    QImage image(head[0].toInt(), head[1].toInt(), QImage::Format_RGB32);
    image.fill(0);
    for (const QByteArray& line : lines.mid(1)) {
        // A line such as "3,1: (12,4,132)  #0C0484" gives x = 3, y = 1 and the six digits after
        // the hash. The empty piece behind the last newline has neither mark and is skipped.
        const qsizetype colon = line.indexOf(':'), hash = line.indexOf('#');
        if (colon < 0 || hash < 0)
            continue;
        const QList<QByteArray> xy = line.left(colon).split(',');
        const QByteArray hex = line.mid(hash + 1, 6);
        // The digits are red, green, blue from the highest byte down, the order within a QRgb, so
        // just the alpha has to be added.
        image.setPixel(xy[0].toInt(), xy[1].toInt(), 0xFF000000u | hex.toUInt(nullptr, 16));
    }
    return image;
}

TEST(SecondReader, ImageMagickReadsOurFiles)
{
    // Without the program the test is reported as skipped and not as failed, so the suite runs on
    // machines that lack it.
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/convert")))
        GTEST_SKIP() << "ImageMagick is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QImage full = gradient(13, 6);                      // for 24 bits
    const QImage vga = randomImage(13, 6, vgaColours(), 7);  // exact at every depth
    // The image is held by reference, so full and vga must outlive the loop. They are declared
    // before it for that reason.
    struct Case { const char* name; Format format; int bits; const QImage& image; };
    for (const Case& c : {Case{"f24.bmp", Format::Bmp, 24, full}, Case{"f8.bmp", Format::Bmp, 8, vga},
                          Case{"f4.bmp", Format::Bmp, 4, vga}, Case{"f24.pcx", Format::Pcx, 24, full},
                          Case{"f8.pcx", Format::Pcx, 8, vga}, Case{"f4.pcx", Format::Pcx, 4, vga}}) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        EncodeOptions options;
        options.bitsPerPixel = c.bits;
        ASSERT_TRUE(encodeFile(c.image, path, c.format, options).ok);
        const QImage seen = readWithImageMagick(path);
        ASSERT_EQ(seen.size(), c.image.size());
        EXPECT_EQ(seen, c.image);
    }
}

// --- the memory budget shared by decodes that run at once -------------------------------

TEST(DecodeBudget, ASecondDecodeWaitsUntilTheFirstGivesItsPartBack)
{
    DecodeBudget budget(100);
    // The optional lets the test choose the moment the share is destroyed, which is when its bytes
    // go back to the budget.
    std::optional<DecodeBudget::Share> first(std::in_place, &budget);
    first->reserve(80);
    first->reserve(80);  // a part that holds bytes never waits, even past the limit
    EXPECT_EQ(budget.inUse(), 160);

    // Atomic because the second thread sets it while this one reads it.
    std::atomic<bool> granted{false};
    // With 160 bytes out of a limit of 100 held, a share that holds nothing yet has to wait inside
    // reserve. Its own destructor returns the 50 when the thread ends.
    std::thread second([&] {
        DecodeBudget::Share share(&budget);
        share.reserve(50);
        granted = true;
    });
    // Gives the thread time to reach reserve. On a slow machine it may not have started yet, but
    // then granted is still false, so the delay cannot cause a false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(granted);
    first.reset();
    // Returns once the wait inside reserve has ended. If returned bytes did not wake the waiting
    // share, the test would hang here.
    second.join();
    EXPECT_TRUE(granted);
    EXPECT_EQ(budget.inUse(), 0);

    // A picture larger than the whole budget goes ahead when nothing else is held.
    DecodeBudget::Share alone(&budget);
    // Ten times the limit is granted at once because nothing else is in use. Waiting would last
    // forever, since no release could make enough room.
    alone.reserve(1000);
    EXPECT_EQ(budget.inUse(), 1000);
}

TEST(DecodeBudget, EveryFormatReservesItsPictureBeforeDecoding)
{
    const QImage image = gradient(64, 48);
    for (Format format : {Format::Bmp, Format::Gif, Format::Jpeg, Format::Pcx, Format::Png, Format::Tiff}) {
        SCOPED_TRACE(codecFor(format).name());
        QByteArray bytes;
        EncodeOptions encode;
        // GIF stores at most 256 colours, so it is written at 8 bits.
        encode.bitsPerPixel = format == Format::Gif ? 8 : 24;
        ASSERT_TRUE(codecFor(format).encode(image, bytes, encode).ok);
        // 2^30 bytes is far above what a 64 x 48 picture needs, so no reserve call waits and the
        // test measures just the amounts.
        DecodeBudget budget(std::int64_t(1) << 30);
        {
            // The inner block ends the share's life before the last check. options.share is a
            // plain pointer, so the share must exist until the decode has returned.
            DecodeBudget::Share share(&budget);
            DecodeOptions options;
            options.share = &share;
            const DecodeResult r = codecFor(format).decode(
                {reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())}, options);
            ASSERT_TRUE(r.ok) << r.error.toStdString();
            // At least the picture's own bytes must be held; a decoder may reserve more for its
            // working memory. This is read while the share still exists.
            EXPECT_GE(budget.inUse(), std::int64_t(r.image.sizeInBytes()));
        }
        EXPECT_EQ(budget.inUse(), 0);
    }
}

// A decode that runs alone has another thread make a large picture's pages while it fills
// them: the picture is the same as without.
TEST(DecodeAlone, ALargePictureIsTheSameWithItsPagesMadeAhead)
{
    const QImage image = codec_fixtures::noisy(1600, 1400);
    // At 4 bytes per pixel this is 8,960,000 bytes. If the threshold were raised above that, the
    // test would stop here and not pass without using the second thread.
    ASSERT_GE(QImage(1600, 1400, QImage::Format_RGB32).sizeInBytes(), PrefaultAhead::kMinBytes);
    for (Format format : {Format::Jpeg, Format::Png, Format::Tiff}) {
        SCOPED_TRACE(codecFor(format).name());
        QByteArray bytes;
        EncodeOptions encode;
        // This option concerns TIFF. The same options go to the three codecs to keep the loop
        // uniform.
        encode.tiffCompression = TiffCompression::Lzw;
        ASSERT_TRUE(codecFor(format).encode(image, bytes, encode).ok);
        const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                 std::size_t(bytes.size()));
        // The two option sets differ in the alone flag and nothing else, so a difference between
        // the results comes from making the pages ahead.
        DecodeOptions beside, alone;
        alone.alone = true;
        const DecodeResult a = codecFor(format).decode(data, beside);
        const DecodeResult b = codecFor(format).decode(data, alone);
        ASSERT_TRUE(a.ok && b.ok) << a.error.toStdString() << b.error.toStdString();
        EXPECT_EQ(codec_fixtures::differingPixels(a.image, b.image), 0);
        // JPEG is lossy, so its two decodes are compared with each other and not with the source.
        // PNG and LZW-compressed TIFF have to give the source back exactly.
        if (format != Format::Jpeg) {
            EXPECT_EQ(codec_fixtures::differingPixels(b.image, image), 0);
        }
    }
}

} // namespace
