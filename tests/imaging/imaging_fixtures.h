// Picture files for the imaging tests, made byte by byte or with our own encoders.
#pragma once

#include "imaging/codecs/codec.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace imaging_fixtures {

inline void put16(QByteArray& b, unsigned v)
{
    b.append(char(v & 0xff));
    b.append(char((v >> 8) & 0xff));
}

inline void put32(QByteArray& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xff));
}

// A small picture with a different colour in every pixel of its first row and a few colours
// overall, so that 8-bit formats keep it exactly.
inline QImage pattern(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 37) % 256, (y * 53) % 256, ((x + y) * 20) % 256));
    return image;
}

// The file bytes of an image in a raster format, by our own encoder at 24 bits (8 for GIF).
inline QByteArray encoded(imaging::codecs::Format format, const QImage& image)
{
    imaging::codecs::EncodeOptions options;
    options.bitsPerPixel = format == imaging::codecs::Format::Gif ? 8 : 24;
    options.dither = false;
    options.jpegQuality = 95;
    QByteArray out;
    const auto result = imaging::codecs::codecFor(format).encode(image, out, options);
    if (!result.ok)
        throw std::runtime_error("fixture encode failed: " + result.error.toStdString());
    return out;
}

// COLORREF is 0x00BBGGRR.
inline std::uint32_t colorRef(QRgb c)
{
    return std::uint32_t(qRed(c)) | (std::uint32_t(qGreen(c)) << 8) | (std::uint32_t(qBlue(c)) << 16);
}

// One metafile record: its size in words, its function and its parameter words.
inline void wmfRecord(QByteArray& records, unsigned function, const std::vector<unsigned>& words)
{
    put32(records, std::uint32_t(3 + words.size()));
    put16(records, function);
    for (unsigned w : words)
        put16(records, w);
}

// A placeable metafile whose bounding box is (0, 0, right, bottom) in units of inch per inch,
// with the given records and an end record after them.
inline QByteArray wmfWithRecords(int right, int bottom, int inch, QByteArray records, bool goodChecksum = true)
{
    wmfRecord(records, 0x0000, {});  // EOF

    QByteArray header;
    put16(header, 1);       // in memory
    put16(header, 9);       // header size in words
    put16(header, 0x0300);  // version
    put32(header, std::uint32_t((18 + records.size()) / 2));
    put16(header, 2);       // objects
    put32(header, 8);       // largest record in words
    put16(header, 0);

    QByteArray placeable;
    put32(placeable, 0x9AC6CDD7u);
    put16(placeable, 0);  // handle
    put16(placeable, 0);
    put16(placeable, 0);
    put16(placeable, unsigned(right));
    put16(placeable, unsigned(bottom));
    put16(placeable, unsigned(inch));
    put32(placeable, 0);
    unsigned checksum = 0;
    for (int i = 0; i < 20; i += 2)
        checksum ^= unsigned(std::uint8_t(placeable[i])) | (unsigned(std::uint8_t(placeable[i + 1])) << 8);
    put16(placeable, goodChecksum ? checksum : checksum ^ 0x1234);
    return placeable + header + records;
}

// A placeable metafile filled by one rectangle of the colour over the right half of the box
// (no outline).
inline QByteArray wmfFile(int right, int bottom, int inch, QRgb fill = qRgb(255, 0, 0), bool goodChecksum = true)
{
    QByteArray records;
    const std::uint32_t ref = colorRef(fill);
    wmfRecord(records, 0x020B, {0, 0});                                          // SETWINDOWORG y, x
    wmfRecord(records, 0x020C, {unsigned(bottom), unsigned(right)});            // SETWINDOWEXT y, x
    wmfRecord(records, 0x02FC, {0, ref & 0xffff, ref >> 16, 0});                 // CREATEBRUSHINDIRECT solid
    wmfRecord(records, 0x02FA, {5, 0, 0, 0, 0});                                 // CREATEPENINDIRECT PS_NULL
    wmfRecord(records, 0x012D, {0});                                             // SELECTOBJECT brush
    wmfRecord(records, 0x012D, {1});                                             // SELECTOBJECT pen
    wmfRecord(records, 0x041B, {unsigned(bottom), unsigned(right), 0, unsigned(right / 2)});  // RECTANGLE b, r, t, l
    return wmfWithRecords(right, bottom, inch, records, goodChecksum);
}

// A small metafile that asks for far more drawing than its size allows: polylines of 60,000
// points zig-zagging over the box with a wide pen.
inline QByteArray wmfOverBudget()
{
    QByteArray records;
    wmfRecord(records, 0x02FA, {0, 100, 0, 0, 0});  // CREATEPENINDIRECT solid, 100 wide
    wmfRecord(records, 0x012D, {0});                // SELECTOBJECT
    std::vector<unsigned> points = {60000};
    for (unsigned i = 0; i < 60000; ++i)
        points.insert(points.end(), {i % 1000, i % 2 ? 1000u : 0u});
    wmfRecord(records, 0x0325, points);             // POLYLINE
    return wmfWithRecords(1000, 1000, 1440, records);
}

// An .ico file with one 32-bit entry of the image's size (at most 255 each way).
inline QByteArray icoFile(const QImage& source)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width();
    const int h = image.height();
    const int maskStride = ((w + 31) / 32) * 4;

    QByteArray dib;
    put32(dib, 40);
    put32(dib, std::uint32_t(w));
    put32(dib, std::uint32_t(2 * h));  // colour rows and mask rows
    put16(dib, 1);
    put16(dib, 32);
    for (int i = 0; i < 6; ++i)
        put32(dib, 0);
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x) {
            const QRgb c = image.pixel(x, y);
            dib.append(char(qBlue(c)));
            dib.append(char(qGreen(c)));
            dib.append(char(qRed(c)));
            dib.append(char(qAlpha(c)));
        }
    for (int y = h - 1; y >= 0; --y) {
        QByteArray row(maskStride, '\0');
        for (int x = 0; x < w; ++x)
            if (qAlpha(image.pixel(x, y)) == 0)
                row[x / 8] = char(std::uint8_t(row[x / 8]) | (0x80 >> (x % 8)));
        dib += row;
    }

    QByteArray ico;
    put16(ico, 0);
    put16(ico, 1);  // icon
    put16(ico, 1);  // one entry
    ico.append(char(w));
    ico.append(char(h));
    ico.append(char(0));  // colour count
    ico.append(char(0));
    put16(ico, 1);        // planes
    put16(ico, 32);       // bits per pixel
    put32(ico, std::uint32_t(dib.size()));
    put32(ico, 22);
    return ico + dib;
}

// An icon picture: opaque colours with a transparent top-left pixel.
inline QImage iconPicture(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            image.setPixel(x, y, qRgba(0, (x * 15) % 256, (y * 15) % 256, 255));
    image.setPixel(0, 0, qRgba(0, 0, 0, 0));
    return image;
}

// Compares pixels without regard to the formats the two images are stored in.
// Compares as a bitmap shows them: transparent areas count as white.
inline QImage onWhite(const QImage& image)
{
    QImage out(image.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.drawImage(0, 0, image);
    return out;
}

inline bool samePixels(const QImage& a, const QImage& b)
{
    return a.size() == b.size() && onWhite(a) == onWhite(b);
}

} // namespace imaging_fixtures
