// Feeds arbitrary bytes, as a device-independent bitmap from its header on, to the three
// readers that decode one: a bitmap file (with a file header before it), an icon entry (the
// height doubled, an AND mask that hides nothing) and a metafile stretch-DIB record drawing it
// one to one. Where the bitmap file decodes, the other two must show the same colours.
#include "imaging/codecs/dib.h"
#include "imaging/codecs/ico.h"
#include "imaging/codecs/registry.h"
#include "imaging/codecs/wmf.h"

#include <QByteArray>
#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>

namespace {

using namespace imaging::codecs;

constexpr int kMaxSide = 64;  // keeps each run fast; bounds are what is looked at

void put16(QByteArray& b, unsigned v)
{
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}

void put32(QByteArray& b, std::uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

std::span<const std::uint8_t> bytesOf(const QByteArray& b)
{
    return {reinterpret_cast<const std::uint8_t*>(b.constData()), std::size_t(b.size())};
}

// The colours of a picture, transparency left out.
bool sameColours(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF))
                return false;
    return true;
}

QImage playedOneToOne(const QByteArray& dib, int width, int height)
{
    QByteArray records;
    const std::uint32_t words = std::uint32_t(3 + 11 + (dib.size() + 1) / 2);
    put32(records, words);
    put16(records, 0x0F43);  // StretchDIB
    for (unsigned v : {0x0020u, 0x00CCu, 0u, unsigned(height), unsigned(width), 0u, 0u, unsigned(height),
                       unsigned(width), 0u, 0u})
        put16(records, v);
    records += dib;
    if (dib.size() % 2)
        records.append('\0');
    put32(records, 3);
    put16(records, 0);

    QByteArray file;
    const unsigned head[10] = {0xCDD7, 0x9AC6, 0, 0, 0, unsigned(width), unsigned(height), 96, 0, 0};
    unsigned sum = 0;
    for (unsigned v : head) {
        put16(file, v);
        sum ^= v;
    }
    put16(file, sum);
    const std::uint32_t total = std::uint32_t(9 + records.size() / 2);
    for (unsigned v : {1u, 9u, 0x0300u, total & 0xFFFF, total >> 16, 1u, words & 0xFFFF, words >> 16, 0u})
        put16(file, v);
    file += records;

    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    playWmf(bytesOf(file), painter, QRectF(0, 0, width, height));
    return image;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray dib(reinterpret_cast<const char*>(data), qsizetype(size));
    const ByteReader in(bytesOf(dib));
    Dib info;
    // Where the bits stand when they follow the colour table, as in icons and metafiles.
    if (readDibHeader(in, DibAlpha::MaskOnly, std::int64_t(kMaxSide) * kMaxSide, info)
        || readDibColorTable(in, info) || info.width > kMaxSide || info.height > kMaxSide)
        return 0;
    const int width = int(info.width), height = int(info.height);

    QByteArray file("BM");
    put32(file, std::uint32_t(14 + size));
    put32(file, 0);
    put32(file, std::uint32_t(14 + info.bitsOffset));
    file += dib;
    DecodeOptions options;
    options.maxPixels = std::int64_t(kMaxSide) * kMaxSide;
    const DecodeResult bmp = bmpCodec().decode(bytesOf(file), options);

    const QImage played = playedOneToOne(dib, width, height);
    if (bmp.ok && !sameColours(bmp.image, played))
        __builtin_trap();

    if (info.runLength() || info.topDown || info.headerSize < 12)
        return 0;
    // The mask follows the colour rows, whatever the input holds after them.
    QByteArray entry = dib.left(qsizetype(info.bitsOffset + info.stride() * std::uint64_t(height)));
    const int heightAt = info.core ? 6 : 8;
    const std::uint32_t doubled = std::uint32_t(2 * height);
    for (int i = 0; i < (info.core ? 2 : 4); ++i)
        entry[heightAt + i] = char((doubled >> (8 * i)) & 0xFF);
    entry += QByteArray(qsizetype((width + 31) / 32 * 4 * height), '\0');
    QByteArray icon;
    for (unsigned v : {0u, 1u, 1u})
        put16(icon, v);
    icon.append(char(width));
    icon.append(char(height));
    icon.append('\0');
    icon.append('\0');
    put16(icon, 1);
    put16(icon, unsigned(info.bits));
    put32(icon, std::uint32_t(entry.size()));
    put32(icon, 22);
    icon += entry;
    const IconResult read = readIcon(bytesOf(icon), width);
    if (bmp.ok && read.ok && !sameColours(bmp.image, read.image))
        __builtin_trap();
    return 0;
}
