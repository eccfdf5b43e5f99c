// The TIFF reader's own LZW strip decoding against files written by libtiff: every pixel back
// as written, for pictures that fill the code table many times over, long runs and short
// strips; and damaged strips declined, for libtiff to judge.
#include "imaging/codecs/registry.h"
#include "imaging/codecs/tiff_lzw.h"
#include "test_images.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <vector>

#include <tiffio.h>

using namespace imaging::codecs;
using namespace codec_fixtures;

namespace {

// Builds LZW files with libtiff and hands the strip reader their bytes together with the strip
// offsets and lengths that libtiff reports, so the reader is tried apart from directory parsing.
// The first test compares its pixels, and those of the full codec, with the source picture. The
// second copies one good file and its layout, changes either the bytes or the layout, and expects
// a refusal. Files pass through a temporary directory that lasts as long as the writing helper.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Written {
    QByteArray bytes;
    LzwStrips layout;
};

// The picture as 8-bit RGB in LZW strips of rowsPerStrip rows, written by libtiff, and where
// its strips lie as libtiff reads them back.
Written writeLzw(const QImage& picture, std::uint32_t rowsPerStrip, bool predictor)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("strips.tif");
    Written out;
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "w");
    if (!tif)
        return out;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(picture.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(picture.height()));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, std::uint16_t(8));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(3));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The compression goes first because libtiff knows the predictor tag only once the LZW codec
    // has been chosen.
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_PREDICTOR, predictor ? PREDICTOR_HORIZONTAL : PREDICTOR_NONE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    std::vector<std::uint8_t> row(std::size_t(picture.width()) * 3);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            row[std::size_t(3 * x)] = std::uint8_t(qRed(p));
            row[std::size_t(3 * x + 1)] = std::uint8_t(qGreen(p));
            row[std::size_t(3 * x + 2)] = std::uint8_t(qBlue(p));
        }
        // With the horizontal predictor libtiff may difference the row in place, so the buffer is
        // filled afresh for each y.
        TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0);
    }
    TIFFClose(tif);
    // Closing writes the last strip and the directory, so the bytes are read after it, and before
    // dir deletes the file on return.
    out.bytes = readAll(path);
    tif = TIFFOpen(path.toLocal8Bit().constData(), "r");
    if (!tif)
        return {};
    out.layout.rowsPerStrip = rowsPerStrip;
    out.layout.predictor = predictor;
    // Strips are listed from the top down. 90 rows at 7 per strip give 13 strips, the last of 6
    // rows; at 1000 per strip they give one.
    for (std::uint32_t i = 0; i < TIFFNumberOfStrips(tif); ++i)
        out.layout.strips.emplace_back(TIFFGetStrileOffset(tif, i), TIFFGetStrileByteCount(tif, i));
    TIFFClose(tif);
    return out;
}

bool quickRead(const Written& file, QSize size, QImage& image)
{
    image = QImage(size, QImage::Format_RGB32);
    return readLzwRgbStrips(bytesOf(file.bytes), file.layout, image);
}

TEST(TiffLzw, GivesBackEveryPixelAsWritten)
{
    const struct {
        const char* name;
        QImage picture;
    } pictures[] = {
        {"noise, the table cleared many times", noisy(301, 90)},
        {"few colours, long strings", fewColours(64, 40, 3)},
        {"two colours, the longest strings", fewColours(257, 33, 2)},
        {"ramps", painted(37, 21)},
        {"one pixel", noisy(1, 1)},
        {"one column", noisy(1, 50)},
    };
    for (const auto& p : pictures)
        for (std::uint32_t rowsPerStrip : {1u, 7u, 1000u})
            for (bool predictor : {false, true}) {
                const std::string what = p.name + std::string(", rows per strip ") + std::to_string(rowsPerStrip)
                                       + (predictor ? ", predictor" : "");
                const Written file = writeLzw(p.picture, rowsPerStrip, predictor);
                ASSERT_FALSE(file.bytes.isEmpty()) << what;
                QImage got;
                ASSERT_TRUE(quickRead(file, p.picture.size(), got)) << what;
                EXPECT_EQ(pixelsOf(got), pixelsOf(p.picture)) << what;
                // The same bytes go through the codec without the layout, so it has to find the
                // strips by itself.
                const DecodeResult codec = tiffCodec().decode(bytesOf(file.bytes), {});
                ASSERT_TRUE(codec.ok) << what;
                EXPECT_EQ(codec.image.format(), QImage::Format_RGB32) << what;
                EXPECT_EQ(pixelsOf(codec.image), pixelsOf(p.picture)) << what;
            }
}

TEST(TiffLzw, DeclinesDamagedStrips)
{
    const QImage picture = noisy(64, 40);
    const Written good = writeLzw(picture, 10, true);
    ASSERT_EQ(good.layout.strips.size(), 4u);
    QImage scratch;
    // The untouched file must be accepted first, or the refusals below would prove nothing about
    // the damage.
    ASSERT_TRUE(quickRead(good, picture.size(), scratch));
    // At 10 rows per strip, strip 2 holds rows 20 to 29, which leaves two whole strips above the
    // damage.
    const auto [offset, count] = good.layout.strips[2];

    Written codesBeyondTable = good;
    // Bytes of 0xff read as codes of all ones at any width: 511 in nine bits, 4095 in twelve.
    for (std::uint64_t i = offset + count / 2; i < offset + count; ++i)
        codesBeyondTable.bytes[qsizetype(i)] = char(0xff);
    Written cutShort = good;
    // Only the layout changes here; the file's bytes stay whole.
    cutShort.layout.strips[2].second = count / 2;
    Written oldStyle = good;
    // A stream opens with the clear code, 256 in nine bits. Packed high bit first it begins with
    // 0x80; packed low bit first, as in the old style, it begins with the bytes 0 and 1.
    oldStyle.bytes[qsizetype(offset)] = 0;
    oldStyle.bytes[qsizetype(offset + 1)] = 1;
    Written outside = good;
    // The strip keeps its length but now starts 10 bytes before the end of the file, so it runs
    // past it.
    outside.layout.strips[3].first = std::uint64_t(good.bytes.size()) - 10;
    Written tooFewStrips = good;
    // Three strips of 10 rows cover 30 of the 40 rows.
    tooFewStrips.layout.strips.pop_back();
    const struct {
        const char* name;
        const Written& file;
    } cases[] = {
        {"codes beyond the table", codesBeyondTable},
        {"a strip cut short", cutShort},
        {"an old-style stream", oldStyle},
        {"a strip past the end of the file", outside},
        {"a strip missing", tooFewStrips},
    };
    for (const auto& c : cases) {
        QImage got;
        EXPECT_FALSE(quickRead(c.file, picture.size(), got)) << c.name;
    }
    // What the codec makes of a damaged strip is libtiff's verdict: the strips before it kept.
    const DecodeResult r = tiffCodec().decode(bytesOf(codesBeyondTable.bytes), {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(differingPixels(r.image.copy(0, 0, 64, 20), picture.copy(0, 0, 64, 20)), 0);
}

} // namespace
