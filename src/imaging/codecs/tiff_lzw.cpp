#include "imaging/codecs/tiff_lzw.h"

#include <cstring>

namespace imaging::codecs {
namespace {

constexpr unsigned kClear = 256;
constexpr unsigned kEnd = 257;
constexpr unsigned kFirstFree = 258;
constexpr unsigned kMaxBits = 12;
constexpr unsigned kTableSize = 1u << kMaxBits;

// Decodes one strip's code stream into out[0, size). Every string in the table is a copy of
// output already made (the string before it and one byte more), so an entry is only where that
// output lies and how long it is, and decoding a code is a copy from earlier in the output.
// limit: how far past size writing may go (a few bytes of a short copy are written whole and
// then overwritten by what follows).
bool decodeStrip(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out, std::size_t size, std::size_t limit)
{
    struct Entry {
        std::uint32_t offset;
        std::uint32_t length;
    };
    static thread_local Entry table[kTableSize];

    // Codes are read high bit first; width 9 to 12 bits. A new-style stream starts with a
    // clear code, whose first byte is 0x80 (old-style streams start with 0x00).
    if (inSize < 2 || in[0] != 0x80 || (in[1] & 0x80) != 0)
        return false;
    std::uint64_t buffer = 0;
    unsigned bits = 0;
    std::size_t inAt = 0;
    unsigned width = 9, mask = 511, next = kFirstFree;
    std::size_t at = 0;
    std::size_t previousAt = 0, previousLength = 0;  // 0: the first code after a clear
    while (at < size) {
        while (bits < width) {
            if (inAt == inSize)
                return false;  // the data ends before the rows
            buffer = buffer << 8 | in[inAt++];
            bits += 8;
        }
        bits -= width;
        const unsigned code = unsigned(buffer >> bits) & ((1u << width) - 1);
        if (code == kClear) {
            width = 9;
            mask = 511;
            next = kFirstFree;
            previousLength = 0;
            continue;
        }
        if (code == kEnd)
            return false;  // the stream ends before the rows
        if (previousLength == 0) {
            if (code > 255)
                return false;
            out[at] = std::uint8_t(code);
            previousAt = at++;
            previousLength = 1;
            continue;
        }
        std::size_t from = 0, length = 1;
        if (code < 256) {
            length = 1;
        } else if (code < next) {
            from = table[code].offset;
            length = table[code].length;
        } else if (code == next) {
            from = previousAt;  // the string before and its own first byte
            length = previousLength + 1;
        } else {
            return false;
        }
        if (length > size - at || next >= kTableSize)
            return false;
        // The new entry: the string before and this one's first byte, which follows it.
        table[next] = Entry{std::uint32_t(previousAt), std::uint32_t(previousLength + 1)};
        if (++next >= mask && width < kMaxBits) {
            ++width;
            mask = (1u << width) - 1;
        }
        std::uint8_t* to = out + at;
        if (code < 256) {
            *to = std::uint8_t(code);
        } else if (from + length > at) {
            for (std::size_t i = 0; i < length; ++i)  // overlaps what it writes
                to[i] = out[from + i];
        } else if (length <= 16 && at + 16 <= limit) {
            std::uint8_t chunk[16];
            std::memcpy(chunk, out + from, 16);
            std::memcpy(to, chunk, 16);
        } else {
            std::memcpy(to, out + from, length);
        }
        previousAt = at;
        previousLength = length;
        at += length;
    }
    return true;
}

} // namespace

bool readLzwRgbStrips(std::span<const std::uint8_t> data, const LzwStrips& layout, QImage& image)
{
    const std::size_t width = std::size_t(image.width());
    const std::size_t height = std::size_t(image.height());
    if (image.isNull() || image.format() != QImage::Format_RGB32 || std::size_t(image.bytesPerLine()) != width * 4
        || layout.rowsPerStrip == 0)
        return false;
    const std::size_t rowsPerStrip = std::min<std::size_t>(layout.rowsPerStrip, height);
    if (layout.strips.size() != (height + rowsPerStrip - 1) / rowsPerStrip)
        return false;
    std::uint8_t* bits = image.bits();
    const std::size_t imageBytes = std::size_t(image.sizeInBytes());
    for (std::size_t s = 0; s < layout.strips.size(); ++s) {
        const auto [offset, count] = layout.strips[s];
        if (offset > data.size() || count > data.size() - offset || count == 0)
            return false;
        const std::size_t top = s * rowsPerStrip;
        const std::size_t rows = std::min(rowsPerStrip, height - top);
        // The strip's samples, three bytes a pixel, are decoded into the end of its own rows'
        // memory, and each row is widened from there to four bytes a pixel: a pixel is always
        // read before the widened ones reach it.
        std::uint8_t* region = bits + top * width * 4;
        std::uint8_t* samples = region + rows * width;
        if (!decodeStrip(data.data() + offset, std::size_t(count), samples, rows * width * 3,
                         std::size_t(bits + imageBytes - samples)))
            return false;
        for (std::size_t y = 0; y < rows; ++y) {
            const std::uint8_t* in = samples + y * width * 3;
            auto* out = reinterpret_cast<QRgb*>(region + y * width * 4);
            unsigned r = 0, g = 0, b = 0;
            for (std::size_t x = 0; x < width; ++x, in += 3) {
                if (layout.predictor) {
                    r = (r + in[0]) & 0xffu;
                    g = (g + in[1]) & 0xffu;
                    b = (b + in[2]) & 0xffu;
                } else {
                    r = in[0];
                    g = in[1];
                    b = in[2];
                }
                out[x] = 0xff000000u | r << 16 | g << 8 | b;
            }
        }
    }
    return true;
}

} // namespace imaging::codecs
