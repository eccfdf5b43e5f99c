// Icon files (.ico, and cursors .cur, which share the layout).
//
// Reads: the icon directory (type 1 icons, type 2 cursors); entries stored as a DIB
// (BITMAPINFOHEADER or a larger header, BI_RGB, 1, 4, 8, 16, 24 and 32 bits, height twice the
// image's: the colour bitmap followed by the 1-bit AND mask) or as a PNG stream, which goes to
// the project's PNG codec. The result is Format_ARGB32 at the entry's own size.
// Not read: BITMAPCOREHEADER entries, compressed DIB entries. Writes nothing.
#include "imaging/codecs/ico.h"

#include "imaging/codecs/bytes.h"
#include "imaging/codecs/codec.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace imaging::codecs {
namespace {

constexpr std::uint64_t kDirHeaderSize = 6;
constexpr std::uint64_t kDirEntrySize = 16;
constexpr std::int64_t kMaxIconPixels = std::int64_t(1) << 24;
constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

struct DirEntry {
    int width = 0;   // from the directory: 0 stands for 256
    int height = 0;
    int depth = 0;   // bits per pixel, taken from the image data where it can be read
    std::uint32_t size = 0;
    std::uint32_t offset = 0;
};

bool isPng(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= sizeof kPngSignature
        && std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) == 0;
}

// The directory's bit count is often 0 or wrong (and holds the hot spot in cursors), so the
// depth used to rank entries comes from the image's own header when the data has one.
int entryDepth(const ByteReader& file, const DirEntry& e, std::uint16_t dirBitCount, std::uint8_t colorCount, bool cursor)
{
    if (file.has(e.offset, e.size)) {
        ByteReader entry(file.bytes().subspan(e.offset, e.size));
        if (isPng(entry.bytes()) && entry.has(16, 14)) {
            // IHDR: bit depth at 24, colour type at 25.
            const int bitDepth = entry.u8(24);
            static constexpr int channels[7] = {1, 0, 3, 1, 2, 0, 4};
            const int type = entry.u8(25);
            if (type <= 6 && channels[type] > 0)
                return bitDepth * channels[type];
        } else if (entry.has(0, 16) && entry.u32le(0) >= 40) {
            return entry.u16le(14);
        }
    }
    if (!cursor && dirBitCount != 0)
        return dirBitCount;
    if (colorCount != 0) {
        int bits = 1;
        while ((1 << bits) < colorCount)
            ++bits;
        return bits;
    }
    return 8;
}

// Exact size first (most colours among them), else the smallest larger one, else the largest.
int chooseEntry(const std::vector<DirEntry>& entries, int size)
{
    int best = -1;
    auto better = [&](int i, auto key) {
        return best < 0 || key(entries[i]) > key(entries[best]);
    };
    for (int i = 0; i < int(entries.size()); ++i) {
        const DirEntry& e = entries[i];
        if (e.width == size && e.height == size && better(i, [](const DirEntry& d) { return d.depth; }))
            best = i;
    }
    if (best >= 0)
        return best;
    // Larger ones: smaller area wins, then more colours.
    for (int i = 0; i < int(entries.size()); ++i) {
        const DirEntry& e = entries[i];
        if (e.width >= size && e.height >= size
            && better(i, [](const DirEntry& d) { return std::pair(-std::int64_t(d.width) * d.height, d.depth); }))
            best = i;
    }
    if (best >= 0)
        return best;
    for (int i = 0; i < int(entries.size()); ++i) {
        if (better(i, [](const DirEntry& d) { return std::pair(std::int64_t(d.width) * d.height, d.depth); }))
            best = i;
    }
    return best;
}

QRgb rgbQuad(const ByteReader& r, std::uint64_t offset)
{
    return qRgb(r.u8(offset + 2), r.u8(offset + 1), r.u8(offset));
}

// Decodes a DIB entry: colour bitmap and AND mask. dirHeight is the height the directory gives.
// Returns an error text, empty on success.
QString decodeDibEntry(const ByteReader& entry, int dirHeight, QImage& out)
{
    if (!entry.has(0, 40))
        return QStringLiteral("entry too short for its bitmap header");
    const std::uint32_t headerSize = entry.u32le(0);
    if (headerSize < 40 || !entry.has(0, headerSize))
        return QStringLiteral("unsupported or truncated bitmap header (size %1)").arg(headerSize);
    const std::int32_t width = entry.i32le(4);
    const std::int32_t doubleHeight = entry.i32le(8);
    const int bits = entry.u16le(14);
    const std::uint32_t compression = entry.u32le(16);
    const std::uint32_t clrUsed = entry.u32le(32);
    if (width <= 0 || doubleHeight <= 0 || width > 65535 || doubleHeight > 131070)
        return QStringLiteral("bad bitmap size %1 x %2").arg(width).arg(doubleHeight);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return QStringLiteral("unsupported bit count %1").arg(bits);
    std::uint64_t paletteCount = 0;
    if (bits <= 8) {
        paletteCount = clrUsed != 0 ? clrUsed : (1u << bits);
        if (paletteCount > 256)
            return QStringLiteral("palette of %1 colours").arg(clrUsed);
    }
    const std::uint64_t paletteOffset = headerSize;
    const std::uint64_t xorOffset = paletteOffset + 4 * paletteCount;
    const std::uint64_t xorStride = ((std::uint64_t(width) * bits + 31) / 32) * 4;
    const std::uint64_t andStride = ((std::uint64_t(width) + 31) / 32) * 4;
    // The stored height covers the colour bitmap and the mask; a few writers store the
    // image's own height, which the directory then gives as well, with the data for it.
    const bool ownHeight = doubleHeight == dirHeight
        && entry.has(xorOffset, (xorStride + andStride) * std::uint64_t(doubleHeight));
    const std::int64_t height = ownHeight ? doubleHeight : doubleHeight / 2;
    if (height == 0)
        return QStringLiteral("bad bitmap height %1").arg(doubleHeight);
    if (std::int64_t(width) * height > kMaxIconPixels)
        return QStringLiteral("bitmap too large");
    if (compression != 0)
        return QStringLiteral("unsupported compression %1").arg(compression);
    const std::uint64_t andOffset = xorOffset + xorStride * height;
    if (!entry.has(xorOffset, xorStride * height))
        return QStringLiteral("colour bitmap runs past the entry's data");
    if (!entry.has(andOffset, andStride * height))
        return QStringLiteral("AND mask runs past the entry's data");

    std::vector<QRgb> palette(256, qRgb(0, 0, 0));  // indices past the palette stay black
    for (std::uint64_t i = 0; i < paletteCount; ++i)
        palette[i] = rgbQuad(entry, paletteOffset + 4 * i);

    QImage image(int(width), int(height), QImage::Format_ARGB32);
    if (image.isNull())
        return QStringLiteral("out of memory");
    bool anyAlpha = false;
    for (std::int64_t y = 0; y < height; ++y) {
        // Bottom-up rows.
        const std::uint8_t* row = entry.at(xorOffset + xorStride * std::uint64_t(height - 1 - y));
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
        for (std::int64_t x = 0; x < width; ++x) {
            QRgb c;
            switch (bits) {
            case 1: c = palette[(row[x >> 3] >> (7 - (x & 7))) & 1]; break;
            case 4: c = palette[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F]; break;
            case 8: c = palette[row[x]]; break;
            case 16: {
                const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);  // 5-5-5
                c = qRgb(((v >> 10) & 31) * 255 / 31, ((v >> 5) & 31) * 255 / 31, (v & 31) * 255 / 31);
                break;
            }
            case 24: c = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]); break;
            default: {
                const std::uint8_t a = row[4 * x + 3];
                anyAlpha = anyAlpha || a != 0;
                c = qRgba(row[4 * x + 2], row[4 * x + 1], row[4 * x], a);
                break;
            }
            }
            dst[x] = c;
        }
    }

    // 32-bit entries carry their own alpha; the mask counts only when every alpha is 0.
    const bool useMask = bits != 32 || !anyAlpha;
    for (std::int64_t y = 0; useMask && y < height; ++y) {
        const std::uint8_t* mask = entry.at(andOffset + andStride * std::uint64_t(height - 1 - y));
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
        for (std::int64_t x = 0; x < width; ++x) {
            const bool transparent = (mask[x >> 3] >> (7 - (x & 7))) & 1;
            dst[x] = transparent ? qRgba(0, 0, 0, 0) : (dst[x] | 0xFF000000u);
        }
    }
    out = std::move(image);
    return {};
}

} // namespace

IconResult readIcon(std::span<const std::uint8_t> data, int size)
{
    IconResult result;
    const ByteReader file(data);
    if (!file.has(0, kDirHeaderSize)) {
        result.error = QStringLiteral("Invalid icon: file too short");
        return result;
    }
    const std::uint16_t reserved = file.u16le(0);
    const std::uint16_t type = file.u16le(2);
    const std::uint16_t count = file.u16le(4);
    if (reserved != 0 || (type != 1 && type != 2)) {
        result.error = QStringLiteral("Invalid icon: not an icon directory");
        return result;
    }
    if (count == 0) {
        result.error = QStringLiteral("Invalid icon: no images");
        return result;
    }
    if (!file.has(kDirHeaderSize, kDirEntrySize * count)) {
        result.error = QStringLiteral("Invalid icon: directory of %1 entries runs past the end").arg(count);
        return result;
    }
    result.entries = count;

    std::vector<DirEntry> entries(count);
    for (int i = 0; i < count; ++i) {
        const std::uint64_t at = kDirHeaderSize + kDirEntrySize * std::uint64_t(i);
        DirEntry& e = entries[i];
        e.width = file.u8(at) == 0 ? 256 : file.u8(at);
        e.height = file.u8(at + 1) == 0 ? 256 : file.u8(at + 1);
        e.size = file.u32le(at + 8);
        e.offset = file.u32le(at + 12);
        e.depth = entryDepth(file, e, file.u16le(at + 6), file.u8(at + 2), type == 2);
    }

    const DirEntry& chosen = entries[chooseEntry(entries, size)];
    if (!file.has(chosen.offset, chosen.size) || chosen.size == 0) {
        result.error = QStringLiteral("Invalid icon: image data (offset %1, %2 bytes) lies outside the file")
                           .arg(chosen.offset)
                           .arg(chosen.size);
        return result;
    }
    const ByteReader entry(data.subspan(chosen.offset, chosen.size));

    if (isPng(entry.bytes())) {
        // Icons are small; a huge declared size is refused before it is allocated.
        DecodeOptions options;
        options.maxPixels = kMaxIconPixels;
        DecodeResult png = codecFor(Format::Png).decode(entry.bytes(), options);
        if (!png.ok || png.image.isNull()) {
            result.error = QStringLiteral("Invalid icon: PNG image: %1").arg(png.error);
            return result;
        }
        result.image = png.image.convertToFormat(QImage::Format_ARGB32);
        result.depth = chosen.depth;
        result.ok = true;
        return result;
    }

    result.depth = chosen.depth;
    const QString error = decodeDibEntry(entry, chosen.height, result.image);
    if (!error.isEmpty()) {
        result.image = QImage();
        result.error = QStringLiteral("Invalid icon: ") + error;
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace imaging::codecs
