// Icon files (.ico, and cursors .cur, which share the layout).
//
// Reads: the icon directory (type 1 icons, type 2 cursors); entries stored as a PNG stream,
// which goes to the project's PNG codec, or as a device-independent bitmap (dib.h: every
// header, and uncompressed or bit-field pixels at every depth) whose height is twice the
// image's: the colour bitmap followed by the 1-bit AND mask. An uncompressed 32-bit bitmap's
// fourth byte is its alpha; when every alpha is 0 the mask decides. A mask cut short leaves
// the pixels it does not reach opaque. The result is Format_ARGB32 at the entry's own size.
// Not read: run-length compressed or top-down entries. Writes nothing.
#include "imaging/codecs/ico.h"

#include "imaging/codecs/bytes.h"
#include "imaging/codecs/codec.h"
#include "imaging/codecs/dib.h"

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
        } else if (entry.has(0, 16) && entry.u32le(0) >= 16) {
            return entry.u16le(14);
        } else if (entry.has(0, 12) && entry.u32le(0) == 12) {
            return entry.u16le(10);  // the core header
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

// Decodes a DIB entry: colour bitmap and AND mask. dirHeight is the height the directory gives.
// Returns an error text, empty on success.
QString decodeDibEntry(const ByteReader& entry, int dirHeight, QImage& out)
{
    Dib dib;
    if (const char* why = readDibHeader(entry, DibAlpha::FourthByte, 2 * kMaxIconPixels, dib))
        return QString::fromLatin1(why);
    // The stored height covers the colour bitmap and the mask.
    if (dib.topDown)
        return QStringLiteral("top-down bitmap");
    if (dib.runLength())
        return QStringLiteral("unsupported compression %1").arg(dib.compression);
    if (const char* why = readDibColorTable(entry, dib))
        return QString::fromLatin1(why);
    const std::int64_t doubleHeight = dib.height;
    const std::uint64_t andStride = (std::uint64_t(dib.width) + 31) / 32 * 4;
    // A few writers store the image's own height, which the directory then gives as well, with
    // the data for it.
    const bool ownHeight = doubleHeight == dirHeight
        && entry.has(dib.bitsOffset, (dib.stride() + andStride) * std::uint64_t(doubleHeight));
    dib.height = ownHeight ? doubleHeight : doubleHeight / 2;
    if (dib.height == 0)
        return QStringLiteral("bad bitmap height %1").arg(doubleHeight);
    if (dib.width * dib.height > kMaxIconPixels)
        return QStringLiteral("bitmap too large");
    const std::uint64_t colourBytes = dib.stride() * std::uint64_t(dib.height);
    if (!entry.has(dib.bitsOffset, colourBytes))
        return QStringLiteral("colour bitmap runs past the entry's data");

    DibPixels colour = decodeDibPixels(entry, dib, {});
    if (colour.error)
        return QString::fromLatin1(colour.error);
    QImage image = colour.image.convertToFormat(QImage::Format_ARGB32);

    // Entries with an alpha channel carry their own transparency; the mask counts only when
    // every alpha is 0.
    bool anyAlpha = false;
    for (int y = 0; dib.hasAlpha() && !anyAlpha && y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        anyAlpha = std::any_of(line, line + image.width(), [](QRgb c) { return qAlpha(c) != 0; });
    }
    if (!anyAlpha) {
        // The AND mask is a 1-bit bitmap behind the colour one: 1 hides the pixel. A mask cut
        // short leaves the colour bitmap opaque where its rows are missing.
        Dib mask;
        mask.width = dib.width;
        mask.height = dib.height;
        mask.bits = 1;
        mask.palette = {qRgba(0, 0, 0, 255), qRgba(0, 0, 0, 0)};
        mask.bitsOffset = dib.bitsOffset + colourBytes;
        QImage hidden(image.size(), QImage::Format_ARGB32);
        if (hidden.isNull())
            return QStringLiteral("out of memory");
        hidden.fill(qRgba(0, 0, 0, 255));
        DibMemoryRows rows(entry);
        decodeDibRows(rows, mask, hidden);
        for (int y = 0; y < image.height(); ++y) {
            auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
            const auto* keep = reinterpret_cast<const QRgb*>(hidden.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                dst[x] = qAlpha(keep[x]) ? (dst[x] | 0xFF000000u) : qRgba(0, 0, 0, 0);
        }
    }
    out = std::move(image);
    return {};
}

} // namespace

namespace {

// Reads the directory into entries; returns an error text, empty on success.
QString readDirectory(const ByteReader& file, std::vector<DirEntry>& entries)
{
    if (!file.has(0, kDirHeaderSize))
        return QStringLiteral("Invalid icon: file too short");
    const std::uint16_t reserved = file.u16le(0);
    const std::uint16_t type = file.u16le(2);
    const std::uint16_t count = file.u16le(4);
    if (reserved != 0 || (type != 1 && type != 2))
        return QStringLiteral("Invalid icon: not an icon directory");
    if (count == 0)
        return QStringLiteral("Invalid icon: no images");
    if (!file.has(kDirHeaderSize, kDirEntrySize * count))
        return QStringLiteral("Invalid icon: directory of %1 entries runs past the end").arg(count);
    entries.assign(count, DirEntry{});
    for (int i = 0; i < count; ++i) {
        const std::uint64_t at = kDirHeaderSize + kDirEntrySize * std::uint64_t(i);
        DirEntry& e = entries[i];
        e.width = file.u8(at) == 0 ? 256 : file.u8(at);
        e.height = file.u8(at + 1) == 0 ? 256 : file.u8(at + 1);
        e.size = file.u32le(at + 8);
        e.offset = file.u32le(at + 12);
        e.depth = entryDepth(file, e, file.u16le(at + 6), file.u8(at + 2), type == 2);
    }
    return {};
}

// Decodes entries[index] into result.
void decodeEntry(std::span<const std::uint8_t> data, const std::vector<DirEntry>& entries, int index,
                 IconResult& result)
{
    const ByteReader file(data);
    const DirEntry& chosen = entries[std::size_t(index)];
    result.entries = int(entries.size());
    result.entry = index;
    if (!file.has(chosen.offset, chosen.size) || chosen.size == 0) {
        result.error = QStringLiteral("Invalid icon: image data (offset %1, %2 bytes) lies outside the file")
                           .arg(chosen.offset)
                           .arg(chosen.size);
        return;
    }
    result.depth = chosen.depth;
    const ByteReader entry(data.subspan(chosen.offset, chosen.size));

    if (isPng(entry.bytes())) {
        // Icons are small; a huge declared size is refused before it is allocated.
        DecodeOptions options;
        options.maxPixels = kMaxIconPixels;
        DecodeResult png = codecFor(Format::Png).decode(entry.bytes(), options);
        if (!png.ok || png.image.isNull()) {
            result.error = QStringLiteral("Invalid icon: PNG image: %1").arg(png.error);
            return;
        }
        result.image = png.image.convertToFormat(QImage::Format_ARGB32);
        result.ok = true;
        return;
    }

    const QString error = decodeDibEntry(entry, chosen.height, result.image);
    if (!error.isEmpty()) {
        result.image = QImage();
        result.error = QStringLiteral("Invalid icon: ") + error;
        return;
    }
    result.ok = true;
}

} // namespace

IconResult readIcon(std::span<const std::uint8_t> data, int size)
{
    IconResult result;
    std::vector<DirEntry> entries;
    result.error = readDirectory(ByteReader(data), entries);
    if (!result.error.isEmpty())
        return result;
    decodeEntry(data, entries, chooseEntry(entries, size), result);
    return result;
}

IconResult readIconEntry(std::span<const std::uint8_t> data, int index)
{
    IconResult result;
    std::vector<DirEntry> entries;
    result.error = readDirectory(ByteReader(data), entries);
    if (!result.error.isEmpty())
        return result;
    if (index < 0 || index >= int(entries.size())) {
        result.entries = int(entries.size());
        result.error = QStringLiteral("Invalid icon: no image %1").arg(index + 1);
        return result;
    }
    decodeEntry(data, entries, index, result);
    return result;
}

} // namespace imaging::codecs
