// The EXIF orientation reader and the turn that makes a stored picture upright.
//
// Reads: the first image directory (IFD0) of an EXIF block in either byte order, and in it only
// the orientation tag 0x0112 as a SHORT (or, as a few writers store it, a LONG). Every offset is
// checked against the block; anything that does not fit gives orientation 1, never a failure,
// since a damaged EXIF block must not cost the user the picture.
#include "imaging/codecs/orientation.h"

#include <QTransform>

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
    if (stored.isNull())
        return stored;
    // Qt turns by quarter turns and mirrors without resampling: each pixel lands whole.
    auto turned = [&](int degrees) { return stored.transformed(QTransform().rotate(degrees)); };
    switch (orientation) {
    case 2: return stored.mirrored(true, false);
    case 3: return stored.mirrored(true, true);
    case 4: return stored.mirrored(false, true);
    case 5: return turned(90).mirrored(true, false);
    case 6: return turned(90);
    case 7: return turned(90).mirrored(false, true);
    case 8: return turned(270);
    default: return stored;
    }
}

} // namespace imaging::codecs
