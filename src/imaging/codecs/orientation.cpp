// The EXIF orientation reader and the turn that makes a stored picture upright.
//
// Reads: the first image directory (IFD0) of an EXIF block in either byte order, and in it only
// the orientation tag 0x0112 as a SHORT (or, as a few writers store it, a LONG). Every offset is
// checked against the block; anything that does not fit gives orientation 1, never a failure,
// since a damaged EXIF block must not cost the user the picture.
#include "imaging/codecs/orientation.h"

#include <algorithm>

namespace imaging::codecs {
namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShort = 3;
constexpr std::uint16_t kLong = 4;

// The TIFF structure inside the block, in its own byte order; reads past the end give 0.
class TiffBytes {
public:
    TiffBytes(std::span<const std::uint8_t> data, bool bigEndian) : data_(data), big_(bigEndian) {}

    bool has(std::uint64_t offset, std::uint64_t count) const
    {
        return offset <= data_.size() && count <= data_.size() - offset;
    }
    std::uint16_t u16(std::uint64_t at) const
    {
        if (!has(at, 2))
            return 0;
        const unsigned a = data_[at], b = data_[at + 1];
        return std::uint16_t(big_ ? (a << 8) | b : (b << 8) | a);
    }
    std::uint32_t u32(std::uint64_t at) const
    {
        if (!has(at, 4))
            return 0;
        const std::uint32_t hi = u16(at), lo = u16(at + 2);
        return big_ ? (hi << 16) | lo : (lo << 16) | hi;
    }

private:
    std::span<const std::uint8_t> data_;
    bool big_;
};

} // namespace

int exifOrientation(std::span<const std::uint8_t> app1)
{
    static constexpr std::uint8_t kSignature[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (app1.size() < 6 + 8 || !std::equal(kSignature, kSignature + 6, app1.begin()))
        return 1;
    const std::span<const std::uint8_t> tiff = app1.subspan(6);
    bool big;
    if (tiff[0] == 'I' && tiff[1] == 'I')
        big = false;
    else if (tiff[0] == 'M' && tiff[1] == 'M')
        big = true;
    else
        return 1;
    const TiffBytes in(tiff, big);
    if (in.u16(2) != 42)
        return 1;
    const std::uint64_t ifd = in.u32(4);
    if (!in.has(ifd, 2))
        return 1;
    const std::uint64_t entries = in.u16(ifd);
    for (std::uint64_t i = 0; i < entries; ++i) {
        const std::uint64_t entry = ifd + 2 + 12 * i;
        if (!in.has(entry, 12))
            return 1;
        if (in.u16(entry) != kOrientationTag)
            continue;
        const std::uint16_t type = in.u16(entry + 2);
        if (in.u32(entry + 4) < 1)
            return 1;
        // A value of one SHORT or LONG sits in the entry itself, at the start of its last field.
        if (type == kShort)
            return validOrientation(in.u16(entry + 8));
        if (type == kLong)
            return validOrientation(long(in.u32(entry + 8)));
        return 1;
    }
    return 1;
}

QImage orientUpright(const QImage& stored, int orientation)
{
    if (stored.isNull() || orientation < 2 || orientation > 8)
        return stored;
    const QImage src = stored.depth() == 32 ? stored
                                            : stored.convertToFormat(stored.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                                               : QImage::Format_RGB32);
    const int sw = src.width(), sh = src.height();
    const bool sideways = swapsSides(orientation);
    const int w = sideways ? sh : sw, h = sideways ? sw : sh;  // the upright picture's sides
    QImage out(w, h, src.format());
    if (out.isNull())
        return out;
    // Upright pixel (x, y) shows stored pixel (sx, sy); along a row of the upright picture the
    // stored pixel moves by a fixed step, one column or one row.
    const auto* base = reinterpret_cast<const quint32*>(src.constBits());
    const qsizetype stride = src.bytesPerLine() / 4;
    auto storedAt = [&](int x, int y) -> const quint32* {
        int sx = x, sy = y;
        switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y; sy = x; break;
        case 6: sx = y; sy = w - 1 - x; break;
        case 7: sx = h - 1 - y; sy = w - 1 - x; break;
        case 8: sx = h - 1 - y; sy = x; break;
        }
        return base + qsizetype(sy) * stride + sx;
    };
    static constexpr qsizetype kColumn[9] = {0, 1, -1, -1, 1, 0, 0, 0, 0};
    static constexpr qsizetype kRow[9] = {0, 0, 0, 0, 0, 1, -1, -1, 1};
    const qsizetype step = kColumn[orientation] + kRow[orientation] * stride;
    // Blocks, so that a turn reads its stored columns from the cache rather than from memory.
    constexpr int kBlock = 64;
    for (int by = 0; by < h; by += kBlock)
        for (int bx = 0; bx < w; bx += kBlock) {
            const int xEnd = std::min(bx + kBlock, w);
            for (int y = by; y < std::min(by + kBlock, h); ++y) {
                auto* to = reinterpret_cast<quint32*>(out.scanLine(y));
                const quint32* from = storedAt(bx, y);
                for (int x = bx; x < xEnd; ++x, from += step)
                    to[x] = *from;
            }
        }
    return out;
}

} // namespace imaging::codecs
