// The PNG reader against files written by libpng here in every colour type, depth and layout;
// the writer by round trips and by what its files declare.
#include "imaging/codecs/codec.h"
#include "imaging/codecs/pixels.h"
#include "imaging/codecs/registry.h"
#include "test_images.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <thread>
#include <vector>

#include <png.h>

using namespace imaging::codecs;
using namespace codec_fixtures;

namespace {

// One file to generate. The two trailing flags default to false, so a row of the case table names
// them only when it needs them.
struct PngLayout {
    const char* name;
    int width, height, bitDepth, colorType;
    bool interlaced = false;
    bool trns = false;  // palette: alpha per entry; grey and RGB: one transparent colour
};

// Samples stored per pixel. The default also serves palette files, where a pixel is one index
// whatever the depth.
int channelsOf(int colorType)
{
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
    }
}

// Sample c of pixel (x, y) at the layout's depth; 16-bit samples are 8-bit values times 257 so
// every way of going down to 8 bits gives the same value.
unsigned sample(const PngLayout& s, int x, int y, int c)
{
    // Palette samples are indices, so they wrap at the palette size: with 4 bits, pixel (12, 4)
    // gives 20 % 16 = 4. The channel is ignored because there is only one.
    if (s.colorType == PNG_COLOR_TYPE_PALETTE)
        return unsigned(x + 2 * y) % (1u << s.bitDepth);
    // The 7 per channel keeps the channels of a pixel apart, so swapped channels show: pixel (0,
    // 0) in RGB is 0, 7, 14.
    const unsigned v = unsigned(x * 3 + y * 5 + c * 7);
    if (s.bitDepth == 16)
        return (v % 256) * 257;
    return v % (1u << s.bitDepth);
}

// Holds for i in 0..255, where 255 - i stays within a byte; the other two wrap. Entry 7 is (24,
// 148, 248).
QRgb paletteEntry(int i) { return qRgb((i * 40) & 0xff, (i * 90 + 30) & 0xff, 255 - i); }
// Entry 1 is fully transparent, entry 2 half, and the rest opaque, so a tRNS palette tests both
// the extremes and a value between.
int paletteAlpha(int i) { return i == 1 ? 0 : i == 2 ? 128 : 255; }
constexpr unsigned kTransparentGrey = 3;  // of the 8-bit (or 16-bit / 257) grey ramp

// What the pixel must decode to.
QRgb expected(const PngLayout& s, int x, int y)
{
    // Scales a sample to the full 0..255 range, so the largest sample of any depth becomes 255: at
    // 2 bits the value 2 gives 2 * 255 / 3 = 170, at 4 bits each step is 17. A 16-bit sample
    // divides back exactly because sample() made it a multiple of 257.
    auto to8 = [&](unsigned v) { return s.bitDepth == 16 ? int(v / 257) : int(v * 255 / ((1u << s.bitDepth) - 1)); };
    switch (s.colorType) {
    case PNG_COLOR_TYPE_PALETTE: {
        const int i = int(sample(s, x, y, 0));
        const QRgb c = paletteEntry(i);
        return qRgba(qRed(c), qGreen(c), qBlue(c), s.trns ? paletteAlpha(i) : 255);
    }
    case PNG_COLOR_TYPE_GRAY: {
        const unsigned v = sample(s, x, y, 0);
        const int g = to8(v);
        // The comparison is on the raw sample, before scaling, since tRNS names a colour at the
        // file's own depth. On a 13 by 5 picture only pixel (1, 0) has the value 3.
        const bool hole = s.trns && v == (s.bitDepth == 16 ? kTransparentGrey * 257 : kTransparentGrey);
        return qRgba(g, g, g, hole ? 0 : 255);
    }
    case PNG_COLOR_TYPE_GRAY_ALPHA: {
        const int g = to8(sample(s, x, y, 0));
        return qRgba(g, g, g, to8(sample(s, x, y, 1)));
    }
    case PNG_COLOR_TYPE_RGB: {
        // The transparent colour is that of pixel (0, 0), the same one makePng() declares; the two
        // must stay in step. All three channels have to match for a pixel to become a hole.
        const bool hole = s.trns && sample(s, x, y, 0) == sample(s, 0, 0, 0) && sample(s, x, y, 1) == sample(s, 0, 0, 1)
                          && sample(s, x, y, 2) == sample(s, 0, 0, 2);
        return qRgba(to8(sample(s, x, y, 0)), to8(sample(s, x, y, 1)), to8(sample(s, x, y, 2)), hole ? 0 : 255);
    }
    default:
        return qRgba(to8(sample(s, x, y, 0)), to8(sample(s, x, y, 1)), to8(sample(s, x, y, 2)),
                     to8(sample(s, x, y, 3)));
    }
}

// What libpng hands back to appendBytes() through its io pointer. It does not own the array, which
// must outlive the writing.
struct RawWriter {
    QByteArray* out;
};

void appendBytes(png_structp png, png_bytep data, size_t n)
{
    static_cast<RawWriter*>(png_get_io_ptr(png))->out->append(reinterpret_cast<const char*>(data), qsizetype(n));
}

// Holds every libpng call that may fail while writing. An error inside libpng jumps back to the
// setjmp, which then returns nonzero, and the function gives false. It takes plain pointers and
// has no locals with destructors, because a longjmp past such objects is undefined behaviour; the
// vectors stay in the caller's frame, which also frees the png structs either way.
bool writeRaw(png_structp png, png_infop info, const PngLayout* s, png_bytepp rows, png_colorp palette,
              png_bytep alphas, png_color_16p colour)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, png_uint_32(s->width), png_uint_32(s->height), s->bitDepth, s->colorType,
                 s->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (s->colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, palette, 1 << s->bitDepth);
    // Both forms of transparency are passed at once: for a palette the alphas count, one per
    // entry, and for grey or RGB the single colour does.
    if (s->trns)
        png_set_tRNS(png, info, alphas, 1 << s->bitDepth, colour);
    png_write_info(png, info);
    if (s->interlaced)
        png_set_interlace_handling(png);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

// The layout's pixels packed as libpng takes them: big-endian samples, high bits first.
QByteArray makePng(const PngLayout& s)
{
    const int channels = channelsOf(s.colorType);
    // Rounded up to whole bytes: 13 pixels of 1 bit need (13 + 7) / 8 = 2 bytes. The rows start as
    // zeros, which the packing below relies on because it ORs bits in, and which leaves the
    // padding bits clear.
    const std::size_t rowBytes = (std::size_t(s.width) * channels * s.bitDepth + 7) / 8;
    std::vector<std::vector<png_byte>> data(std::size_t(s.height), std::vector<png_byte>(rowBytes, 0));
    for (int y = 0; y < s.height; ++y) {
        // Position in the row counted in bits, restarted for each row since PNG rows begin on a
        // byte boundary.
        std::size_t bit = 0;
        for (int x = 0; x < s.width; ++x)
            for (int c = 0; c < channels; ++c, bit += std::size_t(s.bitDepth)) {
                const unsigned v = sample(s, x, y, c);
                if (s.bitDepth == 16) {
                    data[std::size_t(y)][bit / 8] = png_byte(v >> 8);
                    data[std::size_t(y)][bit / 8 + 1] = png_byte(v);
                } else {
                    // The first sample goes to the highest bits. At 1 bit, x = 10 lands in byte 1
                    // with shift 8 - 1 - 2 = 5; at 8 bits the shift is 0.
                    data[std::size_t(y)][bit / 8] |= png_byte(v << (8 - s.bitDepth - bit % 8));
                }
            }
    }
    // Pointers into the rows of data, taken once all of them are filled; data must not be resized
    // from here on.
    std::vector<png_bytep> rows;
    for (auto& row : data)
        rows.push_back(row.data());
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    // All 256 entries are made whatever the depth; writeRaw() passes on only the first 1 <<
    // bitDepth.
    for (int i = 0; i < 256; ++i) {
        palette.push_back({png_byte(qRed(paletteEntry(i))), png_byte(qGreen(paletteEntry(i))), png_byte(qBlue(paletteEntry(i)))});
        alphas.push_back(png_byte(paletteAlpha(i)));
    }
    // The transparent colour for tRNS, in file samples and not scaled to 8 bits. It has to agree
    // with the holes that expected() predicts.
    png_color_16 colour{};
    if (s.colorType == PNG_COLOR_TYPE_GRAY)
        colour.gray = png_uint_16(s.bitDepth == 16 ? kTransparentGrey * 257 : kTransparentGrey);
    else {
        colour.red = png_uint_16(sample(s, 0, 0, 0));
        colour.green = png_uint_16(sample(s, 0, 0, 1));
        colour.blue = png_uint_16(sample(s, 0, 0, 2));
    }

    QByteArray out;
    RawWriter writer{&out};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &writer, appendBytes, nullptr);
    // The structs are destroyed whether or not the writing succeeded, and a failure becomes an
    // empty array, which the read test asserts against.
    const bool ok = writeRaw(png, info, &s, rows.data(), palette.data(), alphas.data(), &colour);
    png_destroy_write_struct(&png, &info);
    return ok ? out : QByteArray();
}

// Leaving out the target gives a default QSize, which is invalid, and so asks for the whole
// picture. The decoder gets a view of the bytes, not a copy, so file has to live through the call.
DecodeResult decode(const QByteArray& file, QSize target = {})
{
    DecodeOptions options;
    options.target = target;
    return pngCodec().decode(bytesOf(file), options);
}

class PngRead : public testing::TestWithParam<PngLayout> {};

// Generates the file with libpng, decodes it and compares it with expected() pixel by pixel. The
// bits per pixel reported are the file's own, so 16-bit RGBA must give 64 although the image has 8
// bits a channel.
TEST_P(PngRead, DecodesEveryPixel)
{
    const PngLayout& s = GetParam();
    const QByteArray file = makePng(s);
    ASSERT_FALSE(file.isEmpty());
    const DecodeResult r = decode(file);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    ASSERT_EQ(r.image.size(), QSize(s.width, s.height));
    EXPECT_EQ(r.fileSize, QSize(s.width, s.height));
    EXPECT_EQ(r.fileBitsPerPixel, s.bitDepth * channelsOf(s.colorType));
    // An alpha format is expected when the colour type carries alpha or the file has a tRNS chunk;
    // otherwise the image must be declared opaque.
    const bool alpha = s.trns || (s.colorType & PNG_COLOR_MASK_ALPHA);
    EXPECT_EQ(r.image.format(), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QImage want(s.width, s.height, QImage::Format_ARGB32);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            want.setPixel(x, y, expected(s, x, y));
    EXPECT_EQ(differingPixels(r.image, want), 0);
}

// A width of 13 makes the 1, 2 and 4 bit rows end inside a byte. The small interlaced cases have
// passes with no pixels: at 1 by 1 only the first pass holds any, and at 3 by 2 passes 2, 3 and 5
// are empty.
const PngLayout kReadCases[] = {
    {"grey1", 13, 5, 1, PNG_COLOR_TYPE_GRAY},
    {"grey2", 13, 5, 2, PNG_COLOR_TYPE_GRAY},
    {"grey4", 13, 5, 4, PNG_COLOR_TYPE_GRAY},
    {"grey8", 13, 5, 8, PNG_COLOR_TYPE_GRAY},
    {"grey16", 13, 5, 16, PNG_COLOR_TYPE_GRAY},
    {"grey8_trns", 13, 5, 8, PNG_COLOR_TYPE_GRAY, false, true},
    {"grey16_trns", 13, 5, 16, PNG_COLOR_TYPE_GRAY, false, true},
    {"greyAlpha8", 13, 5, 8, PNG_COLOR_TYPE_GRAY_ALPHA},
    {"greyAlpha16", 13, 5, 16, PNG_COLOR_TYPE_GRAY_ALPHA},
    {"palette1", 13, 5, 1, PNG_COLOR_TYPE_PALETTE},
    {"palette2", 13, 5, 2, PNG_COLOR_TYPE_PALETTE},
    {"palette4", 13, 5, 4, PNG_COLOR_TYPE_PALETTE},
    {"palette8", 13, 5, 8, PNG_COLOR_TYPE_PALETTE},
    {"palette4_trns", 13, 5, 4, PNG_COLOR_TYPE_PALETTE, false, true},
    {"rgb8", 13, 5, 8, PNG_COLOR_TYPE_RGB},
    {"rgb16", 13, 5, 16, PNG_COLOR_TYPE_RGB},
    {"rgb8_trns", 13, 5, 8, PNG_COLOR_TYPE_RGB, false, true},
    {"rgba8", 13, 5, 8, PNG_COLOR_TYPE_RGB_ALPHA},
    {"rgba16", 13, 5, 16, PNG_COLOR_TYPE_RGB_ALPHA},
    {"interlaced_grey1", 13, 11, 1, PNG_COLOR_TYPE_GRAY, true},
    {"interlaced_palette4_trns", 13, 11, 4, PNG_COLOR_TYPE_PALETTE, true, true},
    {"interlaced_rgba16", 13, 11, 16, PNG_COLOR_TYPE_RGB_ALPHA, true},
    {"interlaced_rgb8", 37, 29, 8, PNG_COLOR_TYPE_RGB, true},
    {"interlaced_tiny", 1, 1, 8, PNG_COLOR_TYPE_RGB, true},
    {"interlaced_thin", 3, 2, 8, PNG_COLOR_TYPE_GRAY, true},
};

// The case name becomes part of the test's name, so names must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Variants, PngRead, testing::ValuesIn(kReadCases),
                         [](const testing::TestParamInfo<PngLayout>& info) { return std::string(info.param.name); });

// ---- damaged files ----

std::uint32_t crc32Of(const char* data, std::size_t n)
{
    // The CRC-32 that PNG chunks carry, worked out bit by bit. In the inner loop 0 - (crc & 1) is
    // all ones when the low bit is set and zero otherwise, so the constant is XORed in only for a
    // set bit.
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= std::uint8_t(data[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Overwrites four bytes in place, highest byte first as PNG stores its numbers. The array must
// already reach at + 4; it is not extended.
void putBe32(QByteArray& b, int at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (24 - 8 * i));
}

// The file with IHDR declaring another size, its CRC made right so only the size is wrong.
QByteArray withSize(QByteArray file, std::uint32_t width, std::uint32_t height)
{
    // After the 8-byte signature come the chunk's length at 8, its type at 12 and its data at 16,
    // so width is at 16 and height at 20. The CRC at 29 covers type and data, 4 + 13 = 17 bytes
    // from 12, and so must be computed after both sizes are in place.
    putBe32(file, 16, width);
    putBe32(file, 20, height);
    putBe32(file, 29, crc32Of(file.constData() + 12, 17));
    return file;
}

TEST(PngDamaged, FailsWithoutCrashing)
{
    QByteArray file;
    ASSERT_TRUE(pngCodec().encode(painted(64, 48), file, {}).ok);
    // Flips bits in every seventh byte from 40 on, past the 33 bytes of signature and IHDR, and
    // leaves the last 20 bytes as they were, so the header still reads and the damage falls on
    // what follows.
    QByteArray garbage = file;
    for (int i = 40; i < garbage.size() - 20; i += 7)
        garbage[i] = char(garbage[i] ^ 0x5a);
    // The cuts fall at structural points: 8 bytes are the signature, 33 add the whole IHDR chunk.
    // Taking 30 bytes off the end removes more than the 12-byte IEND, whose loss alone does not
    // fail a decode, as a later test checks.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"signature only", file.left(8)},
        {"inside IHDR", file.left(20)},
        {"after IHDR", file.left(33)},
        {"inside IDAT", file.left(file.size() / 2)},
        {"without IEND's last bytes", file.left(file.size() - 30)},
        {"not a PNG", QByteArray("GIF89a but not really a picture at all")},
        {"damaged IDAT", garbage},
        {"zero width", withSize(file, 0, 48)},
    };
    for (const auto& c : cases) {
        const DecodeResult r = decode(c.bytes);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_FALSE(r.error.isEmpty()) << c.name;
    }
}

// The refusal must leave no image yet still report the declared size, so the header has been read
// by then. 70000 squared is 4.9 billion pixels, more than 32 bits can count; 16000 squared is 256
// million, claimed by a file that holds 16 by 16.
TEST(PngDamaged, HugeDeclaredSizesAreRefusedBeforeAllocating)
{
    QByteArray file;
    ASSERT_TRUE(pngCodec().encode(painted(16, 16), file, {}).ok);
    // Above the pixel limit; and below it but far more pixels than the few bytes can hold.
    for (auto [w, h] : {std::pair{70000u, 70000u}, std::pair{16000u, 16000u}}) {
        const DecodeResult r = decode(withSize(file, w, h));
        EXPECT_FALSE(r.ok) << w;
        EXPECT_TRUE(r.image.isNull()) << w;
        EXPECT_EQ(r.fileSize, QSize(int(w), int(h)));
    }
    // A chunk before the image data that claims a gigabyte in a file of a few dozen bytes is
    // refused by our own walk of the chunks, before libpng would allocate the claim.
    QByteArray claim = file.left(33);
    // The length is given explicitly because the literal contains zero bytes and would otherwise
    // end at the first. Its first four bytes are the claimed chunk length, 0x40000000, while only
    // 13 bytes follow the chunk type.
    claim += QByteArray("\x40\0\0\0tEXtComment\0short", 21);
    const DecodeResult r = decode(claim);
    EXPECT_FALSE(r.ok);
    // The exact text matters here: it shows which check refused the file, not merely that
    // something did.
    EXPECT_EQ(r.error, QStringLiteral("The file ends inside a chunk"));
}

// libpng takes the image data in pieces of 8 KB, so the rows kept are those of the whole pieces
// before the cut: the picture is made big and noisy enough to need several.
TEST(PngDamaged, TruncationKeepsTheRowsRead)
{
    for (bool interlaced : {false, true}) {
        const QImage picture = noisy(120, 120);
        QByteArray file;
        EncodeOptions options;
        options.pngInterlaced = interlaced;
        ASSERT_TRUE(pngCodec().encode(picture, file, options).ok);
        // Ensures the cut means something: two thirds of more than 32768 bytes is over 21800,
        // which is at least two whole pieces of 8 KB.
        ASSERT_GT(file.size(), 4 * 8192);
        const DecodeResult r = decode(file.left(file.size() * 2 / 3));
        EXPECT_FALSE(r.ok);
        ASSERT_EQ(r.image.size(), picture.size());
        // The picture written has no alpha, but a partly read one needs it to mark the pixels that
        // never arrived.
        EXPECT_EQ(r.image.format(), QImage::Format_ARGB32);
        // Every pixel is either the right one or left transparent, and both kinds occur.
        int right = 0, missing = 0;
        // A pixel that is neither transparent nor right is counted in neither total, so the sum
        // below falls short if even one is wrong.
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb p = r.image.pixel(x, y);
                if (qAlpha(p) == 0)
                    ++missing;
                else if (p == picture.pixel(x, y))
                    ++right;
            }
        EXPECT_EQ(right + missing, picture.width() * picture.height()) << interlaced;
        EXPECT_GT(right, 0) << interlaced;
        EXPECT_GT(missing, 0) << interlaced;
        if (!interlaced) {
            EXPECT_EQ(qAlpha(r.image.pixel(0, 0)), 255);
        }
    }
}

// ---- decoding for a size ----

TEST(PngTarget, InterlacedFileIsReadOnlyAsFarAsTheTargetNeeds)
{
    const QImage picture = smooth(200, 160);
    QByteArray file;
    EncodeOptions options;
    options.pngInterlaced = true;
    ASSERT_TRUE(pngCodec().encode(picture, file, options).ok);
    const DecodeResult full = decode(file);
    ASSERT_TRUE(full.ok);
    ASSERT_FALSE(full.reduced);
    // Each interlace pass refines the grid. Pass 1 holds every eighth pixel each way, 200 / 8 by
    // 160 / 8 = 25 by 20, and the later ones double the width and height in turn. The grid
    // expected is the first that covers the target in both directions: 90 by 75 passes over 100 by
    // 40, too low, and takes 100 by 80.
    const struct {
        QSize target;
        QSize grid;  // the pixels passes 1..k hold
    } cases[] = {
        {QSize(20, 20), QSize(25, 20)},   // pass 1
        {QSize(40, 20), QSize(50, 20)},   // passes 1-2
        {QSize(40, 40), QSize(50, 40)},   // passes 1-3
        {QSize(100, 40), QSize(100, 40)}, // passes 1-4
        {QSize(90, 75), QSize(100, 80)},  // passes 1-5
        {QSize(150, 80), QSize(200, 80)}, // passes 1-6
    };
    for (const auto& c : cases) {
        const DecodeResult r = decode(file, c.target);
        ASSERT_TRUE(r.ok);
        EXPECT_TRUE(r.reduced);
        EXPECT_EQ(r.image.size(), c.grid) << c.target.width() << "x" << c.target.height();
        EXPECT_EQ(r.fileSize, picture.size());
        // The grid's pixels are the picture's own.
        const int sx = 200 / c.grid.width(), sy = 160 / c.grid.height();
        // The last pixel is the one that a wrong step or offset moves furthest. For the 25 by 20
        // grid the steps are 8 and 8, so pixel (24, 19) must equal the picture's (192, 152).
        EXPECT_EQ(r.image.pixel(c.grid.width() - 1, c.grid.height() - 1),
                  picture.pixel((c.grid.width() - 1) * sx, (c.grid.height() - 1) * sy));
        // The grid is up to 8 pixels off the nearest pixel, on ramps of about 1.3 levels a pixel.
        EXPECT_LT(meanError(stretchNearest(r.image, c.target), stretchNearest(full.image, c.target)), 8.0);
    }
    // Neither target fits in a reduced grid: 160 rows exceed the 80 that passes 1-6 hold, and 400
    // columns exceed the picture itself. Both must give the full picture and not an enlarged one.
    for (QSize big : {QSize(160, 160), QSize(400, 10)}) {
        const DecodeResult r = decode(file, big);
        EXPECT_FALSE(r.reduced);
        EXPECT_EQ(r.image.size(), picture.size());
    }
}

TEST(PngTarget, DamageAfterThePassesReadStillFails)
{
    // A thumbnail decode reads only the first passes, but a file cut or corrupted later must
    // fail as its full decode does, and still give the grid it read.
    QByteArray file;
    EncodeOptions options;
    options.pngInterlaced = true;
    ASSERT_TRUE(pngCodec().encode(smooth(200, 160), file, options).ok);
    QByteArray cut = file.left(file.size() * 9 / 10);
    QByteArray flipped = file;
    // One bit, 40 bytes from the end: that is ahead of the 12-byte IEND and the 4-byte CRC before
    // it, so it falls in the image data.
    flipped[flipped.size() - 40] = char(flipped[flipped.size() - 40] ^ 0x40);
    for (const QByteArray& damaged : {cut, flipped}) {
        // Checks the premise first: the small decode is only required to fail because the full one
        // does.
        ASSERT_FALSE(decode(damaged).ok);
        const DecodeResult small = decode(damaged, QSize(20, 20));
        EXPECT_FALSE(small.ok);
        EXPECT_EQ(small.image.size(), QSize(25, 20));
    }
    EXPECT_TRUE(decode(file, QSize(20, 20)).ok);

    // What follows the image data is not read by a full decode, so its damage fails neither.
    QByteArray noEnd = file.left(file.size() - 12);
    QByteArray badText = file;
    // A complete text chunk of 16 bytes, with a length of 4, the type, four data bytes and a CRC
    // field of zeros, placed just before IEND. The explicit size keeps the zero bytes in the
    // literal.
    badText.insert(file.size() - 12, QByteArray("\0\0\0\4tEXtab\0c\0\0\0\0", 16));
    for (const QByteArray& tail : {noEnd, badText}) {
        EXPECT_TRUE(decode(tail).ok);
        EXPECT_TRUE(decode(tail, QSize(20, 20)).ok);
    }
}

// Without interlacing the rows come at full width from the top, so there is no coarse grid to stop
// at and the target changes nothing.
TEST(PngTarget, PlainFileDecodesInFull)
{
    QByteArray file;
    ASSERT_TRUE(pngCodec().encode(smooth(200, 160), file, {}).ok);
    const DecodeResult r = decode(file, QSize(20, 20));
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.reduced);
    EXPECT_EQ(r.image.size(), QSize(200, 160));
}

// ---- writing ----

struct PngWriteCase {
    const char* name;
    QImage picture;
    int bits;
    bool interlaced;
    int colourType;  // what IHDR must say
    double maxError; // 0: lossless
};

// The drawings have no more colours than their palette has entries, so they must come back
// exactly. In the last case each of the 61 * 37 = 2257 pixels has its own colour, which 256
// entries cannot hold, so a mean error below 12 is accepted.
std::vector<PngWriteCase> writeCases()
{
    return {
        {"rgb", painted(61, 37), 24, false, PNG_COLOR_TYPE_RGB, 0},
        {"rgb_interlaced", painted(61, 37), 24, true, PNG_COLOR_TYPE_RGB, 0},
        // Few colours: written with the default filters and deflate search, not as a photograph.
        {"rgb_drawing", fewColours(61, 37, 12), 24, true, PNG_COLOR_TYPE_RGB, 0},
        {"palette8_exact", fewColours(61, 37, 200), 8, false, PNG_COLOR_TYPE_PALETTE, 0},
        {"palette8_interlaced", fewColours(61, 37, 256), 8, true, PNG_COLOR_TYPE_PALETTE, 0},
        {"palette4_exact", fewColours(61, 37, 16), 4, false, PNG_COLOR_TYPE_PALETTE, 0},
        {"palette8_reduced", painted(61, 37), 8, false, PNG_COLOR_TYPE_PALETTE, 12},
    };
}

TEST(PngWrite, RoundTripsAndDeclaresItsLayout)
{
    for (const PngWriteCase& c : writeCases()) {
        EncodeOptions options;
        options.bitsPerPixel = c.bits;
        options.pngInterlaced = c.interlaced;
        QByteArray file;
        const EncodeResult e = pngCodec().encode(c.picture, file, options);
        ASSERT_TRUE(e.ok) << c.name << ": " << e.error.toStdString();
        // Guards the fixed offsets below, which all lie within the first 33 bytes. IHDR data
        // starts at 16 with two 4-byte sizes, so bit depth is at 24, colour type at 25 and
        // interlace method at 28.
        ASSERT_GT(file.size(), 33) << c.name;
        EXPECT_EQ(file.mid(12, 4), QByteArray("IHDR")) << c.name;
        EXPECT_EQ(int(std::uint8_t(file[25])), c.colourType) << c.name;
        EXPECT_EQ(int(std::uint8_t(file[28])), c.interlaced ? 1 : 0) << c.name;  // IHDR interlace method
        // Only for a palette is the requested number of bits also the depth in IHDR. For RGB the
        // 24 bits are spread over three samples, so the two numbers differ.
        if (c.colourType == PNG_COLOR_TYPE_PALETTE) {
            EXPECT_EQ(int(std::uint8_t(file[24])), c.bits) << c.name;
        }
        const DecodeResult r = decode(file);
        ASSERT_TRUE(r.ok) << c.name;
        if (c.maxError == 0) {
            EXPECT_EQ(differingPixels(r.image, c.picture), 0) << c.name;
        } else {
            EXPECT_LT(meanError(r.image, c.picture), c.maxError) << c.name;
        }
        const QString seen = sizeSeenByImageMagick(file, QStringLiteral("png"));
        // Without ImageMagick installed this check is passed over. A file it cannot read gives an
        // empty string, which differs from any size and fails.
        if (seen != QStringLiteral("skip")) {
            EXPECT_EQ(seen, QStringLiteral("%1x%2").arg(c.picture.width()).arg(c.picture.height())) << c.name;
        }
    }
}

// Each channel becomes c * a / 255 plus white times (255 - a) / 255. Black at alpha 128 leaves 127
// of white; blue at alpha 64 gives 191 in red and green and keeps 255 in blue. The file has no
// alpha, so it reads back as an opaque format.
TEST(PngWrite, TransparencyIsFlattenedOverWhite)
{
    QImage picture(4, 1, QImage::Format_ARGB32);
    picture.setPixel(0, 0, qRgba(255, 0, 0, 255));
    picture.setPixel(1, 0, qRgba(0, 0, 0, 0));
    picture.setPixel(2, 0, qRgba(0, 0, 0, 128));
    picture.setPixel(3, 0, qRgba(0, 0, 255, 64));
    QByteArray file;
    ASSERT_TRUE(pngCodec().encode(picture, file, {}).ok);
    const DecodeResult r = decode(file);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.image.format(), QImage::Format_RGB32);
    EXPECT_EQ(r.image.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(r.image.pixel(1, 0), qRgb(255, 255, 255));
    EXPECT_EQ(r.image.pixel(2, 0), qRgb(127, 127, 127));
    EXPECT_EQ(r.image.pixel(3, 0), qRgb(191, 191, 255));
}

TEST(PngWrite, NullPictureFails)
{
    QByteArray file;
    const EncodeResult e = pngCodec().encode(QImage(), file, {});
    EXPECT_FALSE(e.ok);
    EXPECT_FALSE(e.error.isEmpty());
}

// ---- several codecs at once ----

TEST(CodecsConcurrently, DecodeTheSameOnEightThreads)
{
    const QImage picture = painted(120, 90);
    // A file and its single-threaded results, in full and for a 30 by 30 target. Comparing with
    // these and not with the picture lets lossy codecs take part too.
    struct Job {
        const Codec* codec;
        QByteArray file;
        QImage once;
        QImage reducedOnce;
    };
    std::vector<Job> jobs;
    for (const Codec* codec : {&pngCodec(), &jpegCodec(), &gifCodec(), &tiffCodec()}) {
        EncodeOptions options;
        options.pngInterlaced = true;
        options.tiffCompression = TiffCompression::Lzw;
        QByteArray file;
        ASSERT_TRUE(codec->encode(picture, file, options).ok) << codec->name();
        const DecodeResult r = codec->decode(bytesOf(file), {});
        ASSERT_TRUE(r.ok) << codec->name();
        DecodeOptions small;
        small.target = QSize(30, 30);
        const DecodeResult reduced = codec->decode(bytesOf(file), small);
        ASSERT_TRUE(reduced.ok) << codec->name();
        jobs.push_back({codec, file, r.image, reduced.image});
    }
    // One counter per thread, sized before any starts. Each thread writes only its own element and
    // only reads the jobs, so no lock is needed.
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 10; ++round)
                for (std::size_t j = 0; j < jobs.size(); ++j) {
                    // Thread t begins t places further along, so with four jobs threads 0 to 3
                    // start on different codecs and different codecs run side by side.
                    const Job& job = jobs[(j + std::size_t(t)) % jobs.size()];
                    DecodeOptions options;
                    // Odd rounds decode for the small target and even ones in full, five of each;
                    // the comparison below picks its reference by the same test.
                    if (round % 2)
                        options.target = QSize(30, 30);
                    const DecodeResult r = job.codec->decode(bytesOf(job.file), options);
                    QByteArray again;
                    // Encoding runs alongside the decoding to exercise both at once. Default
                    // options are used here, so only success is checked and not the bytes.
                    const bool encoded = job.codec->encode(picture, again, {}).ok;
                    if (!r.ok || !encoded || r.image != (round % 2 ? job.reducedOnce : job.once))
                        ++mismatches[std::size_t(t)];
                }
        });
    // All threads must be joined before the counters are read, and before jobs and picture, which
    // they use by reference, go out of scope.
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(mismatches[std::size_t(t)], 0) << "thread " << t;
}

} // namespace
