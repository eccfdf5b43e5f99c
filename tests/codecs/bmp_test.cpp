// The BMP reader against files written byte by byte here, and the writer by round trips.
#include "imaging/codecs/codec.h"
#include "imaging/codecs/pixels.h"
#include "imaging/codecs/registry.h"
#include "test_images.h"

#include <QImage>
#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace imaging::codecs;
using codec_fixtures::pixelsOf;
using codec_fixtures::randomImage;

namespace {

// All six have alpha 0xFF, the value QImage::pixel() gives for a Format_RGB32 image, so they
// compare directly with decoded opaque pixels.
constexpr QRgb R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, Y = 0xFFFFFF00, K = 0xFF000000, W = 0xFFFFFFFF;

// Little-endian byte sink for the fixtures.
struct Bytes {
    // The bytes collected so far. Its size doubles as the current write position, which makeBmp
    // uses when it pads a header.
    QByteArray b;
    Bytes& u8(unsigned v) { b.append(char(v)); return *this; }
    // The low byte goes first. Bits above the sixteenth are dropped by the char conversion in u8,
    // so a negative or oversized size is cut to 16 bits without notice.
    Bytes& u16(unsigned v) { return u8(v & 0xFF).u8(v >> 8); }
    Bytes& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Bytes& raw(std::initializer_list<int> bytes) { for (int v : bytes) u8(unsigned(v)); return *this; }
};

// A braced byte list as a QByteArray, for pixel data written out literally in the cases. Values
// run from 0 to 255.
QByteArray raw(std::initializer_list<int> bytes) { return Bytes().raw(bytes).b; }

// Describes a file for makeBmp, which writes the fields as given and checks nothing, so a fixture
// can also contradict itself. The defaults give a 24-bit uncompressed file with a 40-byte header.
struct BmpFixture {
    // Selects the layout: 12 is the core header with 16-bit sizes and 3-byte palette entries, 40
    // puts masks behind the header, and a larger value puts them inside it.
    std::uint32_t infoSize = 40;
    // A negative height marks a file whose rows are stored top row first.
    std::int32_t width = 1, height = 1;
    unsigned bits = 24;
    std::uint32_t compression = 0;
    // Written independently of the palette's length. The 12-byte header has no place for it, so it
    // is ignored there.
    std::uint32_t colorsUsed = 0;
    std::vector<QRgb> palette = {};
    std::vector<std::uint32_t> masks = {};  // after a 40-byte header, else inside the header
    QByteArray pixels = {};            // exactly as stored
};

// Writes file header, info header, masks, palette and pixels in that order. The offset is worked
// out before anything is written, so it has to count the same parts that are appended below.
QByteArray makeBmp(const BmpFixture& f)
{
    const bool core = f.infoSize == 12;
    const std::uint32_t entry = core ? 3 : 4;
    // Masks behind a 40-byte header add to the pixel offset: three of them give 14 + 40 + 12 = 66.
    // In a larger header they are already part of infoSize, and counting them again would point
    // past the first pixels.
    const std::uint32_t masksAfter = f.infoSize == 40 ? std::uint32_t(f.masks.size()) * 4 : 0;
    const std::uint32_t offset = 14 + f.infoSize + masksAfter + std::uint32_t(f.palette.size()) * entry;
    Bytes out;
    // Signature, file size, a reserved word and the pixel offset make up the 14-byte file header.
    out.raw({'B', 'M'}).u32(offset + std::uint32_t(f.pixels.size())).u32(0).u32(offset);
    const int start = int(out.b.size());
    out.u32(f.infoSize);
    if (core) {
        out.u16(unsigned(f.width)).u16(unsigned(f.height)).u16(1).u16(f.bits);
    } else {
        out.u32(std::uint32_t(f.width)).u32(std::uint32_t(f.height)).u16(1).u16(f.bits).u32(f.compression);
        out.u32(std::uint32_t(f.pixels.size())).u32(2835).u32(2835).u32(f.colorsUsed).u32(0);
        // A larger header keeps its masks at file offset 54, the place they also take behind a
        // 40-byte header. infoSize must be at least 40 plus 4 per mask, or the pixel offset no
        // longer matches.
        if (f.infoSize > 40)
            for (std::uint32_t m : f.masks)
                out.u32(m);
        // Zeros fill the header up to its declared size. With infoSize 124 and four masks, 56
        // bytes are written by now and 68 follow.
        while (out.b.size() < start + qsizetype(f.infoSize))
            out.u8(0);
        if (f.infoSize == 40)
            for (std::uint32_t m : f.masks)
                out.u32(m);
    }
    // Entries are stored blue, green, red. A fourth zero byte follows except behind the core
    // header, matching the entry size used for the offset.
    for (QRgb c : f.palette) {
        out.u8(qBlue(c)).u8(qGreen(c)).u8(qRed(c));
        if (!core)
            out.u8(0);
    }
    out.b.append(f.pixels);
    return out.b;
}

// Decodes from memory through the BMP codec itself, with no file name involved. Without a target
// the QSize is invalid, which asks for the whole picture.
DecodeResult decode(const QByteArray& file, QSize target = {})
{
    DecodeOptions options;
    options.target = target;
    // The codec gets a view of the bytes and no copy, so file has to stay alive and unchanged
    // during the call.
    return bmpCodec().decode({reinterpret_cast<const std::uint8_t*>(file.constData()), std::size_t(file.size())},
                             options);
}

struct ReadCase {
    const char* name;
    BmpFixture file;
    // The size expected from the decoder. It is positive even where the fixture's height is
    // negative, as in Bits24TopDown with -2 stored and 2 expected.
    int width, height;
    std::vector<QRgb> expected;  // top row first
    QImage::Format format = QImage::Format_RGB32;
};

// GoogleTest finds this overload by argument type and prints the case's name in failures in place
// of a dump of the struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class BmpRead : public testing::TestWithParam<ReadCase> {};

TEST_P(BmpRead, DecodesEveryPixel)
{
    const ReadCase& c = GetParam();
    const DecodeResult r = decode(makeBmp(c.file));
    // The two assertions stop the case here, so the pixel comparison below runs on a picture of
    // the right size.
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    ASSERT_EQ(r.image.size(), QSize(c.width, c.height));
    EXPECT_EQ(r.image.format(), c.format);
    EXPECT_EQ(r.fileSize, QSize(c.width, c.height));
    // The depth reported is the one stored in the file, not that of the decoded image: a 4-bit
    // file reports 4 although its pixels arrive as RGB32.
    EXPECT_EQ(r.fileBitsPerPixel, int(c.file.bits));
    EXPECT_EQ(pixelsOf(r.image), c.expected);
}

// Rows are stored bottom-up unless the height is negative. In Bits1, 0xA0 is 101 in its top three
// bits and gives the bottom row B R B, while 0x60 is 011 and gives the top row R B B. In
// Bits16Bitfields565 the last pixel is 0x8410: red 16 of 31 widens to 132, green 32 of 63 to 130,
// blue 16 to 132. In Bits32TenBitMasks the pixel is 0x3FF80000, so red is 1023 and becomes 255,
// and green is 512 and becomes 128.
const ReadCase kReadCases[] = {
    {"Bits1", {.width = 3, .height = 2, .bits = 1, .palette = {R, B}, .pixels = raw({0xA0, 0, 0, 0, 0x60, 0, 0, 0})},
     3, 2, {R, B, B, B, R, B}},
    {"Bits4ShortPalette",
     {.width = 3, .height = 1, .bits = 4, .colorsUsed = 3, .palette = {R, G, B}, .pixels = raw({0x01, 0x20, 0, 0})},
     3, 1, {R, G, B}},
    {"Bits8",
     {.width = 2, .height = 2, .bits = 8, .colorsUsed = 4, .palette = {R, G, B, Y},
      .pixels = raw({2, 3, 0, 0, 0, 1, 0, 0})},
     2, 2, {R, G, B, Y}},
    {"Bits16Rgb555",
     {.width = 3, .height = 1, .bits = 16, .pixels = raw({0x00, 0x7C, 0xE0, 0x03, 0x70, 0x70, 0, 0})},
     3, 1, {R, G, qRgb(231, 24, 132)}},  // 5-bit fields repeat their bits: 28 gives 231
    {"Bits16Bitfields565",
     {.width = 3, .height = 1, .bits = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F},
      .pixels = raw({0x00, 0xF8, 0xE0, 0x07, 0x10, 0x84, 0, 0})},
     3, 1, {R, G, qRgb(132, 130, 132)}},
    {"Bits24BottomUpPadded", {.width = 1, .height = 2, .pixels = raw({0, 0, 0xFF, 0, 0xFF, 0, 0, 0})}, 1, 2, {B, R}},
    {"Bits24TopDown", {.width = 1, .height = -2, .pixels = raw({0, 0, 0xFF, 0, 0xFF, 0, 0, 0})}, 1, 2, {R, B}},
    {"Bits32RgbIgnoresFourthByte",
     {.width = 2, .height = 1, .bits = 32, .pixels = raw({0x10, 0x20, 0x30, 0x00, 0x40, 0x50, 0x60, 0x7F})},
     2, 1, {qRgb(0x30, 0x20, 0x10), qRgb(0x60, 0x50, 0x40)}},
    {"Bits32V5AlphaMask",
     {.infoSize = 124, .width = 2, .height = 1, .bits = 32, .compression = 3,
      .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
      .pixels = raw({0x10, 0x20, 0x30, 0x80, 0x40, 0x50, 0x60, 0xFF})},
     2, 1, {qRgba(0x30, 0x20, 0x10, 0x80), qRgb(0x60, 0x50, 0x40)}, QImage::Format_ARGB32},
    {"Bits32TenBitMasks",
     {.width = 1, .height = 1, .bits = 32, .compression = 3, .masks = {0x3FF00000, 0x000FFC00, 0x000003FF},
      .pixels = raw({0x00, 0x00, 0xF8, 0x3F})},
     1, 1, {qRgb(255, 128, 0)}},
    {"Os2CoreHeaderShortPalette",
     {.infoSize = 12, .width = 2, .height = 1, .bits = 4, .palette = {G, R}, .pixels = raw({0x10, 0, 0, 0})},
     2, 1, {R, G}},
    {"Os2V2Header",
     {.infoSize = 64, .width = 2, .height = 1, .bits = 8, .colorsUsed = 2, .palette = {B, G},
      .pixels = raw({1, 0, 0, 0})},
     2, 1, {G, B}},
    // Bottom row: absolute run R G B (padded), run of one G, end of line. Middle row: B, then a
    // delta 2 right and 1 up lands on the top row's last pixel. Skipped pixels stay white.
    {"Rle8AbsoluteDeltaEndOfLine",
     {.width = 4, .height = 3, .bits = 8, .compression = 1, .colorsUsed = 3, .palette = {R, G, B},
      .pixels = raw({0, 3, 0, 1, 2, 0, 1, 1, 0, 0, 1, 2, 0, 2, 2, 1, 1, 0, 0, 1})},
     4, 3, {W, W, W, R, B, W, W, W, R, G, B, G}},
    // A run of three alternating nibbles, then an absolute run of five padded to a word.
    {"Rle4RunAndAbsolute",
     {.width = 8, .height = 1, .bits = 4, .compression = 2, .colorsUsed = 3, .palette = {R, G, B},
      .pixels = raw({3, 0x01, 0, 5, 0x21, 0x21, 0x20, 0, 0, 1})},
     8, 1, {R, G, R, B, G, B, G, B}},
};

// The case name becomes part of the test's name, so names have to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Variants, BmpRead, testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A good 24-bit 2 x 2 file to damage.
BmpFixture good24() { return {.width = 2, .height = 2, .pixels = raw({0, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0, 0, 0xFF, 0, 0xFF, 0, 0, 0})}; }

// Overwrites four bytes in place, lowest byte first. The file must reach at least to offset + 4,
// and its length does not change.
void put32(QByteArray& file, int offset, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        file[offset + i] = char(v >> (8 * i));
}

// Success and the presence of an image are separate here, because a file that breaks off in its
// pixels fails and still delivers what was read.
struct DamageCase {
    const char* name;
    QByteArray file;
    bool ok;
    bool hasImage;
};

// Patches one field after the file is built, so the other bytes keep fitting the original value.
// The offset counts from the start of the file: 10 is the pixel offset, 14 the header size, 18 the
// width, 22 the height and 30 the compression.
QByteArray withField(BmpFixture f, int offset, std::uint32_t v)
{
    QByteArray file = makeBmp(f);
    put32(file, offset, v);
    return file;
}

// Builds the damaged files in code because most are a good file with one thing changed. The
// objects giant and odd are reused, so the order of their assignments matters.
std::vector<DamageCase> damageCases()
{
    std::vector<DamageCase> cases;
    QByteArray badMagic = makeBmp(good24());
    badMagic[0] = 'X';
    cases.push_back({"BadMagic", badMagic, false, false});
    // The undamaged file has 14 + 40 + 16 = 70 bytes, so a header of 4000 cannot fit. The next
    // case claims 8, less than even the 12-byte core header.
    cases.push_back({"HeaderLargerThanFile", withField(good24(), 14, 4000), false, false});
    cases.push_back({"UnknownHeaderSize", withField(good24(), 14, 8), false, false});
    cases.push_back({"ZeroWidth", withField(good24(), 18, 0), false, false});
    // The sign has a meaning for the height alone, where it sets the row order. A negative width
    // is an error.
    cases.push_back({"NegativeWidth", withField(good24(), 18, std::uint32_t(-2)), false, false});
    cases.push_back({"ZeroHeight", withField(good24(), 22, 0), false, false});
    // This is -2^31 as a signed value, which has no positive counterpart in 32 bits, so negating
    // it to get a top-down height would overflow.
    cases.push_back({"MostNegativeHeight", withField(good24(), 22, 0x80000000u), false, false});
    BmpFixture giant = good24();
    // 65536 x 65536 is 2^32 pixels, a product that wraps to 0 in 32-bit arithmetic and would then
    // look like a small picture.
    giant.width = 65536;
    giant.height = 65536;
    cases.push_back({"GiantClaimedSize", makeBmp(giant), false, false});
    giant.width = 1 << 14;
    giant.height = (1 << 14) + 1;  // just over 2^28 pixels
    cases.push_back({"JustOverPixelLimit", makeBmp(giant), false, false});
    giant.height = 1 << 14;  // within the limit, but a bare header with no pixel data
    // The 54 bytes left are the two headers, so the pixel offset equals the file's length. No
    // image is expected, in contrast to PixelsTruncated, where pixel data is present but
    // incomplete.
    cases.push_back({"LargeWithoutPixelData", makeBmp(giant).left(54), false, false});
    cases.push_back({"PixelOffsetPastEnd", withField(good24(), 10, 10000), false, false});
    // Offset 20 lies within the info header, which takes bytes 14 to 53, so header fields would be
    // read as pixels.
    cases.push_back({"PixelOffsetInsideHeader", withField(good24(), 10, 20), false, false});
    BmpFixture odd = good24();
    odd.bits = 7;
    cases.push_back({"UnsupportedDepth", makeBmp(odd), false, false});
    // The depth is set back to a supported one here, so that the mismatch between run-length
    // compression and 24 bits is what gets refused.
    odd.compression = 1;
    odd.bits = 24;
    cases.push_back({"Rle8At24Bits", makeBmp(odd), false, false});
    cases.push_back({"UnknownCompression", withField(good24(), 30, 9), false, false});
    // The red mask 0xF00F has a gap from bit 4 to bit 11, so no single shift and width describes
    // it.
    BmpFixture split = {.width = 1, .height = 1, .bits = 16, .compression = 3,
                        .masks = {0xF00F, 0x07E0, 0x001F}, .pixels = raw({0, 0, 0, 0})};
    cases.push_back({"NonContiguousMask", makeBmp(split), false, false});
    QByteArray truncated = makeBmp(good24());
    // Takes one byte of the top row's last pixel and its two padding bytes. The bottom row, stored
    // first, is complete, so an image is expected.
    truncated.chop(3);
    cases.push_back({"PixelsTruncated", truncated, false, true});
    // A run of two fills the bottom row, then the data stops at a 0 whose second byte is absent.
    BmpFixture rle = {.width = 2, .height = 2, .bits = 8, .compression = 1, .colorsUsed = 1, .palette = {R},
                      .pixels = raw({2, 0, 0})};
    cases.push_back({"RleTruncated", makeBmp(rle), false, true});
    return cases;
}

TEST(BmpDamaged, FailsWithoutCrashing)
{
    // The checks in the loop are EXPECTs, so one failing case does not hide the ones after it, and
    // the trace names the case that failed.
    for (const DamageCase& c : damageCases()) {
        SCOPED_TRACE(c.name);
        const DecodeResult r = decode(c.file);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(!r.image.isNull(), c.hasImage);
        EXPECT_FALSE(r.error.isEmpty());
        // The same answer when decoding for a thumbnail.
        const DecodeResult small = decode(c.file, QSize(1, 1));
        EXPECT_EQ(small.ok, c.ok);
        EXPECT_EQ(!small.image.isNull(), c.hasImage);
    }
}

// The size comes from the header and is reported even though decoding is refused, so fileSize is
// filled while the image stays null.
TEST(BmpDamaged, GiantSizeIsReportedButNotAllocated)
{
    BmpFixture giant = good24();
    giant.width = 65536;
    giant.height = 65536;
    const DecodeResult r = decode(makeBmp(giant));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.image.isNull());
    EXPECT_EQ(r.fileSize, QSize(65536, 65536));
}

TEST(BmpDamaged, TruncatedPixelsKeepTheRowsRead)
{
    // 2 x 3, bottom-up: only the bottom row (red, blue) is in the file.
    BmpFixture f = {.width = 2, .height = 3, .pixels = raw({0, 0, 0xFF, 0xFF, 0, 0, 0, 0})};
    // A row of two 24-bit pixels takes 8 bytes, so the file holds a third of its pixel data. The
    // image still has its full height, and the rows not read are white.
    const DecodeResult r = decode(makeBmp(f));
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.image.size(), QSize(2, 3));
    EXPECT_EQ(pixelsOf(r.image), (std::vector<QRgb>{W, W, W, W, R, B}));
}

// Index 7 with two palette entries does not fail the decode. That pixel comes out black and its
// neighbours are unaffected.
TEST(BmpDamaged, PaletteIndexBeyondPaletteIsBlack)
{
    BmpFixture f = {.width = 3, .height = 1, .bits = 8, .colorsUsed = 2, .palette = {R, G},
                    .pixels = raw({1, 7, 0, 0})};
    const DecodeResult r = decode(makeBmp(f));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(pixelsOf(r.image), (std::vector<QRgb>{G, K, R}));
}

TEST(BmpDamaged, RleRunsAndDeltasLeavingThePictureAreClipped)
{
    // A run of 5 on a 2-wide row, an absolute run of 4, then a delta far past the top.
    BmpFixture f = {.width = 2, .height = 2, .bits = 8, .compression = 1, .colorsUsed = 2, .palette = {R, G},
                    .pixels = raw({5, 0, 0, 0, 0, 4, 1, 1, 1, 1, 0, 2, 0xFF, 0xFF, 3, 1})};
    // The first run paints R R and loses three pixels, the absolute run paints G G and loses two,
    // and the last run of three falls outside after the delta. The data then ends without an
    // end-of-bitmap pair and the decode still succeeds, whereas RleTruncated stops in the middle
    // of a pair.
    const DecodeResult r = decode(makeBmp(f));
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(pixelsOf(r.image), (std::vector<QRgb>{G, G, R, R}));
}

// A picture whose every pixel differs, stored at the given depth by the tests' own packing.
QByteArray patternFile(unsigned bits, int width, int height, bool topDown)
{
    BmpFixture f{.width = width, .height = topDown ? -height : height, .bits = bits};
    // The palette has its full 2^bits entries, so a random index is in range. Blue is 255 - i,
    // which makes the entries differ.
    if (bits <= 8)
        for (int i = 0; i < (1 << bits); ++i)
            f.palette.push_back(qRgb(i * 37 % 256, i * 91 % 256, 255 - i));
    // Rows are padded to a multiple of 4 bytes. At 37 pixels, 1 bit per pixel needs 5 bytes and
    // takes 8, and 4 bits needs 19 and takes 20.
    const int stride = (width * int(bits) + 31) / 32 * 4;
    // The seed depends on depth and width alone, so a failing case has the same bytes on the next
    // run.
    std::mt19937 random(bits * 7 + width);
    for (int row = 0; row < height; ++row) {
        QByteArray line(stride, '\0');
        for (int x = 0; x < width; ++x) {
            const unsigned v = random();
            if (bits < 8) {
                const int bit = x * int(bits);
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 is shifted by 4
                // and x = 1 by 0. The OR keeps the pixels already packed into the byte.
                line[bit / 8] = char(line[bit / 8] | ((v & ((1u << bits) - 1)) << (8 - bits - bit % 8)));
            } else {
                for (unsigned i = 0; i < bits / 8; ++i)
                    line[x * int(bits) / 8 + int(i)] = char(v >> (8 * i));
            }
        }
        f.pixels.append(line);
    }
    return makeBmp(f);
}

// A decode with a target has to take the same source pixels as a full decode followed by
// stretchNearest. Depths on both sides of 8 bits and both row orders are covered, since they
// address rows and pixels differently.
TEST(BmpTarget, SampledDecodeMatchesStretchedFullDecode)
{
    struct Depth { unsigned bits; bool topDown; };
    for (const Depth d : {Depth{1, false}, Depth{4, true}, Depth{8, false}, Depth{16, false}, Depth{24, false},
                          Depth{24, true}, Depth{32, false}}) {
        const QByteArray file = patternFile(d.bits, 37, 23, d.topDown);
        const DecodeResult full = decode(file);
        ASSERT_TRUE(full.ok) << full.error.toStdString();
        // These cover shrinking both ways, a single pixel, rows alone, and two boxes larger than
        // the 37 x 23 source. The larger ones also count as reduced and come back at the target's
        // size.
        for (const QSize target : {QSize(10, 7), QSize(1, 1), QSize(37, 5), QSize(40, 40), QSize(80, 50)}) {
            SCOPED_TRACE(testing::Message() << d.bits << " bits to " << target.width() << "x" << target.height());
            const DecodeResult small = decode(file, target);
            ASSERT_TRUE(small.ok);
            EXPECT_TRUE(small.reduced);
            EXPECT_EQ(small.image.size(), target);
            EXPECT_EQ(small.fileSize, QSize(37, 23));
            // The left image already has the target's size, so stretching it changes nothing. The
            // right side is the reference.
            EXPECT_EQ(stretchNearest(small.image, target), stretchNearest(full.image, target));
        }
    }
}

// Run-length rows have no fixed length, so a row cannot be found without reading those before it.
// The target is ignored, and reduced tells the caller that the picture has its own size.
TEST(BmpTarget, RunLengthFilesDecodeInFull)
{
    BmpFixture f = {.width = 4, .height = 1, .bits = 8, .compression = 1, .colorsUsed = 1, .palette = {R},
                    .pixels = raw({4, 0, 0, 1})};
    const DecodeResult r = decode(makeBmp(f), QSize(2, 2));
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.reduced);
    EXPECT_EQ(r.image.size(), QSize(4, 1));
}

std::uint32_t field32(const QByteArray& file, int offset)
{
    std::uint32_t v = 0;
    // Reads from the highest byte down. The cast to an unsigned byte keeps a value of 0x80 or more
    // from being sign-extended over the bits already gathered.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | std::uint8_t(file[offset + i]);
    return v;
}

TEST(BmpWrite, RoundTripsAtEachDepth)
{
    std::vector<QRgb> manyColours;
    for (int i = 0; i < 256; ++i)
        manyColours.push_back(qRgb(i, (i * 53) % 256, 255 - i));
    // Sixteen colours, as many as a 4-bit palette holds, so the 4-bit round trip can be exact.
    const std::vector<QRgb> vga = {K, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080, 0xFF008080, 0xFFC0C0C0,
                                   0xFF808080, R, G, Y, B, 0xFFFF00FF, 0xFF00FFFF, W};
    struct Case { int bits; QImage image; };
    for (const Case& c : {Case{24, randomImage(13, 7, {}, 1)}, Case{8, randomImage(13, 7, manyColours, 2)},
                          Case{8, randomImage(64, 64, manyColours, 3)}, Case{4, randomImage(13, 7, vga, 4)},
                          Case{4, randomImage(3, 2, vga, 5)}}) {
        SCOPED_TRACE(c.bits);
        EncodeOptions options;
        options.bitsPerPixel = c.bits;
        QByteArray file;
        const EncodeResult written = bmpCodec().encode(c.image, file, options);
        ASSERT_TRUE(written.ok) << written.error.toStdString();
        const int width = c.image.width(), height = c.image.height();
        // Worked out here independently of the writer. Width 13 needs padding at 24, 8 and 4 bits
        // (39 to 40, 13 to 16, 7 to 8 bytes), while width 64 at 8 bits needs none.
        const int stride = (width * c.bits + 31) / 32 * 4;
        // The palette is written at full length whatever the picture uses: 4 << 8 gives 1024 bytes
        // and offset 1078, 4 << 4 gives 64 bytes and offset 118.
        const int offset = 54 + (c.bits == 24 ? 0 : 4 << c.bits);
        EXPECT_EQ(file.left(2), QByteArray("BM"));
        EXPECT_EQ(field32(file, 2), std::uint32_t(file.size()));
        EXPECT_EQ(field32(file, 10), std::uint32_t(offset));
        EXPECT_EQ(field32(file, 14), 40u);
        EXPECT_EQ(field32(file, 22), std::uint32_t(height));  // positive: bottom-up
        // The depth has 16 bits, so the upper half of this read already belongs to the compression
        // field and is masked off.
        EXPECT_EQ(field32(file, 28) & 0xFFFF, std::uint32_t(c.bits));
        EXPECT_EQ(field32(file, 30), 0u);
        EXPECT_EQ(field32(file, 38), 3780u);
        EXPECT_EQ(field32(file, 42), 3780u);
        EXPECT_EQ(file.size(), offset + stride * height);
        // The bytes that pad each row to four are zero, whatever the pixels beside them.
        for (int y = 0; y < height; ++y)
            for (int i = (width * c.bits + 7) / 8; i < stride; ++i)
                EXPECT_EQ(file[offset + y * stride + i], 0) << "row " << y << ", byte " << i;
        const DecodeResult back = decode(file);
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(back.fileBitsPerPixel, c.bits);
        EXPECT_EQ(pixelsOf(back.image), pixelsOf(c.image));
    }
}

// The file has no alpha, so the writer blends with white. The first pixel is black with alpha 0
// and becomes white; the second keeps red at 255, while green and blue become 255 * 127 / 255 =
// 127.
TEST(BmpWrite, TransparencyIsCompositedOverWhite)
{
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(0, 0, 0, 0));
    image.setPixel(1, 0, qRgba(255, 0, 0, 128));
    QByteArray file;
    ASSERT_TRUE(bmpCodec().encode(image, file, {}).ok);
    const DecodeResult back = decode(file);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.image.format(), QImage::Format_RGB32);
    EXPECT_EQ(back.image.pixel(0, 0), W);
    EXPECT_EQ(back.image.pixel(1, 0), qRgb(255, 127, 127));
}

// A null image is refused with a message instead of producing a file of size zero by zero.
TEST(BmpWrite, EmptyImageFails)
{
    QByteArray file;
    const EncodeResult r = bmpCodec().encode(QImage(), file, {});
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
}

} // namespace
