// The TIFF reader against files written by libtiff here (photometrics, depths, planes, tiles,
// alpha, compressions), damage, and the writer's tags and round trips.
#include "imaging/codecs/codec.h"
#include "imaging/codecs/registry.h"
#include "test_images.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <vector>

#include <tiffio.h>

using namespace imaging::codecs;
using namespace codec_fixtures;

namespace {

DecodeResult decode(const QByteArray& file)
{
    return tiffCodec().decode(bytesOf(file), {});
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

enum class Alpha { None, Associated, Unassociated };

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
    int width = 37, height = 21;
    int rowsWritten = -1;  // fewer rows than the picture has: a file claiming more than it holds
};

int alphaAt(int x, int y)
{
    const int a[4] = {255, 200, 128, 0};
    return a[(x + y) % 4];
}

// Sample c of pixel (x, y) as stored.
unsigned sample(const TiffLayout& s, int x, int y, int c)
{
    if (s.alpha != Alpha::None && c == s.spp - 1)
        return unsigned(alphaAt(x, y));
    if (s.tolerance < 0)  // smooth for the lossy case
        return unsigned((x * 255 / s.width + y * 255 / s.height + c * 60) / 2 & 0xff);
    const unsigned v = unsigned(x * 11 + y * 7 + c * 50);
    if (s.bps == 16)
        return (v & 0xff) * 257;
    if (s.bps == 8) {
        unsigned v8 = v & 0xff;
        if (s.alpha == Alpha::Associated)
            v8 = v8 * unsigned(alphaAt(x, y)) / 255;  // premultiplied, as associated alpha is stored
        return v8;
    }
    return unsigned(x + 2 * y + c) % (1u << s.bps);
}

QRgb paletteEntry(int i) { return qRgb((i * 40) & 0xff, (i * 90 + 30) & 0xff, 255 - i); }

// What the pixel must decode to (before any tolerance).
QRgb expected(const TiffLayout& s, int x, int y)
{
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
    case PHOTOMETRIC_PALETTE:
        return paletteEntry(int(sample(s, x, y, 0)));
    case PHOTOMETRIC_SEPARATED: {
        const int k = int(sample(s, x, y, 3));
        auto ink = [&](int c) { return (255 - int(sample(s, x, y, c))) * (255 - k) / 255; };
        return qRgb(ink(0), ink(1), ink(2));
    }
    default: {
        if (s.alpha == Alpha::None)
            return qRgb(to8(sample(s, x, y, 0)), to8(sample(s, x, y, 1)), to8(sample(s, x, y, 2)));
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
    if (bps == 16) {
        row[bit / 8] = std::uint8_t(v);  // host byte order: libtiff writes it as the file says
        row[bit / 8 + 1] = std::uint8_t(v >> 8);
    } else {
        row[bit / 8] |= std::uint8_t(v << (8 - bps - bit % 8));
    }
    bit += std::size_t(bps);
}

QByteArray makeTiff(const TiffLayout& s)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fixture.tif"));
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "w");
    if (!tif)
        return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(s.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(s.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.bps);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.spp);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, s.planar);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, s.compression);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    if (s.photometric == PHOTOMETRIC_SEPARATED)
        TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
    if (s.alpha != Alpha::None) {
        const std::uint16_t kind = s.alpha == Alpha::Associated ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    std::vector<std::uint16_t> red(256), green(256), blue(256);
    if (s.photometric == PHOTOMETRIC_PALETTE) {
        for (int i = 0; i < 256; ++i) {
            red[std::size_t(i)] = std::uint16_t(qRed(paletteEntry(i)) * 257);
            green[std::size_t(i)] = std::uint16_t(qGreen(paletteEntry(i)) * 257);
            blue[std::size_t(i)] = std::uint16_t(qBlue(paletteEntry(i)) * 257);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    }
    if (s.compression == COMPRESSION_JPEG) {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);  // we hand RGB, libtiff converts
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 95);
    }
    const int planes = s.planar == PLANARCONFIG_SEPARATE ? s.spp : 1;
    const int perPixel = s.planar == PLANARCONFIG_SEPARATE ? 1 : s.spp;
    auto packRow = [&](int y, int plane) {
        std::vector<std::uint8_t> row((std::size_t(s.width) * perPixel * s.bps + 7) / 8 + 2, 0);
        std::size_t bit = 0;
        for (int x = 0; x < s.width; ++x)
            for (int c = 0; c < perPixel; ++c)
                put(row, bit, sample(s, x, y, planes > 1 ? plane : c), s.bps);
        return row;
    };
    bool ok = true;
    const int rows = s.rowsWritten >= 0 ? s.rowsWritten : s.height;
    if (s.tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16u);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16u);
        const std::size_t tileBytes = std::size_t(TIFFTileSize(tif));
        for (int plane = 0; plane < planes; ++plane)
            for (int ty = 0; ty < s.height; ty += 16)
                for (int tx = 0; tx < s.width; tx += 16) {
                    std::vector<std::uint8_t> tile(tileBytes, 0);
                    const std::size_t tileRow = tileBytes / 16;
                    for (int y = ty; y < std::min(ty + 16, s.height); ++y) {
                        std::vector<std::uint8_t> full = packRow(y, plane);
                        const std::size_t from = std::size_t(tx) * perPixel * s.bps / 8;
                        const std::size_t n = std::min(tileRow, full.size() - from);
                        std::memcpy(tile.data() + std::size_t(y - ty) * tileRow, full.data() + from, n);
                    }
                    ok = ok && TIFFWriteTile(tif, tile.data(), std::uint32_t(tx), std::uint32_t(ty), 0, std::uint16_t(plane)) >= 0;
                }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, s.compression == COMPRESSION_JPEG ? 16u : 4u);
        for (int plane = 0; plane < planes; ++plane)
            for (int y = 0; y < rows; ++y) {
                std::vector<std::uint8_t> row = packRow(y, plane);
                ok = ok && TIFFWriteScanline(tif, row.data(), std::uint32_t(y), std::uint16_t(plane)) == 1;
            }
    }
    TIFFClose(tif);
    return ok ? readAll(path) : QByteArray();
}

class TiffRead : public testing::TestWithParam<TiffLayout> {};

TEST_P(TiffRead, DecodesEveryPixel)
{
    const TiffLayout& s = GetParam();
    const QByteArray file = makeTiff(s);
    ASSERT_FALSE(file.isEmpty());
    const DecodeResult r = decode(file);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    ASSERT_EQ(r.image.size(), QSize(s.width, s.height));
    EXPECT_EQ(r.fileBitsPerPixel, s.bps * s.spp);
    EXPECT_EQ(r.image.format(), s.alpha != Alpha::None ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QImage want(s.width, s.height, QImage::Format_ARGB32);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            want.setPixel(x, y, expected(s, x, y));
    if (s.tolerance < 0) {
        EXPECT_LT(meanError(r.image, want), 4.0);
        return;
    }
    const QImage got = normalised(r.image), exp = normalised(want);
    int bad = 0;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const QRgb p = got.pixel(x, y), q = exp.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > s.tolerance || std::abs(qGreen(p) - qGreen(q)) > s.tolerance
                || std::abs(qBlue(p) - qBlue(q)) > s.tolerance || qAlpha(p) != qAlpha(q))
                ++bad;
        }
    EXPECT_EQ(bad, 0);
}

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

INSTANTIATE_TEST_SUITE_P(Variants, TiffRead, testing::ValuesIn(kReadCases),
                         [](const testing::TestParamInfo<TiffLayout>& info) { return std::string(info.param.name); });

// ---- damage ----

TEST(TiffDamaged, FailsWithoutCrashing)
{
    QByteArray file;
    EncodeOptions options;
    options.tiffCompression = TiffCompression::Lzw;
    ASSERT_TRUE(tiffCodec().encode(noisy(64, 64), file, options).ok);
    QByteArray badIfd = file;
    badIfd[4] = badIfd[5] = badIfd[6] = char(0x7f);  // the first directory far past the end
    QByteArray garbage = file;
    for (int i = 8; i < garbage.size(); i += 5)
        garbage[i] = char(garbage[i] ^ 0xa5);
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
        TiffLayout s{"claims", PHOTOMETRIC_MINISWHITE, 1, 1};
        s.width = s.height = side;
        s.rowsWritten = 1;
        const QByteArray file = makeTiff(s);
        ASSERT_FALSE(file.isEmpty());
        const DecodeResult r = decode(file);
        EXPECT_FALSE(r.ok) << side;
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
    const int dataEnd = int(std::uint8_t(file[4]) | std::uint8_t(file[5]) << 8 | std::uint8_t(file[6]) << 16);
    ASSERT_LT(dataEnd, file.size());
    for (int i = dataEnd / 2; i < dataEnd; ++i)
        damaged[i] = char(0xff);
    const DecodeResult r = decode(damaged);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
    ASSERT_EQ(r.image.size(), picture.size());
    EXPECT_EQ(differingPixels(r.image.copy(0, 0, 64, 16), picture.copy(0, 0, 64, 16)), 0);
    EXPECT_EQ(qAlpha(r.image.pixel(10, 250)), 0);
}

// ---- writing ----

struct Tags {
    std::uint16_t compression = 0, predictor = 0, photometric = 0, bps = 0, spp = 0;
};

Tags tagsOf(const QByteArray& file)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("written.tif"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(file) != file.size())
        return {};
    f.close();
    Tags t;
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "r");
    if (!tif)
        return t;
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &t.compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &t.predictor);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &t.bps);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &t.spp);
    TIFFClose(tif);
    return t;
}

TEST(TiffWrite, RoundTripsWithTheAskedCompression)
{
    const struct {
        TiffCompression compression;
        std::uint16_t code;
    } compressions[] = {{TiffCompression::None, COMPRESSION_NONE},
                        {TiffCompression::Lzw, 5},
                        {TiffCompression::PackBits, COMPRESSION_PACKBITS},
                        {TiffCompression::Deflate, COMPRESSION_ADOBE_DEFLATE}};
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
            EXPECT_EQ(t.bps, d.bits == 24 ? 8 : d.bits) << c.code;
            EXPECT_EQ(t.spp, d.bits == 24 ? 3 : 1) << c.code;
            if (c.code == 5 || c.code == COMPRESSION_ADOBE_DEFLATE) {
                EXPECT_EQ(t.predictor, d.bits == 24 ? PREDICTOR_HORIZONTAL : PREDICTOR_NONE) << c.code << "/" << d.bits;
            }
            const DecodeResult r = decode(file);
            ASSERT_TRUE(r.ok) << c.code << "/" << d.bits;
            EXPECT_EQ(differingPixels(r.image, d.picture), 0) << c.code << "/" << d.bits;
            const QString seen = sizeSeenByImageMagick(file, QStringLiteral("tif"));
            if (seen != QStringLiteral("skip")) {
                EXPECT_EQ(seen, QStringLiteral("45x31")) << c.code << "/" << d.bits;
            }
        }
}

TEST(TiffWrite, TransparencyIsFlattenedOverWhite)
{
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

} // namespace
