// The icon reader: entry choice, every depth with its AND mask, PNG entries, every entry by its
// place, damaged files.
#include "imaging/codecs/ico.h"
#include "file_writers.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

using namespace imaging::codecs;
using codec_fixtures::Entry;
using codec_fixtures::iconFile;

namespace {

using codec_fixtures::put16;
using codec_fixtures::put32;
using codec_fixtures::put8;

// What a test pixel is: the colour (or palette index) and whether the AND mask hides it.
struct Pixel {
    QRgb argb;      // for 16/24/32 bits; the alpha byte is stored as is for 32 bits
    int index = 0;  // for palette depths
    bool masked = false;
};
using Painter = std::function<Pixel(int x, int y)>;

// A DIB entry: BITMAPINFOHEADER with the doubled height, palette, colour rows, mask rows,
// both bottom-up and padded to 4 bytes.
QByteArray dibEntry(int width, int height, int bits, const Painter& paint, const std::vector<QRgb>& palette = {},
                    std::uint32_t clrUsed = 0)
{
    // The header fields land at fixed offsets: width at 4, height at 8, bit count at 14,
    // compression at 16, colours used at 32. Other tests patch a finished entry at these places,
    // so a change in the order here moves them too.
    QByteArray d;
    put32(d, 40);
    put32(d, std::uint32_t(width));
    put32(d, std::uint32_t(2 * height));
    put16(d, 1);
    put16(d, unsigned(bits));
    // These three zeros are the compression (0 is uncompressed), the image size and the horizontal
    // resolution. The vertical resolution follows as a separate zero.
    for (int i = 0; i < 3; ++i)
        put32(d, 0);
    put32(d, 0);
    put32(d, clrUsed);
    put32(d, 0);
    if (bits <= 8) {
        // A colour count of 0 means a full table of 2 to the power of the bit count. At 8 bits
        // that is 256 entries of 4 bytes, and those beyond the given palette are written as black.
        const std::size_t count = clrUsed ? clrUsed : (std::size_t(1) << bits);
        for (std::size_t i = 0; i < count; ++i) {
            const QRgb c = i < palette.size() ? palette[i] : 0;
            put8(d, qBlue(c));
            put8(d, qGreen(c));
            put8(d, qRed(c));
            put8(d, 0);
        }
    }
    // Rounds the row up to whole 32-bit words. For 5 pixels, 24 bits gives (120 + 31) / 32 * 4 =
    // 16 bytes for 15 used, and 4 bits gives 4 bytes for 3 used.
    const int stride = (width * bits + 31) / 32 * 4;
    for (int y = height - 1; y >= 0; --y) {
        QByteArray row(stride, '\0');
        for (int x = 0; x < width; ++x) {
            const Pixel p = paint(x, y);
            switch (bits) {
            // The leftmost pixel takes the highest bit, so x = 0 shifts by 7 and x = 7 by 0. At 4
            // bits an even x likewise goes into the high half of its byte.
            case 1: row[x / 8] = char(row[x / 8] | (p.index << (7 - x % 8))); break;
            case 4: row[x / 2] = char(row[x / 2] | (p.index << (x % 2 ? 0 : 4))); break;
            case 8: row[x] = char(p.index); break;
            case 24:
                row[3 * x] = char(qBlue(p.argb));
                row[3 * x + 1] = char(qGreen(p.argb));
                row[3 * x + 2] = char(qRed(p.argb));
                break;
            case 32:
                row[4 * x] = char(qBlue(p.argb));
                row[4 * x + 1] = char(qGreen(p.argb));
                row[4 * x + 2] = char(qRed(p.argb));
                row[4 * x + 3] = char(qAlpha(p.argb));
                break;
            }
        }
        d += row;
    }
    // The mask has one bit per pixel whatever the colour depth, so it needs its own stride: 4
    // bytes for widths up to 32, 8 bytes from 33.
    const int maskStride = (width + 31) / 32 * 4;
    for (int y = height - 1; y >= 0; --y) {
        QByteArray row(maskStride, '\0');
        // A set bit hides the pixel. The painter is called a second time for the same place here,
        // so it must give the same answer for the same x and y.
        for (int x = 0; x < width; ++x)
            if (paint(x, y).masked)
                row[x / 8] = char(row[x / 8] | (1 << (7 - x % 8)));
        d += row;
    }
    return d;
}

IconResult read(const QByteArray& f, int size = 32)
{
    // The span only points into f, so f has to stay alive and unchanged during the call. The size
    // is the edge length the caller would like, not a condition the file must meet.
    return readIcon({reinterpret_cast<const std::uint8_t*>(f.constData()), std::size_t(f.size())}, size);
}

// A solid entry of one palette colour, to tell entries apart by colour.
Entry solid(int size, int bits, QRgb colour, int dirBits = -1)
{
    // The colour sits at index 1, and the painter returns both that index and the colour itself,
    // so the same helper serves palette and true colour depths, down to 1 bit.
    const std::vector<QRgb> palette = {qRgb(0, 0, 0), colour};
    auto paint = [&](int, int) { return Pixel{colour | 0xFF000000u, 1, false}; };
    // A negative dirBits puts the real depth in the directory. Any other value is written as
    // given, so 0 makes a directory that says nothing about the depth while the bitmap header
    // still does.
    return {size, size, dirBits < 0 ? bits : dirBits, dibEntry(size, size, bits, paint, palette)};
}

// Builds the same small picture at each depth, reads it back and compares each pixel. Exact
// equality is possible because nothing in this format loses colour.
TEST(IcoReader, EveryDepthWithItsMask)
{
    // 5 x 4: rows need padding at every depth, and width and height differ.
    const int w = 5, h = 4;
    const std::vector<QRgb> palette = {qRgb(0, 0, 0),     qRgb(255, 0, 0),   qRgb(0, 255, 0), qRgb(0, 0, 255),
                                       qRgb(255, 255, 0), qRgb(0, 255, 255), qRgb(9, 99, 199)};
    // The step of 2 per row makes rows differ, so a picture read upside down or shifted is
    // noticed: (0, 0) has index 0 and (0, 3) has index 6.
    auto index = [](int x, int y) { return (x + 2 * y) % 7; };
    // The two hidden pixels do not mirror onto each other, so a mask applied in the wrong row
    // order fails as well.
    auto masked = [](int x, int y) { return (x == 0 && y == 0) || (x == 4 && y == 2); };
    struct Case {
        int bits;
        int colours;  // palette size used; 0 for true colour
    };
    // A few writers store the image's own height in the bitmap header instead of the doubled one.
    for (const auto& [c, ownHeight] : {std::pair{Case{1, 2}, false}, std::pair{Case{4, 7}, false},
                                       std::pair{Case{8, 7}, false}, std::pair{Case{24, 0}, false},
                                       std::pair{Case{32, 0}, false}, std::pair{Case{8, 7}, true},
                                       std::pair{Case{24, 0}, true}}) {
        SCOPED_TRACE(testing::Message() << c.bits << (ownHeight ? " bits, own height" : " bits"));
        auto expected = [&](int x, int y) {
            // Folds the index into the colours the depth can hold. At 1 bit, index 6 at (4, 1)
            // becomes 6 % 2 = 0, while true colour cases use the seven colours directly.
            const int i = c.colours ? index(x, y) % c.colours : index(x, y);
            return palette[std::size_t(i)];
        };
        auto paint = [&](int x, int y) {
            // 32-bit entries here carry no alpha (all 0), so the mask applies.
            return Pixel{expected(x, y) & 0xFFFFFF, c.colours ? index(x, y) % c.colours : 0, masked(x, y)};
        };
        QByteArray entry = dibEntry(w, h, c.bits, paint, palette, 0);
        // Byte 8 is the low byte of the header's height. It changes from 8 to 4, and the three
        // bytes above it are already 0, so one byte is enough.
        if (ownHeight)
            entry[8] = char(h);
        const IconResult r = read(iconFile({{w, h, c.bits, entry}}));
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.entries, 1);
        EXPECT_EQ(r.depth, c.bits);
        ASSERT_EQ(r.image.size(), QSize(w, h));
        EXPECT_EQ(r.image.format(), QImage::Format_ARGB32);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const QRgb got = r.image.pixel(x, y);
                // Only the alpha of a hidden pixel is checked; the colour left beneath it is not
                // fixed by this test.
                if (masked(x, y)) {
                    EXPECT_EQ(qAlpha(got), 0) << x << "," << y;
                } else {
                    EXPECT_EQ(got, expected(x, y) | 0xFF000000u) << x << "," << y;
                }
            }
        }
    }
}

TEST(IcoReader, MaskCutShortLeavesTheRestOpaque)
{
    // 5 x 4, 8 bits; the mask hides (0, 0) and (4, 2). Its rows are stored bottom-up, 4 bytes each.
    const std::vector<QRgb> palette = {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 0, 255)};
    // The indices are 1 or 2, so a visible pixel is red or blue and never the black of entry 0.
    auto paint = [](int x, int y) { return Pixel{0, 1 + (x + y) % 2, (x == 0 && y == 0) || (x == 4 && y == 2)}; };
    const QByteArray whole = dibEntry(5, 4, 8, paint, palette, 3);
    for (const int maskRows : {0, 2, 3}) {
        SCOPED_TRACE(testing::Message() << maskRows << " mask rows");
        // The whole mask is 16 bytes at the end of the entry. Keeping 0 rows cuts 16 bytes, 2 rows
        // cuts 8, and 3 rows cuts 4 + 2 = 6, which leaves two full rows and half of the third.
        const QByteArray entry = whole.left(whole.size() - 4 * (4 - maskRows) - (maskRows == 3 ? 2 : 0));
        const IconResult r = read(iconFile({{5, 4, 8, entry}}));
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        ASSERT_EQ(r.image.size(), QSize(5, 4));
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 5; ++x) {
                // Rows 3, 2, ... have their mask; a row only partly there counts as missing.
                const bool maskThere = 3 - y < (maskRows == 3 ? 2 : maskRows);
                // Row 3 is stored first, so with two full rows the mask covers rows 3 and 2. Pixel
                // (4, 2) is then hidden, but (0, 0) stays visible in all three cases because its
                // row comes last.
                const bool hidden = maskThere && paint(x, y).masked;
                EXPECT_EQ(r.image.pixel(x, y), hidden ? 0u : palette[std::size_t(paint(x, y).index)]) << x << "," << y;
            }
        }
    }
}

TEST(IcoReader, ThirtyTwoBitAlphaWinsOverTheMask)
{
    auto paint = [](int x, int) { return Pixel{qRgba(200, 100, 50, x * 60), 0, true}; };  // mask says all hidden
    const IconResult r = read(iconFile({{5, 2, 32, dibEntry(5, 2, 32, paint)}}));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // The alpha runs 0, 60, 120, 180, 240. At x = 0 the pixel is fully transparent and must still
    // keep its stored colour, since the whole value is compared.
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(r.image.pixel(x, 1), qRgba(200, 100, 50, x * 60)) << x;
}

TEST(IcoReader, IndexBeyondThePaletteIsBlack)
{
    const std::vector<QRgb> palette = {qRgb(255, 0, 0), qRgb(0, 255, 0)};
    auto paint = [](int x, int) { return Pixel{0, x == 1 ? 200 : 1, false}; };
    // The colour count of 2 is what puts index 200 out of range. With 0 the helper would write 256
    // entries, and 200 would be a real black one.
    const IconResult r = read(iconFile({{4, 1, 8, dibEntry(4, 1, 8, paint, palette, 2)}}));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.image.pixel(0, 0), qRgb(0, 255, 0));
    EXPECT_EQ(r.image.pixel(1, 0), qRgb(0, 0, 0));
}

TEST(IcoReader, EntryChoiceForSize32)
{
    const QRgb a = qRgb(255, 0, 0), b = qRgb(0, 255, 0), c = qRgb(0, 0, 255), d = qRgb(255, 255, 0);
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        QSize size;
        QRgb colour;
    };
    // Each entry has its own colour, so the colour read back tells which one was picked. The
    // fourth case puts size before depth: 24 pixels at 4 bits is chosen over 20 pixels at 8 bits.
    const Case cases[] = {
        {"exact size, most colours", {solid(16, 8, a), solid(32, 4, b), solid(32, 8, c), solid(48, 8, d)}, {32, 32}, c},
        {"depth from the data when the directory says 0", {solid(32, 1, b, 0), solid(32, 8, a, 0)}, {32, 32}, a},
        {"smallest larger", {solid(16, 8, a), solid(64, 8, b), solid(48, 8, c)}, {48, 48}, c},
        {"largest when all are smaller", {solid(16, 8, a), solid(24, 4, b), solid(20, 8, c)}, {24, 24}, b},
        {"256 written as 0", {solid(16, 8, a), solid(256, 1, b)}, {256, 256}, b},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        const IconResult r = read(iconFile(t.entries));
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.entries, int(t.entries.size()));
        EXPECT_EQ(r.image.size(), t.size);
        EXPECT_EQ(r.image.pixel(t.size.width() / 2, t.size.height() / 2), t.colour | 0xFF000000u);
    }
}

// The viewer steps through the images in the directory's order, starting at the one picked.
TEST(IcoReader, EveryEntryIsReadByItsPlace)
{
    const QRgb colours[3] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
    const QByteArray file = iconFile({solid(16, 8, colours[0]), solid(32, 8, colours[1]), solid(48, 4, colours[2])});
    // The default request of 32 picks the middle entry. The three sizes are 16, 32 and 48, so
    // place i has edge 16 * (i + 1), and pixel (8, 8) lies inside even the smallest.
    EXPECT_EQ(read(file).entry, 1);
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(file.constData()), std::size_t(file.size()));
    for (int i = 0; i < 3; ++i) {
        const IconResult r = readIconEntry(bytes, i);
        ASSERT_TRUE(r.ok) << i << ": " << r.error.toStdString();
        EXPECT_EQ(r.entry, i);
        EXPECT_EQ(r.entries, 3);
        EXPECT_EQ(r.image.size(), QSize(16 * (i + 1), 16 * (i + 1)));
        EXPECT_EQ(r.image.pixel(8, 8), colours[i] | 0xFF000000u);
    }
    // One place before the first entry and one after the last: both must be refused, not moved to
    // the nearest valid place.
    for (int i : {-1, 3})
        EXPECT_FALSE(readIconEntry(bytes, i).ok) << i;
}

TEST(IcoReader, CursorsAreRead)
{
    // The 2 marks the file as a cursor instead of an icon. The three unequal channel values would
    // show up a swap of red and blue.
    const IconResult r = read(iconFile({solid(32, 4, qRgb(1, 2, 3))}, 2));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.image.pixel(3, 3), qRgb(1, 2, 3));
}

TEST(IcoReader, PngEntry)
{
    // Both channel ramps stay within a byte (19 * 12 = 228 and 11 * 20 = 220). The left half is
    // opaque and the right half fully transparent, so one picture checks colour and alpha.
    QImage source(20, 12, QImage::Format_ARGB32);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x)
            source.setPixel(x, y, qRgba(x * 12, y * 20, 90, x < 10 ? 255 : 0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(source.save(&buffer, "PNG"));  // Qt's writer as an independent second codec

    // The directory's bit count of 0 is common; the depth comes from the PNG header.
    const IconResult r = read(iconFile({solid(8, 8, qRgb(1, 1, 1)), {20, 12, 0, png}}, 1), 20);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // The request for 20 leads to the PNG and not to the 8-pixel bitmap beside it. Its four
    // channels of 8 bits give the 32.
    EXPECT_EQ(r.depth, 32);
    ASSERT_EQ(r.image.size(), QSize(20, 12));
    EXPECT_EQ(r.image.format(), QImage::Format_ARGB32);
    EXPECT_EQ(r.image.pixel(3, 5), source.pixel(3, 5));
    EXPECT_EQ(qAlpha(r.image.pixel(15, 5)), 0);
}

TEST(IcoReader, DamagedFilesFail)
{
    // With one entry, the 6-byte file header and the 16-byte directory entry put the bitmap at
    // offset 22. The patches below are written as 6 + field for the directory and 22 + field for
    // the bitmap header.
    const QByteArray good = iconFile({solid(32, 8, qRgb(10, 20, 30))});
    // Overwrites four bytes, lowest first. Without a third argument it starts from the good file;
    // passing an already patched file combines two changes, as the case with too many pixels does.
    auto withU32 = [&](int at, std::uint32_t v, QByteArray f = {}) {
        if (f.isEmpty())
            f = good;
        for (int i = 0; i < 4; ++i)
            f[at + i] = char((v >> (8 * i)) & 0xFF);
        return f;
    };
    auto withU16 = [&](int at, unsigned v) {
        QByteArray f = good;
        f[at] = char(v & 0xFF);
        f[at + 1] = char(v >> 8);
        return f;
    };
    // The cut comes after the directory was written, so the stated length now runs past the end of
    // the file. That is why this fails while an entry whose own mask is short is still read.
    QByteArray truncated = good;
    truncated.chop(10);
    // The 8-byte signature makes the entry look like a PNG, but no valid chunk follows it.
    QByteArray garbagePng = iconFile({{32, 32, 32, QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(40, 'x')}});
    struct Case {
        const char* name;
        QByteArray file;
    };
    // Apart from the empty, truncated and PNG cases, each starts from the good file. The case with
    // too many pixels declares 65535 x 1024, because the stored height of 2048 counts the mask
    // rows too.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"reserved not 0", withU16(0, 1)},
        {"type 3", withU16(2, 3)},
        {"zero entries", withU16(4, 0)},
        {"more entries than the file holds", withU16(4, 0xFFFF)},
        {"offset past the end", withU32(6 + 12, 1'000'000)},
        {"offset near 4 GiB", withU32(6 + 12, 0xFFFFFFF0u)},
        {"size larger than the file", withU32(6 + 8, 0x7FFFFFFF)},
        {"size too small for the bitmap", withU32(6 + 8, 100)},
        {"truncated mask", truncated},
        {"width 0 in the bitmap header", withU32(22 + 4, 0)},
        {"huge bitmap header", withU32(22, 0x10000000)},
        {"height 1 (no room for the mask rows)", withU32(22 + 8, 1)},
        {"bitmap wider than its data", withU32(22 + 4, 60000)},
        {"more pixels than an icon may have", withU32(22 + 8, 2 * 1024, withU32(22 + 4, 65535))},
        {"bit count 7", withU16(22 + 14, 7)},
        {"compressed bitmap", withU32(22 + 16, 1)},
        {"palette of 100000 colours", withU32(22 + 32, 100000)},
        {"damaged PNG", garbagePng},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IconResult r = read(c.file);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.error.isEmpty());
        EXPECT_TRUE(r.image.isNull());
    }
    // Shows that the unpatched file reads, so the failures above come from the patches and not
    // from the file they start with.
    EXPECT_TRUE(read(good).ok);
}

} // namespace
