// The PNG reader's one-go inflate against libpng's own reading of the same files: files written
// by libpng with each filter forced, and files put together here for what must be declined.
#include "imaging/codecs/png.h"
#include "imaging/codecs/png_inflate.h"
#include "imaging/codecs/registry.h"
#include "test_images.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <random>
#include <vector>

#include <png.h>
#include <zlib.h>

using namespace imaging::codecs;
using namespace codec_fixtures;

namespace {

int channelsOf(int colorType)
{
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    default: return 4;
    }
}

// Rows of samples that every filter has work on: ramps, repeats and noise, with alpha values
// from 0 to 255.
std::vector<std::vector<png_byte>> sampleRows(int width, int height, int channels, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::vector<png_byte>> rows(std::size_t(height), std::vector<png_byte>(std::size_t(width * channels)));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                const unsigned v = (y % 2 == 0 || x % 5 == 0) ? random() : unsigned(x * 9 + y * 4 + c * 70 + (x * y) % 7 * 30);
                rows[std::size_t(y)][std::size_t(x * channels + c)] = png_byte(v);
            }
    return rows;
}

struct Appender {
    QByteArray* out;
};

void appendBytes(png_structp png, png_bytep data, size_t n)
{
    static_cast<Appender*>(png_get_io_ptr(png))->out->append(reinterpret_cast<const char*>(data), qsizetype(n));
}

bool writeWithFilter(png_structp png, png_infop info, int width, int height, int colorType, int filters,
                     std::size_t chunkBytes, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    png_set_compression_buffer_size(png, chunkBytes);  // the size of each image data chunk
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

// A file written by libpng with only the given filters allowed.
QByteArray libpngFile(int width, int height, int colorType, int filters, std::size_t chunkBytes = 8192)
{
    auto data = sampleRows(width, height, channelsOf(colorType), unsigned(width * 31 + colorType));
    std::vector<png_bytep> rows;
    for (auto& row : data)
        rows.push_back(row.data());
    QByteArray out;
    Appender appender{&out};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &appender, appendBytes, nullptr);
    const bool ok = writeWithFilter(png, info, width, height, colorType, filters, chunkBytes, rows.data());
    png_destroy_write_struct(&png, &info);
    return ok ? out : QByteArray();
}

// The picture as libpng reads it (the reader with texts never takes the quick way).
DecodeResult throughLibpng(const QByteArray& file)
{
    std::vector<PngText> texts;
    return decodePngWithText(bytesOf(file), {}, texts);
}

// The quick way alone, into a picture of the file's size.
bool inflated(const QByteArray& file, int width, int height, int channels, QImage& image)
{
    image = QImage(width, height, QImage::Format_ARGB32);
    return inflatePlainPng(bytesOf(file), channels, image, {});
}

struct FilterCase {
    const char* name;
    int filters;
};

const FilterCase kFilters[] = {
    {"none", PNG_FILTER_NONE}, {"sub", PNG_FILTER_SUB},     {"up", PNG_FILTER_UP},
    {"average", PNG_FILTER_AVG}, {"paeth", PNG_FILTER_PAETH}, {"all", PNG_ALL_FILTERS},
};

TEST(PngInflate, GivesLibpngsPixelsForEveryFilterTypeAndWidth)
{
    for (int colorType : {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA})
        for (const FilterCase& f : kFilters)
            for (int width : {1, 2, 5, 33, 64}) {
                const int height = 16;
                const std::string what = f.name + std::string(" type ") + std::to_string(colorType) + " width "
                                       + std::to_string(width);
                const QByteArray file = libpngFile(width, height, colorType, f.filters);
                ASSERT_FALSE(file.isEmpty()) << what;
                const DecodeResult want = throughLibpng(file);
                ASSERT_TRUE(want.ok) << what;
                QImage got;
                ASSERT_TRUE(inflated(file, width, height, channelsOf(colorType), got)) << what;
                EXPECT_EQ(pixelsOf(got), pixelsOf(want.image)) << what;
                // And through the codec, which takes the quick way for these files.
                const DecodeResult codec = pngCodec().decode(bytesOf(file), {});
                ASSERT_TRUE(codec.ok) << what;
                EXPECT_EQ(codec.image.format(), want.image.format()) << what;
                EXPECT_EQ(pixelsOf(codec.image), pixelsOf(want.image)) << what;
            }
}

TEST(PngInflate, JoinsImageDataInManyChunks)
{
    const QByteArray file = libpngFile(301, 40, PNG_COLOR_TYPE_RGB, PNG_ALL_FILTERS, 100);
    ASSERT_GT(file.count("IDAT"), 50);
    QImage got;
    ASSERT_TRUE(inflated(file, 301, 40, 3, got));
    EXPECT_EQ(pixelsOf(got), pixelsOf(throughLibpng(file).image));
}

// ---- files put together here ----

void appendBe32(QByteArray& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char(v >> shift));
}

void appendChunk(QByteArray& out, const char* type, const QByteArray& body)
{
    appendBe32(out, std::uint32_t(body.size()));
    QByteArray typed = QByteArray(type, 4) + body;
    out.append(typed);
    appendBe32(out, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))));
}

// An 8-bit RGB file of the given filtered rows (filter byte first in each), compressed here,
// with the stream split into `parts` image data chunks and `after` appended to the stream.
QByteArray assembled(int width, int height, const QByteArray& rows, int parts = 1, const QByteArray& after = {})
{
    QByteArray file("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendBe32(header, std::uint32_t(width));
    appendBe32(header, std::uint32_t(height));
    header.append("\x08\x02\x00\x00\x00", 5);
    appendChunk(file, "IHDR", header);
    uLongf size = compressBound(uLong(rows.size()));
    QByteArray stream(qsizetype(size), 0);
    compress(reinterpret_cast<Bytef*>(stream.data()), &size, reinterpret_cast<const Bytef*>(rows.constData()),
             uLong(rows.size()));
    stream.resize(qsizetype(size));
    stream += after;
    const qsizetype piece = (stream.size() + parts - 1) / parts;
    for (qsizetype at = 0; at < stream.size(); at += piece)
        appendChunk(file, "IDAT", stream.mid(at, piece));
    appendChunk(file, "IEND", {});
    return file;
}

// Rows of 8-bit RGB, each with the given filter byte, samples from noise.
QByteArray filteredRows(int width, int height, char filter)
{
    QByteArray rows;
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y) {
        rows.append(filter);
        for (int i = 0; i < width * 3; ++i)
            rows.append(char(random()));
    }
    return rows;
}

TEST(PngInflate, DeclinesWhatLibpngMustJudge)
{
    const int w = 17, h = 6;
    const QByteArray rows = filteredRows(w, h, 4);
    ASSERT_TRUE(throughLibpng(assembled(w, h, rows, 3)).ok);
    QImage scratch;
    ASSERT_TRUE(inflated(assembled(w, h, rows, 3), w, h, 3, scratch));

    QByteArray badChecksum = assembled(w, h, rows, 3);
    const qsizetype lastData = badChecksum.lastIndexOf("IDAT") + 6;
    badChecksum[lastData] = char(badChecksum[lastData] ^ 1);
    QByteArray badFilter = rows;
    badFilter[(3 * w + 1) * 2] = 5;
    QByteArray cutShort = assembled(w, h, rows);
    cutShort.chop(20);  // inside the image data: the chunk no longer fits the file
    const struct {
        const char* name;
        QByteArray file;
    } cases[] = {
        {"a wrong checksum", badChecksum},
        {"an unknown filter", assembled(w, h, badFilter)},
        {"too few rows", assembled(w, h, rows.left(rows.size() - 3 * w))},
        {"too many rows", assembled(w, h, rows + filteredRows(w, 1, 0))},
        {"bytes after the stream", assembled(w, h, rows, 2, QByteArray("junk", 4))},
        {"a file cut short", cutShort},
    };
    for (const auto& c : cases) {
        QImage got;
        EXPECT_FALSE(inflated(c.file, w, h, 3, got)) << c.name;
        // The codec reads these through libpng, with libpng's verdict and pixels. (The reader
        // with texts refuses a file whose chunks overrun it before reading any pixel.)
        const DecodeResult codec = pngCodec().decode(bytesOf(c.file), {});
        const DecodeResult want = throughLibpng(c.file);
        EXPECT_EQ(codec.ok, want.ok) << c.name;
        if (!want.image.isNull()) {
            EXPECT_EQ(pixelsOf(codec.image), pixelsOf(want.image)) << c.name;
        }
    }
}

} // namespace
