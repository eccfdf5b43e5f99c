// Device-independent bitmaps: headers, masks, colour tables and pixel rows (see dib.h).
#include "imaging/codecs/dib.h"

#include "imaging/codecs/pixels.h"

#include <algorithm>
#include <bit>

namespace imaging::codecs {

namespace {

constexpr QRgb kWhite = 0xFFFFFFFFu;
constexpr QRgb kBlack = 0xFF000000u;
// An uncompressed bitmap must hold at least this share (1/64) of its pixel data to be decoded.
constexpr std::uint64_t kMinPresentShare = 64;
// Masks stand this far into the header, or after it when the header is shorter.
constexpr std::uint64_t kMasksAt = 40;

// False when the mask's bits are not one contiguous run.
bool makeChannel(std::uint32_t mask, DibChannel& ch)
{
    ch = DibChannel{};
    if (mask == 0)
        return true;
    ch.mask = mask;
    ch.shift = std::countr_zero(mask);
    const std::uint64_t field = std::uint64_t(mask) >> ch.shift;
    // A contiguous run plus one shares no bit with it. 0x7C00 shifts down to 0x1F, and 0x1F & 0x20
    // is 0; a mask of 0x5 gives 0x5 & 0x6 = 4 and is refused.
    if ((field & (field + 1)) != 0)
        return false;
    ch.width = std::popcount(mask);
    return true;
}

// White is what remains wherever no pixel gets written: rows missing from the data and places that
// run-length deltas jump over. A failed allocation comes back as a null image, which the callers
// test for.
QImage whiteImage(QSize size, bool alpha)
{
    QImage image(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (!image.isNull())
        image.fill(kWhite);
    return image;
}

// Decodes the columns listed in `columns` of one stored row into out.
void decodeRow(const Dib& dib, const std::uint8_t* row, const std::vector<int>& columns, QRgb* out)
{
    const int n = int(columns.size());
    const bool alpha = dib.hasAlpha();
    switch (dib.bits) {
    case 1:
    case 2:
    case 4:
    case 8: {
        const unsigned mask = (1u << dib.bits) - 1;
        const std::size_t colours = dib.palette.size();
        for (int x = 0; x < n; ++x) {
            // Pixels are packed from the high bits down. At 4 bits, column 3 starts at bit 12,
            // which is byte 1 with a shift of 8 - 4 - 4 = 0, the low half.
            const std::uint64_t bit = std::uint64_t(columns[x]) * dib.bits;
            const unsigned index = (row[bit >> 3] >> (8 - dib.bits - (bit & 7))) & mask;
            // The table may hold fewer colours than the depth can index, so an index past its end
            // gives black instead of reading outside it.
            out[x] = index < colours ? dib.palette[index] : kBlack;
        }
        break;
    }
    case 16:
    case 32:
        for (int x = 0; x < n; ++x) {
            std::uint32_t v;
            if (dib.bits == 16) {
                const std::uint8_t* p = row + 2 * std::size_t(columns[x]);
                v = p[0] | (p[1] << 8);
            } else {
                const std::uint8_t* p = row + 4 * std::size_t(columns[x]);
                v = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16)
                    | (std::uint32_t(p[3]) << 24);
            }
            out[x] = qRgba(dib.red.scale(v), dib.green.scale(v), dib.blue.scale(v), alpha ? dib.alpha.scale(v) : 255);
        }
        break;
    case 24:
        for (int x = 0; x < n; ++x) {
            const std::uint8_t* p = row + 3 * std::size_t(columns[x]);
            // Stored as blue, green, red.
            out[x] = qRgb(p[2], p[1], p[0]);
        }
        break;
    }
}

// Returns whether the run-length data was complete.
bool decodeRle(const ByteReader& in, const Dib& dib, QImage& image)
{
    const std::int64_t width = dib.width, height = dib.height;
    const bool rle8 = dib.compression == kBiRle8;
    const std::size_t colours = dib.palette.size();
    std::int64_t x = 0, row = 0;  // row counts stored rows; 64 bits so that deltas cannot wrap
    QRgb* line = nullptr;         // the picture's row for `row`, looked up when the row changes
    std::int64_t lineRow = -1;
    // Writes one pixel at the current position. x moves on even when the pixel falls outside the
    // picture, so that later deltas and the final completeness test count from the true position.
    auto put = [&](unsigned index) {
        if (x < width && row < height) {
            if (lineRow != row) {
                line = reinterpret_cast<QRgb*>(image.scanLine(int(dib.topDown ? row : height - 1 - row)));
                lineRow = row;
            }
            line[x] = index < colours ? dib.palette[index] : kBlack;
        }
        ++x;
    };
    std::uint64_t pos = dib.bitsOffset;
    bool endOfBitmap = false;
    // Each pass takes a two-byte command. A nonzero count is a run of value; a zero count makes
    // value an escape: 0 ends the row, 1 ends the bitmap, 2 moves the position, and 3 or more
    // announces that many literal pixels.
    while (!endOfBitmap && row < height && in.has(pos, 2)) {
        const unsigned count = in.u8(pos), value = in.u8(pos + 1);
        pos += 2;
        if (count > 0) {
            // A run is clipped at the right edge.
            const unsigned visible = unsigned(std::clamp<std::int64_t>(width - x, 0, count));
            // In RLE4 the value holds two pixels that alternate, high half first: a count of 5
            // with 0x12 gives 1, 2, 1, 2, 1.
            for (unsigned i = 0; i < visible; ++i)
                put(rle8 ? value : (i & 1 ? value & 0x0F : value >> 4));
            // put has already moved x over the visible part. With width 10, x 8 and a count of 5,
            // two pixels are drawn and x still ends at 13.
            x += count - visible;
        } else if (value == 0) {
            x = 0;
            ++row;
        } else if (value == 1) {
            endOfBitmap = true;
        } else if (value == 2) {
            if (!in.has(pos, 2))
                break;
            x += in.u8(pos);
            row += in.u8(pos + 1);
            pos += 2;
        } else {
            // Two RLE4 pixels share a byte, so 5 literals take 3 bytes, and with the padding below
            // the position moves on by 4.
            const std::uint64_t bytes = rle8 ? value : (value + 1) / 2;
            if (!in.has(pos, bytes))
                break;
            const std::uint8_t* p = in.at(pos);
            for (unsigned i = 0; i < value; ++i)
                put(rle8 ? p[i] : (i & 1 ? p[i / 2] & 0x0F : p[i / 2] >> 4));
            pos += (bytes + 1) & ~std::uint64_t(1);  // absolute runs end on a word boundary
        }
    }
    // Data that stops right after the last pixel, with no end-of-bitmap, is whole too.
    return endOfBitmap || row >= height || (row == height - 1 && x >= width);
}

} // namespace

// Brings a channel of any width to 0..255. Wider channels keep their top 8 bits. Narrower ones
// repeat their bits downwards, so that full scale becomes 255: a 5-bit 0x1F gives 0xF8 | 0x07 =
// 0xFF, and 0x10 gives 0x84.
unsigned DibChannel::scale(std::uint32_t pixel) const
{
    if (width == 0)
        return 0;
    const unsigned v = (pixel & mask) >> shift;
    if (width >= 8)
        return (v >> (width - 8)) & 0xFF;
    unsigned out = 0;
    for (int at = 8 - width; at > -width; at -= width)
        out |= at >= 0 ? v << at : v >> -at;
    return out & 0xFF;
}

// Returns null on success, otherwise the reason for refusal. It resets dib first and leaves
// tableOffset just after the header and any masks, where readDibColorTable takes over, so this
// must run before it.
const char* readDibHeader(const ByteReader& in, DibAlpha alphaRule, std::int64_t maxPixels, Dib& dib)
{
    dib = Dib{};
    if (!in.has(0, 4))
        return "bitmap header is cut short";
    const std::uint32_t size = in.u32le(0);
    if (!in.has(0, size))
        return "bitmap header runs past the end of the data";
    const bool core = size == 12;
    const bool windows = size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
    // The smallest size taken here, 16, ends right after the bit count at offset 14, so the reads
    // below that have no size test of their own stay inside the header.
    const bool os2v2 = !windows && size >= 16 && size <= 64;
    if (!core && !windows && !os2v2)
        return "unsupported bitmap header size";

    dib.headerSize = size;
    dib.core = core;
    if (core) {
        dib.width = in.u16le(4);
        dib.height = in.u16le(6);
        dib.bits = in.u16le(10);
    } else {
        dib.width = in.i32le(4);
        dib.height = in.i32le(8);
        dib.bits = in.u16le(14);
        // The OS/2 2.x header may stop early; fields it leaves out are zero.
        if (size >= 20)
            dib.compression = in.u32le(16);
        if (size >= 36)
            dib.colorsUsed = in.u32le(32);
        // The sign only tells the row order. It moves into topDown, so that the decoders can count
        // on a positive height.
        if (dib.height < 0) {
            dib.topDown = true;
            dib.height = -dib.height;
        }
    }
    dib.tableOffset = size;
    if (windows && size >= 108)
        dib.colourSpaceType = in.u32le(56);
    if (windows && size >= 124) {
        dib.profileOffset = in.u32le(112);
        dib.profileSize = in.u32le(116);
    }
    if (dib.width <= 0 || dib.height <= 0)
        return "bitmap width or height is zero or negative";
    // Tested before any memory is sized from the dimensions.
    if (dib.width * dib.height > maxPixels)
        return "bitmap has too many pixels";

    const bool indexed = dib.bits == 1 || dib.bits == 2 || dib.bits == 4 || dib.bits == 8;
    switch (dib.compression) {
    case kBiRgb:
        if (!indexed && dib.bits != 16 && dib.bits != 24 && dib.bits != 32)
            return "unsupported bits per pixel";
        // Without masks in the file, 16-bit pixels have five bits per colour and the top bit is
        // unused.
        if (dib.bits == 16) {
            makeChannel(0x7C00, dib.red);
            makeChannel(0x03E0, dib.green);
            makeChannel(0x001F, dib.blue);
        } else if (dib.bits == 32) {
            makeChannel(0xFF0000, dib.red);
            makeChannel(0x00FF00, dib.green);
            makeChannel(0x0000FF, dib.blue);
            // Unless the caller asks for it, the fourth byte is ignored and the picture is opaque.
            if (alphaRule == DibAlpha::FourthByte)
                makeChannel(0xFF000000u, dib.alpha);
        }
        break;
    case kBiRle8:
        if (dib.bits != 8)
            return "RLE8 compression needs 8 bits per pixel";
        break;
    case kBiRle4:
        if (dib.bits != 4)
            return "RLE4 compression needs 4 bits per pixel";
        break;
    case kBiBitfields:
    case kBiAlphaBitfields: {
        // OS/2 gives these numbers to other compressions.
        if (!windows)
            return "unsupported OS/2 compression";
        if (dib.bits != 16 && dib.bits != 32)
            return "bitfields need 16 or 32 bits per pixel";
        // The fourth mask is present when the compression says so or when the header is long
        // enough to contain it, as it ends at byte 56.
        const bool withAlpha = dib.compression == kBiAlphaBitfields || size >= 56;
        const std::uint64_t maskBytes = withAlpha ? 16 : 12;
        if (!in.has(kMasksAt, maskBytes))
            return "bitfield masks run past the end of the data";
        bool contiguous = makeChannel(in.u32le(kMasksAt), dib.red) && makeChannel(in.u32le(kMasksAt + 4), dib.green)
            && makeChannel(in.u32le(kMasksAt + 8), dib.blue);
        if (withAlpha)
            contiguous = contiguous && makeChannel(in.u32le(kMasksAt + 12), dib.alpha);
        if (!contiguous)
            return "bitfield mask is not contiguous";
        // After a 40-byte header the masks push the table to 52 or 56. A 108-byte header already
        // contains them, so its own size wins.
        dib.tableOffset = std::max<std::uint64_t>(size, kMasksAt + maskBytes);
        break;
    }
    default:
        return "unsupported bitmap compression";
    }
    // Dropped only here, after the masks were checked and counted into tableOffset, so ignoring
    // alpha does not change where the table is found or which files are refused.
    if (alphaRule == DibAlpha::None)
        dib.alpha = DibChannel{};
    return nullptr;
}

// Loads the palette and sets bitsOffset, which the row and run-length decoders need. bitsAt is the
// stated start of the pixels; without it they follow the table directly. With indexedBy the table
// holds 16-bit indices into that palette instead of colours.
const char* readDibColorTable(const ByteReader& in, Dib& dib, std::optional<std::uint64_t> bitsAt,
                              const std::vector<QRgb>* indexedBy)
{
    const bool indexed = dib.bits <= 8;
    const std::uint64_t entrySize = indexedBy ? 2 : dib.core ? 3 : 4;
    // A true-colour bitmap may carry a table too, which only places its bits.
    std::uint64_t entries = dib.colorsUsed != 0 && !dib.core ? dib.colorsUsed : indexed ? std::uint64_t(1) << dib.bits : 0;
    if (bitsAt) {
        // Must come before the unsigned subtraction below, which would wrap. With an 8-bit depth,
        // a table at 40 and pixels at 104, that subtraction limits the 256 entries to (104 - 40) /
        // 4 = 16.
        if (*bitsAt < dib.tableOffset)
            return "pixel data offset lies inside the headers";
        if (*bitsAt > in.size())
            return "pixel data offset lies past the end of the file";
        // Tables shorter than the depth allows say so only through the offset.
        entries = std::min(entries, (*bitsAt - dib.tableOffset) / entrySize);
        dib.bitsOffset = *bitsAt;
    } else {
        if (!in.has(dib.tableOffset, entries * entrySize))
            return "colour table runs past the end of the data";
        dib.bitsOffset = dib.tableOffset + entries * entrySize;
    }
    if (!indexed)
        return nullptr;
    // colorsUsed may claim more entries than the depth can index. The surplus still counted in
    // placing the pixels above, but it is not loaded.
    const std::uint64_t count = std::min(entries, std::uint64_t(1) << dib.bits);
    if (!in.has(dib.tableOffset, count * entrySize))
        return "palette runs past the end of the file";
    dib.palette.resize(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = dib.tableOffset + i * entrySize;
        if (indexedBy) {
            const std::uint16_t index = in.u16le(at);
            // The OR makes the borrowed colour opaque; an index outside the given palette becomes
            // black.
            dib.palette[i] = index < indexedBy->size() ? ((*indexedBy)[index] | kBlack) : kBlack;
        } else {
            dib.palette[i] = qRgb(in.u8(at + 2), in.u8(at + 1), in.u8(at));
        }
    }
    return nullptr;
}

// Fills image, which may be smaller than the bitmap, by picking the nearest source row and
// columns. Returns false when some needed row could not be had; that row keeps what the image held
// before.
bool decodeDibRows(DibRows& rows, const Dib& dib, QImage& image)
{
    const int width = int(dib.width), height = int(dib.height);
    const int outWidth = image.width(), outHeight = image.height();
    std::vector<int> columns(outWidth);
    for (int x = 0; x < outWidth; ++x)
        columns[x] = nearestIndex(x, width, outWidth);
    const std::uint64_t stride = dib.stride(), rowBytes = dib.rowBytes();
    bool all = true;
    for (int y = 0; y < outHeight; ++y) {
        const int sourceY = nearestIndex(y, height, outHeight);
        // Bottom-up bitmaps store the lowest row first: with height 10, source row 0 is stored row
        // 9. Data cut short at the end then lacks the top rows, which are visited first, so a
        // missing row must not stop the loop.
        const std::uint64_t storedRow = dib.topDown ? sourceY : height - 1 - sourceY;
        if (const std::uint8_t* row = rows.row(dib.bitsOffset + storedRow * stride, rowBytes))
            decodeRow(dib, row, columns, reinterpret_cast<QRgb*>(image.scanLine(y)));
        else
            all = false;
    }
    return all;
}

// An error can come with a usable image: truncated data sets the message but keeps the rows that
// were found. Only the early returns leave no picture.
DibPixels decodeDibSampled(DibRows& rows, const Dib& dib, const DecodeOptions& options, QSize size)
{
    DibPixels out;
    const std::uint64_t pixelBytes = dib.pixelBytes();
    const std::uint64_t present = rows.size() > dib.bitsOffset ? rows.size() - dib.bitsOffset : 0;
    // Comes before the reservation, so a tiny file that claims a huge picture costs no memory. For
    // 6400 bytes of pixels, 100 present are enough and 99 are not.
    if (present * kMinPresentShare < pixelBytes) {
        out.error = "pixel data is truncated";
        return out;
    }
    // Reserved before allocating, at four bytes per output pixel. The cast comes first so that the
    // product is computed in 64 bits.
    reserveMemory(options, std::int64_t(size.width()) * size.height() * 4);
    out.image = whiteImage(size, dib.hasAlpha());
    if (out.image.isNull()) {
        out.error = "out of memory";
        return out;
    }
    decodeDibRows(rows, dib, out.image);
    // Judged on the whole data, so that a sampled decode fails exactly when a full one does.
    if (present < pixelBytes)
        out.error = "pixel data is truncated";
    return out;
}

// Decodes at full size. Run-length rows have no fixed place in the data, so they cannot be fetched
// by offset like the others and are decoded in one pass from the start.
DibPixels decodeDibPixels(const ByteReader& data, const Dib& dib, const DecodeOptions& options)
{
    const QSize size(int(dib.width), int(dib.height));
    if (!dib.runLength()) {
        DibMemoryRows rows(data);
        return decodeDibSampled(rows, dib, options, size);
    }
    DibPixels out;
    reserveMemory(options, dib.width * dib.height * 4);
    out.image = whiteImage(size, false);
    if (out.image.isNull()) {
        out.error = "out of memory";
        return out;
    }
    // The picture is kept along with the error, white where the data gave nothing.
    if (!decodeRle(data, dib, out.image))
        out.error = "run-length data is truncated";
    return out;
}

} // namespace imaging::codecs
