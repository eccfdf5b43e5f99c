// 8-bit RGB TIFF files in strips, which the reader decodes straight into the picture's rows:
// every pixel back as libtiff wrote it, whatever the strip height, width and compression, and
// a damaged strip read as before, the strips above it kept.
#include "imaging/codecs/registry.h"
#include "test_images.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <vector>

#include <tiffio.h>

using namespace imaging::codecs;
using namespace codec_fixtures;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The picture as 8-bit RGB in strips of rowsPerStrip rows, written by libtiff.
QByteArray writeStrips(const QImage& picture, std::uint32_t rowsPerStrip, std::uint16_t compression, bool predictor)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("strips.tif");
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "w");
    if (!tif)
        return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(picture.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(picture.height()));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, std::uint16_t(8));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(3));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    if (predictor)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    std::vector<std::uint8_t> row(std::size_t(picture.width()) * 3);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            row[std::size_t(3 * x)] = std::uint8_t(qRed(p));
            row[std::size_t(3 * x + 1)] = std::uint8_t(qGreen(p));
            row[std::size_t(3 * x + 2)] = std::uint8_t(qBlue(p));
        }
        TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0);
    }
    TIFFClose(tif);
    return readAll(path);
}

TEST(TiffStrips, GiveBackEveryPixelAsWritten)
{
    const struct {
        const char* name;
        QImage picture;
    } pictures[] = {
        {"noise", noisy(301, 90)},
        {"few colours", fewColours(64, 40, 3)},
        {"one pixel", noisy(1, 1)},
        {"one column", noisy(1, 50)},
    };
    const struct {
        const char* name;
        std::uint16_t compression;
        bool predictor;
    } compressions[] = {
        {"none", COMPRESSION_NONE, false},
        {"LZW", COMPRESSION_LZW, false},
        {"LZW with predictor", COMPRESSION_LZW, true},
        {"PackBits", COMPRESSION_PACKBITS, false},
        {"Deflate with predictor", COMPRESSION_ADOBE_DEFLATE, true},
    };
    for (const auto& p : pictures)
        for (const auto& c : compressions)
            for (std::uint32_t rowsPerStrip : {1u, 7u, 1000u}) {
                const std::string what =
                    p.name + std::string(", ") + c.name + ", rows per strip " + std::to_string(rowsPerStrip);
                const QByteArray file = writeStrips(p.picture, rowsPerStrip, c.compression, c.predictor);
                ASSERT_FALSE(file.isEmpty()) << what;
                const DecodeResult r = tiffCodec().decode(bytesOf(file), {});
                ASSERT_TRUE(r.ok) << what << ": " << r.error.toStdString();
                EXPECT_EQ(r.image.format(), QImage::Format_RGB32) << what;
                EXPECT_EQ(pixelsOf(r.image), pixelsOf(p.picture)) << what;
            }
}

// A strip cut short by the end of the file, or holding codes beyond any LZW table, fails the
// read; the strips above it are kept and the rest is transparent.
TEST(TiffStrips, DamagedStripKeepsTheStripsAbove)
{
    const QImage picture = noisy(64, 40);
    const QByteArray file = writeStrips(picture, 10, COMPRESSION_LZW, true);
    // libtiff writes the strips' data first, from byte 8 on, in order, and the directory after.
    const int dataEnd = int(std::uint8_t(file[4]) | std::uint8_t(file[5]) << 8 | std::uint8_t(file[6]) << 16);
    ASSERT_LT(dataEnd, file.size());
    QByteArray damaged = file;
    for (int i = 8 + (dataEnd - 8) * 3 / 4; i < dataEnd; ++i)
        damaged[i] = char(0xff);
    const DecodeResult r = tiffCodec().decode(bytesOf(damaged), {});
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
    ASSERT_EQ(r.image.size(), picture.size());
    EXPECT_EQ(differingPixels(r.image.copy(0, 0, 64, 20), picture.copy(0, 0, 64, 20)), 0);
    EXPECT_EQ(qAlpha(r.image.pixel(10, 39)), 0);
}

} // namespace
