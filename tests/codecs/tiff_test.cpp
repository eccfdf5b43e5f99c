// The TIFF reader against files written by libtiff here (photometrics, depths, planes, tiles,
// alpha, compressions), damage, and the writer's tags and round trips.
#include "imaging/codecs/codec.h"
#include "imaging/codecs/registry.h"
#include "colour_reference.h"
#include "test_images.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <tiffio.h>
#include <jpeglib.h>

using namespace imaging::codecs;
using namespace codec_fixtures;

namespace {

DecodeResult decode(const QByteArray& file)
{
    return tiffCodec().decode(bytesOf(file), {});
}

// An unreadable file comes back empty, the same as a failed write, so the callers' check for an
// empty array covers both.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A file at path being written by libtiff, with its picture's layout set.
TIFF* startTiff(const QString& path, int width, int height, int bps, int spp, std::uint16_t photometric,
                std::uint16_t compression, std::uint16_t planar = PLANARCONFIG_CONTIG)
{
    // A null result means the file could not be created. Otherwise the caller owns the handle and
    // must end with TIFFClose, which writes out the directory; before that the file on disk is
    // incomplete.
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "w");
    if (!tif)
        return nullptr;
    // TIFFSetField takes variable arguments, so the compiler does not convert them. The casts give
    // each tag the width libtiff reads back: 32 bits for the dimensions, 16 for the tags below.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, std::uint16_t(bps));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(spp));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, planar);
    // Setting the compression makes libtiff register that codec's own tags, so callers can set the
    // JPEG quality or colour mode only after this call.
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    return tif;
}

// With either kind of alpha the last sample of the pixel holds it. Associated also means that the
// colour samples are stored multiplied by it.
enum class Alpha { None, Associated, Unassociated };

// One row of the read tests. The rows in kReadCases are initialised by position, so a field
// inserted in the middle shifts the meaning of the values after it; add new ones at the end with a
// default.
struct TiffLayout {
    const char* name;
    std::uint16_t photometric;
    std::uint16_t bps;
    std::uint16_t spp;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    bool tiled = false;
    Alpha alpha = Alpha::None;
    int tolerance = 0;  // per channel; -1: lossy, compared by mean error
    // Neither side is a multiple of 8 or 16: a bilevel row ends inside its fifth byte, 16-pixel
    // tiles overhang the right and bottom edges, and strips of 4 rows leave a last strip of one
    // row.
    int width = 37, height = 21;
    int rowsWritten = -1;  // fewer rows than the picture has: a file claiming more than it holds
};

// The four values run along the rows and columns, so neighbouring pixels differ in alpha, and both
// ends of the range occur as well as two partial values.
int alphaAt(int x, int y)
{
    const int a[4] = {255, 200, 128, 0};
    return a[(x + y) % 4];
}

// Sample c of pixel (x, y) as stored.
unsigned sample(const TiffLayout& s, int x, int y, int c)
{
    // Alpha is answered first, so that it is stored as it is and not premultiplied by itself
    // further down.
    if (s.alpha != Alpha::None && c == s.spp - 1)
        return unsigned(alphaAt(x, y));
    if (s.tolerance < 0)  // smooth for the lossy case
        return unsigned((x * 255 / s.width + y * 255 / s.height + c * 60) / 2 & 0xff);
    const unsigned v = unsigned(x * 11 + y * 7 + c * 50);
    // Multiplying by 257 repeats the byte in both halves, 0xAB becoming 0xABAB, so that expected()
    // gets it back exactly by dividing by 257.
    if (s.bps == 16)
        return (v & 0xff) * 257;
    if (s.bps == 8) {
        unsigned v8 = v & 0xff;
        // The division drops the fraction, so the original colour cannot be restored exactly: 101
        // at alpha 128 is stored as 50, which scales back to 99.6. The tolerance of the associated
        // case allows for this.
        if (s.alpha == Alpha::Associated)
            v8 = v8 * unsigned(alphaAt(x, y)) / 255;  // premultiplied, as associated alpha is stored
        return v8;
    }
    // The remainder keeps the value within the depth, as put() needs: at 4 bits x = 10, y = 5, c =
    // 0 gives 20 % 16 = 4.
    return unsigned(x + 2 * y + c) % (1u << s.bps);
}

// Blue is 255 - i, so no two of the 256 entries are alike and a wrongly read index shows as a
// wrong colour.
QRgb paletteEntry(int i) { return qRgb((i * 40) & 0xff, (i * 90 + 30) & 0xff, 255 - i); }

// What the pixel must decode to (before any tolerance).
QRgb expected(const TiffLayout& s, int x, int y)
{
    // Low depths are stretched over the full range, 2 bits 0, 1, 2, 3 becoming 0, 85, 170, 255.
    // The depths used here, 1, 2, 4 and 8 bits, divide without a remainder, so the result is
    // exact.
    auto to8 = [&](unsigned v) { return s.bps == 16 ? int(v / 257) : int(v * 255 / ((1u << s.bps) - 1)); };
    switch (s.photometric) {
    case PHOTOMETRIC_MINISBLACK: {
        const int g = to8(sample(s, x, y, 0));
        return qRgb(g, g, g);
    }
    case PHOTOMETRIC_MINISWHITE: {
        const int g = 255 - to8(sample(s, x, y, 0));
        return qRgb(g, g, g);
    }
    // The sample is an index and goes to the palette unscaled.
    case PHOTOMETRIC_PALETTE:
        return paletteEntry(int(sample(s, x, y, 0)));
    // The samples are passed on as 8-bit ink amounts without to8(), so this branch holds for 8
    // bits per sample only.
    case PHOTOMETRIC_SEPARATED:
        return colour_reference::pressed(int(sample(s, x, y, 0)), int(sample(s, x, y, 1)), int(sample(s, x, y, 2)),
                                         int(sample(s, x, y, 3)));
    default: {
        if (s.alpha == Alpha::None)
            return qRgb(to8(sample(s, x, y, 0)), to8(sample(s, x, y, 1)), to8(sample(s, x, y, 2)));
        // Both kinds of alpha must decode to the plain colour, but sample() returns it
        // premultiplied for the associated kind. The colours are therefore worked out again here
        // with the same formula, which must stay in step with the 8-bit branch of sample().
        const int a = alphaAt(x, y);
        const unsigned v[3] = {unsigned(x * 11 + y * 7) & 0xff, unsigned(x * 11 + y * 7 + 50) & 0xff,
                               unsigned(x * 11 + y * 7 + 100) & 0xff};
        return qRgba(int(v[0]), int(v[1]), int(v[2]), a);
    }
    }
}

// Packs samples high bits first, as TIFF stores them with FillOrder 1.
void put(std::vector<std::uint8_t>& row, std::size_t& bit, unsigned v, int bps)
{
    // A 16-bit sample starts on a byte boundary because the position starts at 0 and moves on by
    // 16 each time.
    if (bps == 16) {
        row[bit / 8] = std::uint8_t(v);  // host byte order: libtiff writes it as the file says
        row[bit / 8 + 1] = std::uint8_t(v >> 8);
    } else {
        // The bits are ORed in, so the row must start out zeroed and v must be below 2 to the
        // power bps. With 2 bits per sample the third one has bit = 4 and is shifted left by 8 - 2
        // - 4 = 2. Depths of 1, 2, 4 and 8 do not straddle bytes; others would.
        row[bit / 8] |= std::uint8_t(v << (8 - bps - bit % 8));
    }
    bit += std::size_t(bps);
}

// Builds the file that expected() describes, with all tags set before the first data is written.
// The temporary directory is deleted on return, so the bytes are read back into memory first. A
// failed open or write gives an empty array.
QByteArray makeTiff(const TiffLayout& s)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fixture.tif"));
    TIFF* tif = startTiff(path, s.width, s.height, s.bps, s.spp, s.photometric, s.compression, s.planar);
    if (!tif)
        return {};
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    if (s.photometric == PHOTOMETRIC_SEPARATED)
        TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
    if (s.alpha != Alpha::None) {
        const std::uint16_t kind = s.alpha == Alpha::Associated ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    // libtiff reads 2 to the power bps entries from each array, so 256 are enough up to 8 bits; a
    // 4-bit file takes the first 16.
    std::vector<std::uint16_t> red(256), green(256), blue(256);
    if (s.photometric == PHOTOMETRIC_PALETTE) {
        for (int i = 0; i < 256; ++i) {
            // Colour map entries have 16 bits; times 257 takes 255 to 65535.
            red[std::size_t(i)] = std::uint16_t(qRed(paletteEntry(i)) * 257);
            green[std::size_t(i)] = std::uint16_t(qGreen(paletteEntry(i)) * 257);
            blue[std::size_t(i)] = std::uint16_t(qBlue(paletteEntry(i)) * 257);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    }
    if (s.compression == COMPRESSION_JPEG) {
        // This replaces the photometric set by startTiff(). The layout itself keeps RGB, so that
        // sample() and expected() go on working in RGB.
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);  // we hand RGB, libtiff converts
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 95);
    }
    // With separate planes each sample has a pass of its own over the picture and a packed row
    // holds one sample per pixel; otherwise there is one pass with the samples interleaved.
    const int planes = s.planar == PLANARCONFIG_SEPARATE ? s.spp : 1;
    const int perPixel = s.planar == PLANARCONFIG_SEPARATE ? 1 : s.spp;
    auto packRow = [&](int y, int plane) {
        // The bits are rounded up to whole bytes, 37 one-bit pixels taking 5, with two spare bytes
        // after them. The zeros matter because put() ORs into the row.
        std::vector<std::uint8_t> row((std::size_t(s.width) * perPixel * s.bps + 7) / 8 + 2, 0);
        std::size_t bit = 0;
        for (int x = 0; x < s.width; ++x)
            for (int c = 0; c < perPixel; ++c)
                put(row, bit, sample(s, x, y, planes > 1 ? plane : c), s.bps);
        return row;
    };
    bool ok = true;
    // A negative count means the full height. The shortened count acts on strips; the tiled branch
    // below writes the whole picture.
    const int rows = s.rowsWritten >= 0 ? s.rowsWritten : s.height;
    if (s.tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16u);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16u);
        // The tile size is worked out from the two tags above, so they have to be set first.
        const std::size_t tileBytes = std::size_t(TIFFTileSize(tif));
        for (int plane = 0; plane < planes; ++plane)
            for (int ty = 0; ty < s.height; ty += 16)
                for (int tx = 0; tx < s.width; tx += 16) {
                    // Edge tiles reach beyond the picture, and what lies outside stays zero.
                    std::vector<std::uint8_t> tile(tileBytes, 0);
                    const std::size_t tileRow = tileBytes / 16;
                    for (int y = ty; y < std::min(ty + 16, s.height); ++y) {
                        std::vector<std::uint8_t> full = packRow(y, plane);
                        // This is a whole number of bytes at any depth, because tx is a multiple
                        // of 16.
                        const std::size_t from = std::size_t(tx) * perPixel * s.bps / 8;
                        // At the right edge the row ends before the tile does. For 8-bit
                        // interleaved RGB the packed row has 37 * 3 + 2 = 113 bytes and the last
                        // tile starts at byte 96, so 17 are copied instead of 48: five pixels and
                        // the two zero spares.
                        const std::size_t n = std::min(tileRow, full.size() - from);
                        std::memcpy(tile.data() + std::size_t(y - ty) * tileRow, full.data() + from, n);
                    }
                    // After one failure the remaining tiles are not written, and the result stays
                    // false.
                    ok = ok && TIFFWriteTile(tif, tile.data(), std::uint32_t(tx), std::uint32_t(ty), 0, std::uint16_t(plane)) >= 0;
                }
    } else {
        // JPEG strips other than the last must hold whole rows of coding blocks, which are 16
        // pixels high with 2 x 2 subsampled chroma. For the rest, strips of 4 rows give several
        // strips even in this small picture.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, s.compression == COMPRESSION_JPEG ? 16u : 4u);
        for (int plane = 0; plane < planes; ++plane)
            for (int y = 0; y < rows; ++y) {
                std::vector<std::uint8_t> row = packRow(y, plane);
                ok = ok && TIFFWriteScanline(tif, row.data(), std::uint32_t(y), std::uint16_t(plane)) == 1;
            }
    }
    // Closing writes the directory, so it has to come before the file is read back.
    TIFFClose(tif);
    return ok ? readAll(path) : QByteArray();
}

// The pixels of got whose colour is further than tolerance from want's in some channel, or
// whose alpha differs (transparent pixels count as equal whatever their colour).
int pixelsBeyond(const QImage& got, const QImage& want, int tolerance)
{
    // The loops follow the size of got, so the caller must have checked that both pictures have
    // the same size.
    const QImage a = normalised(got), b = normalised(want);
    int bad = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            // The tolerance applies to the colours; alpha has to match exactly.
            if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance
                || std::abs(qBlue(p) - qBlue(q)) > tolerance || qAlpha(p) != qAlpha(q))
                ++bad;
        }
    return bad;
}

class TiffRead : public testing::TestWithParam<TiffLayout> {};

// The file from makeTiff() is decoded and compared with a picture built from expected(), so the
// stored samples and the wanted colours both derive from the same layout.
TEST_P(TiffRead, DecodesEveryPixel)
{
    const TiffLayout& s = GetParam();
    const QByteArray file = makeTiff(s);
    ASSERT_FALSE(file.isEmpty());
    const DecodeResult r = decode(file);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    ASSERT_EQ(r.image.size(), QSize(s.width, s.height));
    // This is the depth in the file, not in the decoded picture: 16-bit RGB reports 48 although
    // the image has 8 bits per channel.
    EXPECT_EQ(r.fileBitsPerPixel, s.bps * s.spp);
    EXPECT_EQ(r.image.format(), s.alpha != Alpha::None ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QImage want(s.width, s.height, QImage::Format_ARGB32);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            want.setPixel(x, y, expected(s, x, y));
    // JPEG does not keep single pixels exactly, so the lossy case is judged by its mean error and
    // skips the comparison below.
    if (s.tolerance < 0) {
        EXPECT_LT(meanError(r.image, want), 4.0);
        return;
    }
    EXPECT_EQ(pixelsBeyond(r.image, want, s.tolerance), 0);
}

// Fields left out take their defaults: no compression, interleaved samples, strips, no alpha, an
// exact match and 37 x 21 pixels. The JPEG case is 64 x 48, so that it consists of whole 16-pixel
// blocks in three strips.
const TiffLayout kReadCases[] = {
    {"bilevel_miniswhite", PHOTOMETRIC_MINISWHITE, 1, 1},
    {"bilevel_g4", PHOTOMETRIC_MINISWHITE, 1, 1, COMPRESSION_CCITTFAX4},
    {"bilevel_g3", PHOTOMETRIC_MINISWHITE, 1, 1, COMPRESSION_CCITTFAX3},
    {"grey2", PHOTOMETRIC_MINISBLACK, 2, 1},
    {"grey4_miniswhite", PHOTOMETRIC_MINISWHITE, 4, 1},
    {"grey8", PHOTOMETRIC_MINISBLACK, 8, 1},
    {"grey16", PHOTOMETRIC_MINISBLACK, 16, 1},
    {"palette4", PHOTOMETRIC_PALETTE, 4, 1},
    {"palette8_lzw", PHOTOMETRIC_PALETTE, 8, 1, COMPRESSION_LZW},
    {"rgb8", PHOTOMETRIC_RGB, 8, 3},
    {"rgb8_lzw", PHOTOMETRIC_RGB, 8, 3, COMPRESSION_LZW},
    {"rgb8_packbits", PHOTOMETRIC_RGB, 8, 3, COMPRESSION_PACKBITS},
    {"rgb8_deflate", PHOTOMETRIC_RGB, 8, 3, COMPRESSION_ADOBE_DEFLATE},
    {"rgb16", PHOTOMETRIC_RGB, 16, 3},
    {"rgb8_separate_planes", PHOTOMETRIC_RGB, 8, 3, COMPRESSION_LZW, PLANARCONFIG_SEPARATE},
    {"rgb8_tiled", PHOTOMETRIC_RGB, 8, 3, COMPRESSION_NONE, PLANARCONFIG_CONTIG, true},
    {"rgb8_tiled_separate", PHOTOMETRIC_RGB, 8, 3, COMPRESSION_ADOBE_DEFLATE, PLANARCONFIG_SEPARATE, true},
    {"rgba_unassociated", PHOTOMETRIC_RGB, 8, 4, COMPRESSION_NONE, PLANARCONFIG_CONTIG, false, Alpha::Unassociated, 2},
    {"rgba_associated", PHOTOMETRIC_RGB, 8, 4, COMPRESSION_LZW, PLANARCONFIG_CONTIG, false, Alpha::Associated, 3},
    {"cmyk", PHOTOMETRIC_SEPARATED, 8, 4, COMPRESSION_NONE, PLANARCONFIG_CONTIG, false, Alpha::None, 1},
    {"ycbcr_jpeg", PHOTOMETRIC_RGB, 8, 3, COMPRESSION_JPEG, PLANARCONFIG_CONTIG, false, Alpha::None, -1, 64, 48},
};

// The case name becomes part of the test name, where GoogleTest accepts letters, digits and
// underscores and wants no duplicates.
INSTANTIATE_TEST_SUITE_P(Variants, TiffRead, testing::ValuesIn(kReadCases),
                         [](const testing::TestParamInfo<TiffLayout>& info) { return std::string(info.param.name); });

// ---- damage ----

TEST(TiffDamaged, FailsWithoutCrashing)
{
    // An intact file from our own writer is the starting point, and the damaged cases are made
    // from copies of it.
    QByteArray file;
    EncodeOptions options;
    options.tiffCompression = TiffCompression::Lzw;
    ASSERT_TRUE(tiffCodec().encode(noisy(64, 64), file, options).ok);
    QByteArray badIfd = file;
    // Bytes 4 to 7 hold the offset of the first directory, lowest byte first. With the top byte at
    // 0 it becomes 0x7f7f7f, more than 8 million, in a file of 64 x 64 pixels.
    badIfd[4] = badIfd[5] = badIfd[6] = char(0x7f);  // the first directory far past the end
    // The 8 header bytes are left alone, so the file still presents itself as a TIFF and the
    // damage is met further in. XOR with a value other than zero changes each byte it touches.
    QByteArray garbage = file;
    for (int i = 8; i < garbage.size(); i += 5)
        garbage[i] = char(garbage[i] ^ 0xa5);
    // The length in the "not a TIFF" case is spelled out because the text has a zero byte in it,
    // at which the constructor without a length would stop.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"header only", file.left(8)},
        {"without its directory", file.left(file.size() - 100)},
        {"directory far away", badIfd},
        {"scrambled", garbage},
        {"not a TIFF", QByteArray("II*\0 and then nothing sensible", 30)},
        {"not even the byte order", QByteArray("XX this is text")},
    };
    for (const auto& c : cases) {
        const DecodeResult r = decode(c.bytes);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_FALSE(r.error.isEmpty()) << c.name;
    }
}

TEST(TiffDamaged, HugeOrUnbackedSizesAreRefusedBeforeAllocating)
{
    // Only the first row is in the file; the rest of the strips are missing.
    for (int side : {70000, 16000}) {
        // One bit per pixel keeps the file small, a row of 70000 pixels taking 8750 bytes, while
        // the decoded picture at 4 bytes per pixel would need 19.6 GB, or about 1 GB for a side of
        // 16000.
        TiffLayout s{"claims", PHOTOMETRIC_MINISWHITE, 1, 1};
        s.width = s.height = side;
        s.rowsWritten = 1;
        const QByteArray file = makeTiff(s);
        ASSERT_FALSE(file.isEmpty());
        const DecodeResult r = decode(file);
        EXPECT_FALSE(r.ok) << side;
        // A refusal gives no picture at all, unlike a damaged strip, which leaves a partial one.
        // The size claimed by the file is still reported.
        EXPECT_TRUE(r.image.isNull()) << side;
        EXPECT_EQ(r.fileSize, QSize(side, side));
    }
}

// Strips past the damage fail to decode; the strips before it stay.
TEST(TiffDamaged, DamagedStripsKeepTheRowsBefore)
{
    const QImage picture = noisy(64, 256);
    QByteArray file;
    EncodeOptions options;
    options.tiffCompression = TiffCompression::Lzw;
    ASSERT_TRUE(tiffCodec().encode(picture, file, options).ok);
    // Our writer puts the directory after the data: keep it, and spoil the second half of the
    // data with codes beyond any LZW table.
    QByteArray damaged = file;
    // The directory offset doubles as the end of the data. It is put together from its three low
    // bytes, lowest first, 0x34 0x12 0x00 giving 4660, which is enough for files below 16 MB.
    const int dataEnd = int(std::uint8_t(file[4]) | std::uint8_t(file[5]) << 8 | std::uint8_t(file[6]) << 16);
    ASSERT_LT(dataEnd, file.size());
    for (int i = dataEnd / 2; i < dataEnd; ++i)
        damaged[i] = char(0xff);
    const DecodeResult r = decode(damaged);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
    ASSERT_EQ(r.image.size(), picture.size());
    // The strip height is the writer's choice and not known here, so the check is confined to the
    // top 16 of 256 rows, far above the damage that starts halfway through the data. Row 250 lies
    // deep in the spoiled part and must have stayed transparent.
    EXPECT_EQ(differingPixels(r.image.copy(0, 0, 64, 16), picture.copy(0, 0, 64, 16)), 0);
    EXPECT_EQ(qAlpha(r.image.pixel(10, 250)), 0);
}

// ---- writing ----

struct Tags {
    // Zero stands for a tag that was not read. If the file cannot be opened all fields stay zero,
    // which matches none of the values the write test expects.
    std::uint16_t compression = 0, predictor = 0, photometric = 0, bps = 0, spp = 0;
};

// Reads the tags with libtiff itself, so that the writer is checked independently of our own
// reader.
Tags tagsOf(const QByteArray& file)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("written.tif"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(file) != file.size())
        return {};
    // Closing flushes the bytes to disk before libtiff opens the same path.
    f.close();
    Tags t;
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "r");
    if (!tif)
        return t;
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &t.compression);
    // The predictor tag may be absent, and the defaulted call then gives PREDICTOR_NONE, where the
    // plain one would leave the field at 0.
    TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &t.predictor);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &t.bps);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &t.spp);
    TIFFClose(tif);
    return t;
}

// Every compression is combined with every depth. Each file has to pass three checks: its tags as
// libtiff reads them, the pixels through our reader, and, where available, its size as ImageMagick
// sees it.
TEST(TiffWrite, RoundTripsWithTheAskedCompression)
{
    const struct {
        TiffCompression compression;
        std::uint16_t code;
    } compressions[] = {{TiffCompression::None, COMPRESSION_NONE},
                        {TiffCompression::Lzw, 5},
                        {TiffCompression::PackBits, COMPRESSION_PACKBITS},
                        {TiffCompression::Deflate, COMPRESSION_ADOBE_DEFLATE}};
    // The indexed pictures ask for 256 and 16 colours, as many as 8 and 4 bits can index, so that
    // the round trip can be held to zero differing pixels. At 4 bits a row of 45 pixels ends in
    // the middle of a byte.
    const struct {
        int bits;
        QImage picture;
        std::uint16_t photometric;
    } depths[] = {{24, painted(45, 31), PHOTOMETRIC_RGB},
                  {8, fewColours(45, 31, 256), PHOTOMETRIC_PALETTE},
                  {4, fewColours(45, 31, 16), PHOTOMETRIC_PALETTE}};
    for (const auto& c : compressions)
        for (const auto& d : depths) {
            EncodeOptions options;
            options.bitsPerPixel = d.bits;
            options.tiffCompression = c.compression;
            QByteArray file;
            const EncodeResult e = tiffCodec().encode(d.picture, file, options);
            ASSERT_TRUE(e.ok) << c.code << "/" << d.bits << ": " << e.error.toStdString();
            const Tags t = tagsOf(file);
            EXPECT_EQ(t.compression, c.code) << d.bits;
            EXPECT_EQ(t.photometric, d.photometric) << c.code << "/" << d.bits;
            // The 24 bits are three samples of 8, whereas an indexed picture has one sample of the
            // full depth.
            EXPECT_EQ(t.bps, d.bits == 24 ? 8 : d.bits) << c.code;
            EXPECT_EQ(t.spp, d.bits == 24 ? 3 : 1) << c.code;
            // The predictor belongs to LZW and Deflate, so it is not checked for the other two. It
            // is expected for 24 bits, where neighbouring samples are close in value, and not for
            // palette indexes.
            if (c.code == 5 || c.code == COMPRESSION_ADOBE_DEFLATE) {
                EXPECT_EQ(t.predictor, d.bits == 24 ? PREDICTOR_HORIZONTAL : PREDICTOR_NONE) << c.code << "/" << d.bits;
            }
            const DecodeResult r = decode(file);
            ASSERT_TRUE(r.ok) << c.code << "/" << d.bits;
            EXPECT_EQ(differingPixels(r.image, d.picture), 0) << c.code << "/" << d.bits;
            const QString seen = sizeSeenByImageMagick(file, QStringLiteral("tif"));
            // The answer "skip" means that there is nothing to compare, and the test goes on
            // without this check.
            if (seen != QStringLiteral("skip")) {
                EXPECT_EQ(seen, QStringLiteral("45x31")) << c.code << "/" << d.bits;
            }
        }
}

TEST(TiffWrite, TransparencyIsFlattenedOverWhite)
{
    // The transparent pixel is black underneath, so merely dropping its alpha would give black and
    // not the white expected. The opaque green one must come through unchanged.
    QImage picture(2, 1, QImage::Format_ARGB32);
    picture.setPixel(0, 0, qRgba(0, 0, 0, 0));
    picture.setPixel(1, 0, qRgba(0, 255, 0, 255));
    QByteArray file;
    ASSERT_TRUE(tiffCodec().encode(picture, file, {}).ok);
    const DecodeResult r = decode(file);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.image.format(), QImage::Format_RGB32);
    EXPECT_EQ(r.image.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(r.image.pixel(1, 0), qRgb(0, 255, 0));
}

// ---- the variants converted from their samples ----

namespace samples {

// Sixteen columns let x * 17 run from 0 to exactly 255, and they fill the width of one tile. Four
// rows make two strips of two.
constexpr int kW = 16, kH = 4;

// One stored form with the colours it must decode to. The samples are given as double, which holds
// 32-bit integers exactly, so one signature serves the integer and floating-point formats alike.
struct Variant {
    const char* name;
    std::uint16_t photometric, bps, spp, format = SAMPLEFORMAT_UINT, compression = COMPRESSION_NONE;
    std::function<double(int x, int y, int c)> value;  // sample c of pixel (x, y) as stored
    std::function<QRgb(int x, int y)> expected;
    int tolerance = 1;
    // Sets additional tags. write() calls it after the common tags and before any data.
    std::function<void(TIFF*)> tags = nullptr;
    bool tiled = false;
};

// Stores sample number index, counted across the row, in one of three ways: as floating point, as
// a whole-byte integer, or packed bit by bit.
void putSample(std::vector<std::uint8_t>& row, std::size_t index, double v, const Variant& s)
{
    if (s.format == SAMPLEFORMAT_IEEEFP) {
        if (s.bps == 32) {
            const float f = float(v);
            std::memcpy(row.data() + 4 * index, &f, 4);
        } else {
            std::memcpy(row.data() + 8 * index, &v, 8);
        }
        return;
    }
    // Going through a signed 64-bit integer keeps negative samples in two's complement after the
    // cast: -128 becomes 0xFFFFFF80, whose lowest byte 0x80 is what an 8-bit signed sample needs.
    const std::int64_t n = std::llround(v);
    if (s.bps == 8 || s.bps == 16 || s.bps == 32) {
        const std::uint32_t u = std::uint32_t(n);
        std::memcpy(row.data() + index * (s.bps / 8), &u, s.bps / 8);  // little-endian machine
        return;
    }
    // Other depths such as 12 bits are written from the highest bit down and may straddle bytes.
    // Sample 1 at 12 bits starts at bit 12, which is mask 0x08 in byte 1. The bits are ORed in, so
    // the row has to be cleared beforehand.
    const std::uint32_t u = std::uint32_t(n) & ((1u << s.bps) - 1);
    for (int b = 0; b < s.bps; ++b)
        if (u & (1u << (s.bps - 1 - b))) {
            const std::size_t bit = index * s.bps + std::size_t(b);
            row[bit / 8] |= std::uint8_t(0x80 >> (bit % 8));
        }
}

// Like makeTiff(), but the samples come from the variant's own function. The picture is kW x kH
// throughout, and a failure gives an empty array.
QByteArray write(const Variant& s)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("variant.tif"));
    TIFF* tif = startTiff(path, kW, kH, s.bps, s.spp, s.photometric, s.compression);
    if (!tif)
        return {};
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, s.format);
    if (s.tags)
        s.tags(tif);
    // Eight bytes per sample hold the widest format, 64-bit floating point; narrower ones use the
    // front of the buffer.
    std::vector<std::uint8_t> row(std::size_t(kW) * s.spp * 8, 0);
    bool ok = true;
    if (s.tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16u);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16u);
        // One tile of 16 x 16 covers the whole picture, and its rows below kH stay zero.
        std::vector<std::uint8_t> tile(std::size_t(TIFFTileSize(tif)), 0);
        const std::size_t tileRow = tile.size() / 16;
        for (int y = 0; y < kH; ++y) {
            std::fill(row.begin(), row.end(), 0);
            for (int x = 0; x < kW; ++x)
                for (int c = 0; c < s.spp; ++c)
                    putSample(row, std::size_t(x) * s.spp + std::size_t(c), s.value(x, y, c), s);
            // The length is that of a packed tile row, 16 * 3 * 12 / 8 = 72 bytes for 12-bit RGB,
            // and not that of the larger row buffer.
            std::memcpy(tile.data() + tileRow * std::size_t(y), row.data(), tileRow);
        }
        ok = TIFFWriteTile(tif, tile.data(), 0, 0, 0, 0) >= 0;
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2u);
        for (int y = 0; ok && y < kH; ++y) {
            std::fill(row.begin(), row.end(), 0);
            for (int x = 0; x < kW; ++x)
                for (int c = 0; c < s.spp; ++c)
                    putSample(row, std::size_t(x) * s.spp + std::size_t(c), s.value(x, y, c), s);
            ok = TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0) == 1;
        }
    }
    TIFFClose(tif);
    return ok ? readAll(path) : QByteArray();
}

QRgb grey(int g) { return qRgb(g, g, g); }

// sRGB red and white as CIE L*a*b* relative to D50 (the default white) and to D65.
constexpr double kRedD50[3] = {54.29, 80.80, 69.89};
constexpr double kRedD65[3] = {53.24, 80.09, 67.20};

double labSample(const double lab[3], int c, int bps, bool icc)
{
    const double full = bps == 8 ? 256.0 : 65536.0;
    // L* from 0 to 100 covers the whole unsigned range, so 100 is stored as 255 or 65535.
    if (c == 0)
        return lab[0] * (full - 1) / 100.0;
    // One unit of a* or b* is one step at 8 bits and 256 steps at 16, so 80.80 is stored as 80.8
    // or 20684.8 before rounding.
    const double v = lab[c] * full / 256.0;
    // ICC Lab shifts the zero point to the middle of the range, 80.8 becoming 208.8 at 8 bits. CIE
    // Lab stores two's complement instead, so -10 becomes 246.
    return icc ? v + full / 2 : (v < 0 ? v + full : v);
}

// Column 0..7 red, 8..15 L* 100 (white); rows alike.
std::function<double(int, int, int)> labColumns(int bps, bool icc, const double (&red)[3])
{
    // Capturing by value copies the three numbers of red, so the function does not depend on the
    // array it was passed.
    return [=](int x, int, int c) {
        static constexpr double white[3] = {100.0, 0.0, 0.0};
        return labSample(x < 8 ? red : white, c, bps, icc);
    };
}

QRgb redThenWhite(int x, int) { return x < 8 ? qRgb(255, 0, 0) : qRgb(255, 255, 255); }

// Most steps are chosen to land on multiples of 17: 4369 * 15 is 65535 and 273 * 15 is 4095. The
// 32-bit integer cases are stretched between the smallest and largest sample in the file, so 0 to
// 15000 has to come out as 0 to 255.
const Variant kVariants[] = {
    // Without SMinSampleValue and SMaxSampleValue floating point is 0.0 to 1.0, what lies beyond clipped.
    {"float32_grey_clipped_to_0_1", PHOTOMETRIC_MINISBLACK, 32, 1, SAMPLEFORMAT_IEEEFP, COMPRESSION_NONE,
     [](int x, int, int) { return x * 0.1 - 0.25; },
     [](int x, int) { return grey(int(std::lround(std::clamp(x * 0.1 - 0.25, 0.0, 1.0) * 255))); }},
    {"float32_grey_over_smin_smax", PHOTOMETRIC_MINISBLACK, 32, 1, SAMPLEFORMAT_IEEEFP, COMPRESSION_LZW,
     [](int x, int, int) { return 2.0 + x * 0.5; }, [](int x, int) { return grey(int(std::lround((2.0 + x * 0.5) * 12.75))); }, 1,
     [](TIFF* t) {
         // The samples run from 2.0 to 9.5, but the tags set the range to 0 to 20, or 12.75 grey
         // levels per unit. The first column must therefore be 26 and not black, which a stretch
         // over the samples' own range would give.
         TIFFSetField(t, TIFFTAG_SMINSAMPLEVALUE, 0.0);
         TIFFSetField(t, TIFFTAG_SMAXSAMPLEVALUE, 20.0);
     }},
    {"float64_rgb", PHOTOMETRIC_RGB, 64, 3, SAMPLEFORMAT_IEEEFP, COMPRESSION_NONE,
     [](int x, int, int c) { return c == 0 ? x / 15.0 : c == 1 ? 4.0 * (15 - x) : 7 / 15.0; },
     [](int x, int) { return qRgb(x * 17, x == 15 ? 0 : 255, 119); }},
    {"float32_rgba", PHOTOMETRIC_RGB, 32, 4, SAMPLEFORMAT_IEEEFP, COMPRESSION_NONE,
     [](int x, int, int c) { return c == 3 ? 0.5 : c == 0 ? x / 15.0 : 0.0; }, [](int x, int) { return qRgba(x * 17, 0, 0, 128); }, 1,
     [](TIFF* t) {
         const std::uint16_t kind = EXTRASAMPLE_UNASSALPHA;
         TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &kind);
     }},
    {"uint32_grey_over_its_range", PHOTOMETRIC_MINISBLACK, 32, 1, SAMPLEFORMAT_UINT, COMPRESSION_NONE,
     [](int x, int, int) { return x * 1000.0; }, [](int x, int) { return grey(x * 17); }},
    {"int32_grey_over_its_range", PHOTOMETRIC_MINISWHITE, 32, 1, SAMPLEFORMAT_INT, COMPRESSION_ADOBE_DEFLATE,
     [](int x, int, int) { return -7000.0 + x * 1000.0; }, [](int x, int) { return grey(255 - x * 17); }},
    {"int16_grey", PHOTOMETRIC_MINISBLACK, 16, 1, SAMPLEFORMAT_INT, COMPRESSION_NONE,
     [](int x, int, int) { return -32768.0 + x * 4369.0; }, [](int x, int) { return grey(x * 17); }},
    {"int8_rgb", PHOTOMETRIC_RGB, 8, 3, SAMPLEFORMAT_INT, COMPRESSION_NONE,
     [](int x, int, int c) { return c == 0 ? -128.0 + x * 17 : 0.0; }, [](int x, int) { return qRgb(x * 17, 128, 128); }},
    {"grey12", PHOTOMETRIC_MINISBLACK, 12, 1, SAMPLEFORMAT_UINT, COMPRESSION_NONE,
     [](int x, int, int) { return x * 273.0; }, [](int x, int) { return grey(x * 17); }},
    {"rgb12_lzw_tiled", PHOTOMETRIC_RGB, 12, 3, SAMPLEFORMAT_UINT, COMPRESSION_LZW,
     [](int x, int y, int c) { return c == 0 ? x * 273.0 : c == 1 ? y * 1365.0 : 4095.0; },
     [](int x, int y) { return qRgb(x * 17, y * 85, 255); }, 1, nullptr, true},
    {"cmyk16", PHOTOMETRIC_SEPARATED, 16, 4, SAMPLEFORMAT_UINT, COMPRESSION_NONE,
     [](int x, int y, int c) { return c == 0 ? x * 4369.0 : c == 2 ? (15 - x) * 4369.0 : c == 3 ? y * 65535.0 / 4 : 0.0; },
     [](int x, int y) { return colour_reference::pressed(x * 17, 0, (15 - x) * 17, int(std::lround(y * 255.0 / 4))); }},
    {"cielab8", PHOTOMETRIC_CIELAB, 8, 3, SAMPLEFORMAT_UINT, COMPRESSION_NONE, labColumns(8, false, kRedD50), redThenWhite, 12},
    {"cielab16_white_point_d65", PHOTOMETRIC_CIELAB, 16, 3, SAMPLEFORMAT_UINT, COMPRESSION_NONE, labColumns(16, false, kRedD65),
     redThenWhite, 8, [](TIFF* t) {
         // These are the x and y chromaticities of D65, the white that kRedD65 is measured
         // against. Read relative to D50, the same samples would come out in other colours.
         float white[2] = {0.3127f, 0.3290f};
         TIFFSetField(t, TIFFTAG_WHITEPOINT, white);
     }},
    {"icclab8", PHOTOMETRIC_ICCLAB, 8, 3, SAMPLEFORMAT_UINT, COMPRESSION_NONE, labColumns(8, true, kRedD50), redThenWhite, 12},
    {"icclab16", PHOTOMETRIC_ICCLAB, 16, 3, SAMPLEFORMAT_UINT, COMPRESSION_NONE, labColumns(16, true, kRedD50), redThenWhite, 8},
};

class TiffSampleVariant : public testing::TestWithParam<Variant> {};

// Writes the variant, decodes it and compares it with the variant's expected colours. The Lab
// cases carry wider tolerances, 12 at 8 bits and 8 at 16.
TEST_P(TiffSampleVariant, DecodesToItsColours)
{
    const Variant& s = GetParam();
    const QByteArray file = write(s);
    ASSERT_FALSE(file.isEmpty());
    const DecodeResult r = decode(file);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    ASSERT_EQ(r.image.size(), QSize(kW, kH));
    QImage want(kW, kH, QImage::Format_ARGB32);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            want.setPixel(x, y, s.expected(x, y));
    EXPECT_EQ(pixelsBeyond(r.image, want, s.tolerance), 0);
}

INSTANTIATE_TEST_SUITE_P(Variants, TiffSampleVariant, testing::ValuesIn(kVariants),
                         [](const testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

} // namespace samples


// ---- JPEG inside TIFF, and subsampled YCbCr ----

namespace inside {

// The libjpeg part has to stay the first member, because jpegErrorExit() turns a pointer to it
// back into a pointer to the whole struct.
struct JpegError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// The default handler of libjpeg ends the process. This one returns to the setjmp in writeInks(),
// so an error may be raised only while that function is still running.
void jpegErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// The state lives with the caller and not in writeInks(), so that it is still there to be released
// after a jump out of an error.
struct JpegWriter {
    jpeg_compress_struct cinfo;
    JpegError err;
    unsigned char* buffer;
    unsigned long size;
};

// One JPEG stream of 16 x 16 pixels of four components, as ink amounts (0 no ink) or, with
// adobe, in Adobe's inverted convention and its marker; ycck stores them as YCCK.
bool writeInks(JpegWriter* j, bool adobe, bool ycck)
{
    // The first pass returns 0 and goes on; a libjpeg error below comes back here with 1. It must
    // be set before the first libjpeg call that can fail.
    if (setjmp(j->err.jump))
        return false;
    jpeg_create_compress(&j->cinfo);
    jpeg_mem_dest(&j->cinfo, &j->buffer, &j->size);
    j->cinfo.image_width = 16;
    j->cinfo.image_height = 16;
    j->cinfo.input_components = 4;
    j->cinfo.in_color_space = JCS_CMYK;
    // The defaults depend on the input colour space, so that is set before, and everything that
    // departs from the defaults after.
    jpeg_set_defaults(&j->cinfo);
    jpeg_set_quality(&j->cinfo, 100, TRUE);
    if (ycck)
        jpeg_set_colorspace(&j->cinfo, JCS_YCCK);
    // libjpeg turns the Adobe marker on by itself for CMYK and YCCK, so this has to come after the
    // calls that choose the colour space.
    j->cinfo.write_Adobe_marker = adobe;
    jpeg_start_compress(&j->cinfo, TRUE);
    std::uint8_t row[64];
    while (j->cinfo.next_scanline < 16) {
        for (int x = 0; x < 16; ++x) {
            // Cyan rises from 0 to 240 across the row while yellow falls from 240 to 0. At x = 3
            // cyan is 48, stored as 207 in the inverted convention.
            const std::uint8_t ink[4] = {std::uint8_t(x * 16), 0, std::uint8_t((15 - x) * 16), 0};
            for (int c = 0; c < 4; ++c)
                row[4 * x + c] = adobe ? std::uint8_t(255 - ink[c]) : ink[c];
        }
        JSAMPROW r = row;
        jpeg_write_scanlines(&j->cinfo, &r, 1);
    }
    jpeg_finish_compress(&j->cinfo);
    return true;
}

QByteArray cmykJpegTiff(bool adobe, bool ycck)
{
    // Zeroed, so that jpeg_mem_dest finds no buffer and allocates one itself, which is then ours
    // to free.
    JpegWriter j{};
    // The error handler must be in place before writeInks() creates the compressor, since creating
    // it can already report an error.
    j.cinfo.err = jpeg_std_error(&j.err.pub);
    j.err.pub.error_exit = jpegErrorExit;
    const bool written = writeInks(&j, adobe, ycck);
    // The stream is copied before the buffer is freed below. Destroying the compressor does not
    // free that buffer, and both are released after a failure too.
    const QByteArray stream = written ? QByteArray(reinterpret_cast<const char*>(j.buffer), qsizetype(j.size)) : QByteArray();
    jpeg_destroy_compress(&j.cinfo);
    std::free(j.buffer);
    if (stream.isEmpty())
        return {};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cmyk.tif"));
    TIFF* tif = startTiff(path, 16, 16, 8, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_JPEG);
    if (!tif)
        return {};
    TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
    // The single strip spans all 16 rows, as the one JPEG stream does. It is stored raw, past
    // libtiff's encoder, so the tags have to describe it correctly by themselves.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16u);
    // A whole JPEG stream as the strip, as some writers store it.
    const bool ok = TIFFWriteRawStrip(tif, 0, const_cast<char*>(stream.constData()), tmsize_t(stream.size())) > 0;
    TIFFClose(tif);
    return ok ? readAll(path) : QByteArray();
}

TEST(TiffJpegInside, CmykOfEveryConventionShowsItsInks)
{
    // YCCK without the marker is left out, because it is the marker that tells YCCK from plain
    // CMYK.
    for (auto [adobe, ycck] : {std::pair{false, false}, std::pair{true, false}, std::pair{true, true}}) {
        const QByteArray file = cmykJpegTiff(adobe, ycck);
        ASSERT_FALSE(file.isEmpty());
        const DecodeResult r = decode(file);
        ASSERT_TRUE(r.ok) << adobe << ycck << ": " << r.error.toStdString();
        ASSERT_EQ(r.image.size(), QSize(16, 16));
        // The wanted picture is the same for all three streams: inversion and YCCK are ways of
        // storing the inks and must not show in the colours.
        QImage want(16, 16, QImage::Format_RGB32);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                want.setPixel(x, y, colour_reference::pressed(x * 16, 0, (15 - x) * 16, 0));
        EXPECT_LT(meanError(r.image, want), 3.0) << adobe << ycck;
    }
}

// YCbCr samples with the file's coefficients: Y ramps, Cb neutral, Cr strongly red.
QRgb fromYCbCr(int y, int cb, int cr, double kr, double kb)
{
    // The three weights add up to 1, so green follows from the other two. For y = 64, cr = 200 and
    // BT.601, red is 64 + 72 * 1.402 = 164.9, blue 64 and green 12.6. Green is taken from the
    // unclamped red and blue; clamping them first would shift it.
    const double kg = 1.0 - kr - kb;
    const double r = y + (cr - 128) * (2 - 2 * kr), b = y + (cb - 128) * (2 - 2 * kb);
    const double g = (y - kr * r - kb * b) / kg;
    auto clamp8 = [](double v) { return int(std::lround(std::clamp(v, 0.0, 255.0))); };
    return qRgb(clamp8(r), clamp8(g), clamp8(b));
}

QByteArray ycbcrTiff(std::uint16_t compression, int subsampling, const float* coefficients)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ycbcr.tif"));
    TIFF* tif = startTiff(path, 16, 16, 8, 3, PHOTOMETRIC_YCBCR, compression);
    if (!tif)
        return {};
    // libtiff's default is 2 x 2, so the tag is needed for the cases without subsampling too.
    TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, std::uint16_t(subsampling), std::uint16_t(subsampling));
    // Without coefficients the tag is left out, and the reader has to fall back on BT.601.
    if (coefficients)
        TIFFSetField(tif, TIFFTAG_YCBCRCOEFFICIENTS, coefficients);
    // This tag exists only while the JPEG codec is selected.
    if (compression == COMPRESSION_JPEG)
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 100);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16u);
    // The stored packing: blocks of subsampling x subsampling luma samples, then Cb and Cr.
    std::vector<std::uint8_t> strip;
    // Without subsampling each block is one pixel of Y, Cb and Cr, 768 bytes in all; at 2 x 2 it
    // is four luma samples and one pair of chroma, 384 bytes. The JPEG colour mode is left alone,
    // so libtiff takes these samples as YCbCr already.
    for (int by = 0; by < 16; by += subsampling)
        for (int bx = 0; bx < 16; bx += subsampling) {
            for (int y = 0; y < subsampling; ++y)
                for (int x = 0; x < subsampling; ++x)
                    strip.push_back(std::uint8_t((bx + x) * 16));
            // Chroma is the same everywhere, so subsampling loses nothing and the wanted colour
            // can be worked out for each pixel alone.
            strip.push_back(128);
            strip.push_back(200);
        }
    const bool ok = TIFFWriteEncodedStrip(tif, 0, strip.data(), tmsize_t(strip.size())) >= 0;
    TIFFClose(tif);
    return ok ? readAll(path) : QByteArray();
}

TEST(TiffJpegInside, YCbCrUsesTheFilesCoefficients)
{
    const float bt709[3] = {0.2126f, 0.7152f, 0.0722f};
    const struct {
        const char* name;
        std::uint16_t compression;
        int subsampling;
        const float* coefficients;
        double kr, kb;
    } cases[] = {
        {"JPEG, BT.709", COMPRESSION_JPEG, 1, bt709, 0.2126, 0.0722},
        {"JPEG, the default BT.601", COMPRESSION_JPEG, 1, nullptr, 0.299, 0.114},
        {"uncompressed, subsampled 2 x 2", COMPRESSION_NONE, 2, nullptr, 0.299, 0.114},
        {"uncompressed, subsampled 2 x 2, BT.709", COMPRESSION_NONE, 2, bt709, 0.2126, 0.0722},
    };
    for (const auto& c : cases) {
        const QByteArray file = ycbcrTiff(c.compression, c.subsampling, c.coefficients);
        ASSERT_FALSE(file.isEmpty()) << c.name;
        const DecodeResult r = decode(file);
        ASSERT_TRUE(r.ok) << c.name << ": " << r.error.toStdString();
        QImage want(16, 16, QImage::Format_RGB32);
        // The values repeat what ycbcrTiff() stores and must change along with it. Using the wrong
        // coefficients would move red by about 12 and green by about 18 wherever they are not
        // clamped, far more than the error allowed.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                want.setPixel(x, y, fromYCbCr(x * 16, 128, 200, c.kr, c.kb));
        EXPECT_LT(meanError(r.image, want), 2.0) << c.name;
    }
}

} // namespace inside

} // namespace
