// The PCX reader against files written byte by byte here, and the writer by round trips.
#include "imaging/codecs/codec.h"
#include "imaging/codecs/registry.h"
#include "test_images.h"

#include <QImage>
#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace imaging::codecs;
using codec_fixtures::pixelsOf;

namespace {

// The alpha is 0xFF throughout because pixels of an RGB32 image read back as opaque.
constexpr QRgb R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, Y = 0xFFFFFF00, K = 0xFF000000, W = 0xFFFFFFFF;

// Takes `int` so that bytes above 0x7F can be listed without a cast each; a braced list of `char`
// would reject them as narrowing where `char` is signed.
QByteArray raw(std::initializer_list<int> bytes)
{
    QByteArray out;
    for (int v : bytes)
        out.append(char(v));
    return out;
}

// The defaults describe a version 5, run-length coded, 8-bit picture of one pixel. The cases use
// designated initializers, which must follow declaration order, so moving a field here breaks
// them.
struct PcxFixture {
    unsigned version = 5, encoding = 1, bits = 8, planes = 1;
    // The edges are inclusive: `xmin` 10 and `xmax` 12 make three columns.
    unsigned xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    unsigned bytesPerLine = 2;
    std::vector<QRgb> headerPalette = {};  // up to 16 entries, the rest zero
    QByteArray data = {};             // the pixel stream exactly as stored
    std::vector<QRgb> tailPalette = {};  // written after a 0x0C marker when not empty
};

// Writes the fields as given and checks nothing, which lets the damage cases build headers that
// contradict themselves.
QByteArray makePcx(const PcxFixture& f)
{
    // Header fields that are not set below stay zero, including unused palette entries.
    QByteArray out(128, '\0');
    // PCX stores its 16-bit fields low byte first.
    auto put16 = [&out](int at, unsigned v) {
        out[at] = char(v & 0xFF);
        out[at + 1] = char(v >> 8);
    };
    out[0] = 0x0A;
    out[1] = char(f.version);
    out[2] = char(f.encoding);
    out[3] = char(f.bits);
    put16(4, f.xmin);
    put16(6, f.ymin);
    put16(8, f.xmax);
    put16(10, f.ymax);
    // Sixteen entries fill bytes 16 to 63. A seventeenth would start at byte 64 and run into the
    // plane count and line size, so callers must not pass more.
    for (std::size_t i = 0; i < f.headerPalette.size(); ++i) {
        out[16 + 3 * int(i)] = char(qRed(f.headerPalette[i]));
        out[17 + 3 * int(i)] = char(qGreen(f.headerPalette[i]));
        out[18 + 3 * int(i)] = char(qBlue(f.headerPalette[i]));
    }
    out[65] = char(f.planes);
    // This is the size of one plane's part of a scanline, not of the whole scanline: three planes
    // with a value of 2 take six bytes a row.
    put16(66, f.bytesPerLine);
    out.append(f.data);
    // The trailer is 769 bytes, the marker and 256 entries of three bytes. A shorter palette is
    // filled up with black.
    if (!f.tailPalette.empty()) {
        out.append(char(0x0C));
        for (int i = 0; i < 256; ++i) {
            const QRgb c = i < int(f.tailPalette.size()) ? f.tailPalette[i] : 0;
            out.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
        }
    }
    return out;
}

DecodeResult decode(const QByteArray& file)
{
    return pcxCodec().decode({reinterpret_cast<const std::uint8_t*>(file.constData()), std::size_t(file.size())}, {});
}

// Red and green are never equal in an entry and green differs from entry to entry, so a wrong
// index or swapped channels change the pixel. Entry 0x10 is (16, 239, 8).
std::vector<QRgb> rampPalette()
{
    std::vector<QRgb> p;
    for (int i = 0; i < 256; ++i)
        p.push_back(qRgb(i, 255 - i, i / 2));
    return p;
}

std::vector<QRgb> sixteen()
{
    std::vector<QRgb> p;
    for (int i = 0; i < 16; ++i)
        p.push_back(qRgb(i * 16, 255 - i * 16, i));
    return p;
}

// The size is stated apart from the window in `file`, so the test also checks how the reader
// derives it from the inclusive edges.
struct ReadCase {
    const char* name;
    PcxFixture file;
    int width, height;
    std::vector<QRgb> expected;  // top row first
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct, so it has to stay in the namespace of `ReadCase`.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class PcxRead : public testing::TestWithParam<ReadCase> {};

TEST_P(PcxRead, DecodesEveryPixel)
{
    const ReadCase& c = GetParam();
    const DecodeResult r = decode(makePcx(c.file));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    ASSERT_EQ(r.image.size(), QSize(c.width, c.height));
    EXPECT_EQ(r.image.format(), QImage::Format_RGB32);
    // Counts the bits over all planes: four planes of one bit give 4, and four of eight bits give
    // 32 although the image has no alpha.
    EXPECT_EQ(r.fileBitsPerPixel, int(c.file.bits * c.file.planes));
    EXPECT_EQ(pixelsOf(r.image), c.expected);
}

// In Mono, 0xA0 is 10100000, giving W K W and five K; C1 FF is a run of one FF, whose first two
// bits are pixels nine and ten. In EgaPlanes the first plane holds the lowest index bit: the
// leftmost bits of A0, 60, A0, 60 are 1, 0, 1, 0, which make 1 + 4 = 5. In RunCrossesScanlines, C4
// 05 stands for four bytes of 5 and fills both two-byte rows. With encoding 0, C5 is a plain
// sample and not a run.
const ReadCase kReadCases[] = {
    // Ten pixels in a line of two bytes; the bits past the tenth are padding.
    {"Mono",
     {.bits = 1, .xmax = 9, .ymax = 1, .data = raw({0xA0, 0xC1, 0xFF, 0x00, 0x40})},
     10, 2, {W, K, W, K, K, K, K, K, W, W, K, K, K, K, K, K, K, K, K, W}},
    {"CgaDefaultPalette", {.bits = 2, .xmax = 3, .data = raw({0x1B, 0})}, 4, 1,
     {K, qRgb(0x55, 0xFF, 0xFF), qRgb(0xFF, 0x55, 0xFF), W}},
    {"CgaHeaderPalette", {.bits = 2, .xmax = 3, .headerPalette = {R, G, B, Y}, .data = raw({0x1B, 0})}, 4, 1,
     {R, G, B, Y}},
    // Indices 5, 10, 15 spread over four planes of one bit.
    {"EgaPlanes",
     {.bits = 1, .planes = 4, .xmax = 2, .headerPalette = sixteen(),
      .data = raw({0xA0, 0, 0x60, 0, 0xA0, 0, 0x60, 0})},
     3, 1, {sixteen()[5], sixteen()[10], sixteen()[15]}},
    {"EgaPlanesDefaultPalette",
     {.version = 3, .bits = 1, .planes = 4, .xmax = 1, .data = raw({0x80, 0, 0x40, 0, 0x40, 0, 0x40, 0})},
     2, 1, {qRgb(0, 0, 0xAA), qRgb(0xFF, 0xFF, 0x55)}},
    {"FourBitsOffsetWindow",
     {.bits = 4, .xmin = 10, .ymin = 20, .xmax = 12, .ymax = 20, .headerPalette = sixteen(), .data = raw({0x12, 0x30})},
     3, 1, {sixteen()[1], sixteen()[2], sixteen()[3]}},
    // Odd width with a padding byte; 0xFF must come as a run of one; a run of three.
    {"EightBitsTailPalette",
     {.xmax = 2, .ymax = 1, .bytesPerLine = 4, .data = raw({0xC1, 0x00, 0x7F, 0xC1, 0xFF, 0x99, 0xC3, 0x10, 0x00}),
      .tailPalette = rampPalette()},
     3, 2, {rampPalette()[0], rampPalette()[0x7F], rampPalette()[0xFF], rampPalette()[0x10], rampPalette()[0x10],
            rampPalette()[0x10]}},
    {"EightBitsWithoutPaletteIsGrey", {.xmax = 1, .data = raw({0x00, 0x80})}, 2, 1, {K, qRgb(128, 128, 128)}},
    {"RunCrossesScanlines", {.xmax = 1, .ymax = 1, .data = raw({0xC4, 0x05}), .tailPalette = rampPalette()}, 2, 2,
     {rampPalette()[5], rampPalette()[5], rampPalette()[5], rampPalette()[5]}},
    {"Uncompressed", {.encoding = 0, .xmax = 1, .data = raw({0xC5, 0x10})}, 2, 1,
     {qRgb(0xC5, 0xC5, 0xC5), qRgb(0x10, 0x10, 0x10)}},
    {"TwentyFourBitPlanes", {.planes = 3, .xmax = 1, .data = raw({0xC1, 0xFF, 0, 0, 0xC1, 0xFF, 0x10, 0x20})}, 2, 1,
     {qRgb(0xFF, 0, 0x10), qRgb(0, 0xFF, 0x20)}},
    {"RgbaPlanesReadOpaque",
     {.planes = 4, .xmax = 1, .data = raw({0xC1, 0xFF, 0, 0, 0xC1, 0xFF, 0x10, 0x20, 0, 0})},
     2, 1, {qRgb(0xFF, 0, 0x10), qRgb(0, 0xFF, 0x20)}},
};

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique,
// so the case names have no spaces.
INSTANTIATE_TEST_SUITE_P(Variants, PcxRead, testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// `hasImage` tells a file refused outright from one whose pixel data ran out midway, where the
// failed result still carries a picture.
struct DamageCase {
    const char* name;
    QByteArray file;
    bool hasImage;
};

std::vector<DamageCase> damageCases()
{
    // Two columns by three rows. The six bytes are below 0xC0, so each one stands for itself and
    // the data fits exactly.
    const PcxFixture good = {.xmax = 1, .ymax = 2, .data = raw({1, 2, 3, 4, 5, 6})};
    // Edits a copy, so the cases do not affect each other and each differs from `good` only in
    // what its lambda sets.
    auto changed = [&good](auto edit) {
        PcxFixture f = good;
        edit(f);
        return makePcx(f);
    };
    std::vector<DamageCase> cases;
    cases.push_back({"ShorterThanHeader", makePcx(good).left(100), false});
    QByteArray badMagic = makePcx(good);
    badMagic[0] = 0x0B;
    cases.push_back({"BadSignature", badMagic, false});
    cases.push_back({"UnknownVersion", changed([](PcxFixture& f) { f.version = 9; }), false});
    cases.push_back({"UnknownEncoding", changed([](PcxFixture& f) { f.encoding = 2; }), false});
    // The right edge stays at 1, so the width would be 1 - 5 + 1 = -3, which unsigned arithmetic
    // would turn into a huge number.
    cases.push_back({"RightEdgeBeforeLeft", changed([](PcxFixture& f) { f.xmin = 5; }), false});
    cases.push_back({"BottomEdgeBeforeTop", changed([](PcxFixture& f) { f.ymin = 5; }), false});
    // Ten 8-bit pixels need ten bytes, but the header still says two.
    cases.push_back({"BytesPerLineTooSmall", changed([](PcxFixture& f) { f.xmax = 9; }), false});
    cases.push_back({"ZeroBytesPerLine", changed([](PcxFixture& f) { f.bytesPerLine = 0; }), false});
    cases.push_back({"GiantWindow", changed([](PcxFixture& f) { f.xmax = f.ymax = 65535; f.bytesPerLine = 65535; }),
                     false});
    cases.push_back({"UnsupportedPlanes", changed([](PcxFixture& f) { f.bits = 2; f.planes = 3; }), false});
    cases.push_back({"ZeroPlanes", changed([](PcxFixture& f) { f.bits = 1; f.planes = 0; }), false});
    // Three of six bytes make one full row and half of the next, so a picture is expected along
    // with the error.
    cases.push_back({"DataTruncated", changed([](PcxFixture& f) { f.data = raw({1, 2, 3}); }), true});
    // Within the pixel limit, but two bytes cannot make 16000 lines even as the longest runs.
    cases.push_back({"LargeWithAlmostNoData", changed([](PcxFixture& f) {
                         // A picture of 16000 by 16000 needs 256,000,000 bytes, while FF 00
                         // expands to a run of only 63. Unlike DataTruncated, this has to fail
                         // without a picture.
                         f.xmax = f.ymax = 15999;
                         f.bytesPerLine = 16000;
                         f.data = raw({0xFF, 0});
                     }), false});
    // The first row is complete; then C3 announces three bytes and the data ends before their
    // value.
    cases.push_back({"RunCountWithoutValue", changed([](PcxFixture& f) { f.data = raw({1, 2, 0xC3}); }), true});
    return cases;
}

TEST(PcxDamaged, FailsWithoutCrashing)
{
    for (const DamageCase& c : damageCases()) {
        SCOPED_TRACE(c.name);
        const DecodeResult r = decode(c.file);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.error.isEmpty());
        // Checked in both directions: a missing partial picture fails the test, and so does an
        // unexpected one.
        EXPECT_EQ(!r.image.isNull(), c.hasImage);
    }
}

TEST(PcxDamaged, TruncatedDataKeepsTheScanlinesRead)
{
    const DecodeResult r = decode(makePcx({.xmax = 1, .ymax = 2, .data = raw({0x40, 0x80, 0x10})}));
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.image.size(), QSize(2, 3));
    // The first row is grey because the file has no palette. The lone 0x10 belongs to an
    // unfinished second row, which is expected to be white throughout, as is the third row that
    // was never reached.
    EXPECT_EQ(pixelsOf(r.image), (std::vector<QRgb>{qRgb(0x40, 0x40, 0x40), qRgb(0x80, 0x80, 0x80), W, W, W, W}));
}

// An empty `colours` means any opaque colour; otherwise pixels are picked from the list, which
// keeps the picture within a palette's reach.
QImage randomImageWithRuns(int width, int height, const std::vector<QRgb>& colours, unsigned seed)
{
    // The output of `std::mt19937` is fixed by the C++ standard and is reduced with plain `%`, so
    // a seed gives the same picture on each run.
    std::mt19937 random(seed);
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Runs of equal pixels, so the writer's run-length path is exercised too.
            const QRgb c = colours.empty() ? (random() | 0xFF000000u) : colours[random() % colours.size()];
            // From the second column on, about one pixel in three repeats its left neighbour. The
            // first column has no neighbour to read.
            image.setPixel(x, y, x > 0 && random() % 3 == 0 ? image.pixel(x - 1, y) : c);
        }
    return image;
}

// Walks the stream of a written file and checks that every run ends inside its plane's part
// of a scanline.
bool runsStayInsidePlaneRows(const QByteArray& file, int height, int planes, int bytesPerLine, qsizetype dataEnd)
{
    // The pixel stream follows the 128-byte header.
    qsizetype pos = 128;
    for (int row = 0; row < height * planes; ++row) {
        int filled = 0;
        while (filled < bytesPerLine) {
            if (pos >= dataEnd)
                return false;
            const std::uint8_t b = std::uint8_t(file[pos++]);
            // Two set top bits mark a run whose length is in the low six bits: C3 gives 3. Any
            // other byte is a single sample, so a sample of 0xC0 or above has to be written as a
            // run.
            const int count = (b & 0xC0) == 0xC0 ? b & 0x3F : 1;
            // Steps over the run's value. This may pass `dataEnd`, which the check at the top of
            // the loop or the final comparison catches.
            if ((b & 0xC0) == 0xC0)
                ++pos;
            filled += count;
        }
        // A run that crosses the row end overshoots: with 12 bytes a row, 10 filled and a run of 4
        // comes to 14.
        if (filled != bytesPerLine)
            return false;
    }
    // Equality rejects leftover bytes as well as a last run whose value lies outside the stream.
    return pos == dataEnd;
}

TEST(PcxWrite, RoundTripsAtEachDepth)
{
    // Green is `i`, so the 256 colours are distinct and exactly fill a palette; the round trip has
    // no room for merging or dropping one.
    std::vector<QRgb> manyColours;
    for (int i = 0; i < 256; ++i)
        manyColours.push_back(qRgb((i * 97) % 256, i, 255 - i));
    // Sixteen colours are as many as four one-bit planes can index.
    const std::vector<QRgb> vga = {K, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080, 0xFF008080, 0xFFC0C0C0,
                                   0xFF808080, R, G, Y, B, 0xFFFF00FF, 0xFF00FFFF, W};
    // `depth` is what the encoder is asked for; `bits` and `planes` are what the header must then
    // say. Depth 4 is expected as four planes of one bit, not one plane of four.
    struct Case { int depth; QImage image; int bits, planes; };
    // The all-white picture 200 pixels wide needs split runs, since one run holds at most 63: 63 +
    // 63 + 63 + 11. The odd widths need padding: 17 one-bit pixels take three bytes, and the even
    // line size makes that at least four.
    for (const Case& c : {Case{24, randomImageWithRuns(11, 5, {}, 1), 8, 3}, Case{24, randomImageWithRuns(200, 3, {W}, 2), 8, 3},
                          Case{8, randomImageWithRuns(11, 5, manyColours, 3), 8, 1},
                          Case{8, randomImageWithRuns(64, 64, manyColours, 4), 8, 1}, Case{4, randomImageWithRuns(13, 7, vga, 5), 1, 4},
                          Case{4, randomImageWithRuns(17, 2, {R, B, G}, 6), 1, 4}}) {
        SCOPED_TRACE(testing::Message() << c.depth << " bits, " << c.image.width() << " wide");
        EncodeOptions options;
        options.bitsPerPixel = c.depth;
        QByteArray file;
        const EncodeResult written = pcxCodec().encode(c.image, file, options);
        ASSERT_TRUE(written.ok) << written.error.toStdString();
        // Stops here on a short file, because the header bytes are indexed directly below.
        ASSERT_GT(file.size(), 128);
        EXPECT_EQ(file[0], 0x0A);
        EXPECT_EQ(file[1], 5);
        EXPECT_EQ(file[2], 1);
        EXPECT_EQ(file[3], c.bits);
        EXPECT_EQ(file[65], c.planes);
        // The casts keep bytes above 0x7F from turning negative where `char` is signed.
        const int bytesPerLine = std::uint8_t(file[66]) | std::uint8_t(file[67]) << 8;
        EXPECT_EQ(bytesPerLine % 2, 0);
        EXPECT_GE(bytesPerLine, (c.image.width() * c.bits + 7) / 8);
        // Bytes 12 and 13 hold the horizontal resolution in dots per inch.
        EXPECT_EQ(std::uint8_t(file[12]) | std::uint8_t(file[13]) << 8, 96);
        qsizetype dataEnd = file.size();
        // At this depth the file ends with the 769-byte palette trailer, and the pixel stream must
        // stop right before its marker.
        if (c.depth == 8) {
            EXPECT_EQ(file[file.size() - 769], 0x0C);
            dataEnd -= 769;
        }
        // The round trip below cannot show this, because the reader also accepts runs that cross
        // scanlines.
        EXPECT_TRUE(runsStayInsidePlaneRows(file, c.image.height(), c.planes, bytesPerLine, dataEnd));
        const DecodeResult back = decode(file);
        ASSERT_TRUE(back.ok) << back.error.toStdString();
        EXPECT_EQ(pixelsOf(back.image), pixelsOf(c.image));
    }
}

TEST(PcxWrite, TransparencyIsCompositedOverWhite)
{
    QImage image(1, 1, QImage::Format_ARGB32);
    // Blue with alpha 0: a writer that merely dropped the alpha would store blue, while
    // compositing leaves only the white.
    image.fill(qRgba(0, 0, 255, 0));
    QByteArray file;
    ASSERT_TRUE(pcxCodec().encode(image, file, {}).ok);
    const DecodeResult back = decode(file);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.image.pixel(0, 0), W);
}

TEST(PcxWrite, EmptyImageFails)
{
    QByteArray file;
    const EncodeResult r = pcxCodec().encode(QImage(), file, {});
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
}

} // namespace
