// Device-independent bitmaps: the header, bit-field masks, colour table and pixel rows that
// bitmap files, icon entries and metafile bitmap records share. Each caller keeps its own
// framing (file header, icon directory, metafile record) and hands the bytes from the bitmap
// header on to these functions.
//
// Reads:
//   - headers: the 12-byte core header (16-bit sizes, 3-byte colour entries), the OS/2 2.x
//     header (16 to 64 bytes, uncompressed or run-length only), the 40-byte info header and its
//     52, 56, 108 and 124-byte extensions;
//   - 1, 2, 4 and 8 bits with a colour table, 16, 24 and 32 bits; uncompressed, RLE8, RLE4,
//     bit fields and alpha bit fields (16 and 32 bits);
//   - bit-field masks where each header keeps them: they always stand 40 bytes after the start
//     of the header, so after a 40-byte header all of them follow it, after a 52-byte header
//     the alpha mask of alpha bit fields does, and 56 bytes and more hold all four;
//   - any contiguous mask, widened to 8 bits by repeating its bits (16-bit 5-5-5 and 5-6-5
//     pixels come out as the system draws them: 5 bits 11100 give 11100111);
//   - a colour index beyond the table draws black.
#pragma once

#include "imaging/codecs/bytes.h"
#include "imaging/codecs/codec.h"

#include <QImage>
#include <optional>
#include <vector>

namespace imaging::codecs {

constexpr std::uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiAlphaBitfields = 6;
// Colour space types of the 108 and 124-byte headers: 'sRGB', 'Win ' (the system's, sRGB),
// 'MBED' (a profile in the file), 'LINK' (a profile's file name, which we never follow).
constexpr std::uint32_t kLcsSrgb = 0x73524742, kLcsWindows = 0x57696E20, kLcsEmbedded = 0x4D424544,
                        kLcsLinked = 0x4C494E4B;

// What the fourth byte of a pixel means to the caller.
enum class DibAlpha {
    MaskOnly,    // bitmap files: only a bit-field alpha mask gives transparency
    FourthByte,  // icons: in an uncompressed 32-bit bitmap the fourth byte is alpha as well
    None,        // metafile blits: colours only
};

// One colour channel of a bit-field pixel.
struct DibChannel {
    std::uint32_t mask = 0;
    int shift = 0;
    int width = 0;  // bits in the field; 0 when the mask is empty

    // Fields narrower than 8 bits repeat their bit pattern; wider ones keep their top 8 bits.
    unsigned scale(std::uint32_t pixel) const;
};

struct Dib {
    std::uint32_t headerSize = 0;  // set once the header's size is known to be one we read
    bool core = false;             // the 12-byte header
    std::int64_t width = 0;        // as stored (may be zero or negative in a damaged header)
    std::int64_t height = 0;       // without its sign
    bool topDown = false;          // a negative height: rows stored from the top
    int bits = 0;
    std::uint32_t compression = kBiRgb;
    std::uint32_t colorsUsed = 0;
    DibChannel red, green, blue, alpha;
    std::uint64_t tableOffset = 0;  // the colour table, after the header and any masks behind it
    std::vector<QRgb> palette;      // the colours an index can name; others draw black
    std::uint64_t bitsOffset = 0;   // the pixel bits, from the start of the header
    // The colour space of a 108 or 124-byte header (its CSType: kLcsSrgb, kLcsEmbedded ...), and a
    // 124-byte header's profile: where it starts from the start of the header, and its size.
    std::uint32_t colourSpaceType = 0;
    std::uint64_t profileOffset = 0, profileSize = 0;

    bool runLength() const { return compression == kBiRle8 || compression == kBiRle4; }
    bool hasAlpha() const { return alpha.width > 0; }
    // Bytes from one stored row to the next (padded to 4), and the bytes a row's pixels take.
    std::uint64_t stride() const { return (std::uint64_t(width) * bits + 31) / 32 * 4; }
    std::uint64_t rowBytes() const { return (std::uint64_t(width) * bits + 7) / 8; }
    // An uncompressed bitmap's bits up to the last pixel of its last row.
    std::uint64_t pixelBytes() const { return (std::uint64_t(height) - 1) * stride() + rowBytes(); }
};

// Reads and checks the header and any bit-field masks at the start of data. Returns null, or
// the reason for refusing the bitmap; width, height and bits are filled in once headerSize is.
const char* readDibHeader(const ByteReader& data, DibAlpha alpha, std::int64_t maxPixels, Dib& dib);

// Reads the colour table. bitsAt: where the framing keeps the pixel bits (a bitmap file's
// offset), which also ends the table; without it the bits follow the table. indexedBy: the
// table holds 16-bit indices into this palette instead of colours.
const char* readDibColorTable(const ByteReader& data, Dib& dib, std::optional<std::uint64_t> bitsAt = {},
                              const std::vector<QRgb>* indexedBy = nullptr);

// The stored rows of an uncompressed bitmap, by offset from the start of its header.
class DibRows {
public:
    virtual ~DibRows() = default;
    virtual std::uint64_t size() const = 0;
    // count bytes at offset, or null when they are not all there.
    virtual const std::uint8_t* row(std::uint64_t offset, std::uint64_t count) = 0;
};

class DibMemoryRows final : public DibRows {
public:
    explicit DibMemoryRows(const ByteReader& data) : data_(data) {}
    std::uint64_t size() const override { return data_.size(); }
    const std::uint8_t* row(std::uint64_t offset, std::uint64_t count) override
    {
        return data_.has(offset, count) ? data_.at(offset) : nullptr;
    }

private:
    const ByteReader& data_;
};

// Decodes the rows of an uncompressed bitmap into image, whose size may differ from the
// bitmap's: its rows and columns are then sampled as stretchNearest samples them. Rows that
// are not all there leave image as it was. Returns whether every sampled row was there.
bool decodeDibRows(DibRows& rows, const Dib& dib, QImage& image);

struct DibPixels {
    QImage image;                 // RGB32, or ARGB32 with an alpha channel; white where data is missing
    const char* error = nullptr;  // null when every pixel was there
};

// A new picture of the given size (an uncompressed bitmap's may differ from its own) from the
// bits at dib.bitsOffset. Whole-data rules: an uncompressed bitmap whose data holds less than
// 1/64 of its bits gives no picture (a bare header cannot claim a huge picture), one cut
// shorter than its bits gives the rows that are there and an error. Run-length runs and
// deltas that leave the picture are clipped; pixels they skip stay white.
DibPixels decodeDibSampled(DibRows& rows, const Dib& dib, const DecodeOptions& options, QSize size);
DibPixels decodeDibPixels(const ByteReader& data, const Dib& dib, const DecodeOptions& options);

} // namespace imaging::codecs
