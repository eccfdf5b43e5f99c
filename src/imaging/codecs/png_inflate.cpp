#include "imaging/codecs/png_inflate.h"

#include <QtGlobal>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <libdeflate.h>

namespace imaging::codecs {
namespace {

std::uint32_t be32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The image data chunks: where the first one's data starts and each chunk's data, in order.
struct ImageData {
    std::vector<std::span<const std::uint8_t>> parts;
    std::size_t total = 0;
};

// Walks the chunks from the signature on to the end of the first run of image data chunks,
// each whole within the file and with its checksum. Returns false for anything else.
bool findImageData(std::span<const std::uint8_t> data, ImageData& out)
{
    std::size_t at = 8;
    bool inImageData = false;
    while (at + 12 <= data.size()) {
        const std::uint64_t length = be32(data.data() + at);
        const std::uint8_t* type = data.data() + at + 4;
        const bool imageData = std::memcmp(type, "IDAT", 4) == 0;
        if (!imageData && inImageData)
            break;
        if (length > 0x7fffffffu || at + 12 + length > data.size())
            return false;
        if (imageData) {
            inImageData = true;
            const std::uint32_t stored = be32(type + 4 + length);
            if (libdeflate_crc32(0, type, std::size_t(4 + length)) != stored)
                return false;
            out.parts.emplace_back(type + 4, std::size_t(length));
            out.total += std::size_t(length);
        }
        at += std::size_t(12 + length);
    }
    return inImageData && out.total > 0;
}

// The filter of one row undone: cur from the filtered bytes and the row above (prior, zero for
// the first row), bpp bytes a pixel, n a multiple of bpp. The pixel to the left (a) and the one
// above it (c) are carried in registers: each byte depends on the one bpp before it, and a
// reload of it from memory would make that chain several times longer.
template <std::size_t bpp>
bool unfilterRow(int filter, const std::uint8_t* __restrict raw, const std::uint8_t* __restrict prior,
                 std::uint8_t* __restrict cur, std::size_t n)
{
    switch (filter) {
    case 0:
        std::memcpy(cur, raw, n);
        return true;
    case 1: {
        unsigned a[bpp] = {};
        for (std::size_t i = 0; i < n; i += bpp)
            for (std::size_t k = 0; k < bpp; ++k)
                cur[i + k] = std::uint8_t(a[k] = (raw[i + k] + a[k]) & 0xffu);
        return true;
    }
    case 2:
        for (std::size_t i = 0; i < n; ++i)
            cur[i] = std::uint8_t(raw[i] + prior[i]);
        return true;
    case 3: {
        unsigned a[bpp] = {};
        for (std::size_t i = 0; i < n; i += bpp)
            for (std::size_t k = 0; k < bpp; ++k)
                cur[i + k] = std::uint8_t(a[k] = (raw[i + k] + ((a[k] + prior[i + k]) >> 1)) & 0xffu);
        return true;
    }
    case 4: {
        // At the first pixel left and upper left are zero, and the upper pixel wins.
        int a[bpp] = {}, c[bpp] = {};
        for (std::size_t i = 0; i < n; i += bpp) {
            for (std::size_t k = 0; k < bpp; ++k) {
                const int b = prior[i + k];
                const int pa = std::abs(b - c[k]), pb = std::abs(a[k] - c[k]), pc = std::abs(a[k] + b - 2 * c[k]);
                const int predicted = pa <= pb && pa <= pc ? a[k] : pb <= pc ? b : c[k];
                cur[i + k] = std::uint8_t(a[k] = (raw[i + k] + predicted) & 0xff);
                c[k] = b;
            }
        }
        return true;
    }
    default:
        return false;
    }
}

template <std::size_t channels>
void storeRow(const std::uint8_t* cur, QRgb* out, std::size_t width)
{
    for (std::size_t x = 0; x < width; ++x, cur += channels) {
        if constexpr (channels == 1)
            out[x] = 0xff000000u | 0x010101u * cur[0];
        else if constexpr (channels == 2)
            out[x] = std::uint32_t(cur[1]) << 24 | 0x010101u * cur[0];
        else if constexpr (channels == 3)
            out[x] = 0xff000000u | std::uint32_t(cur[0]) << 16 | std::uint32_t(cur[1]) << 8 | cur[2];
        else
            out[x] = std::uint32_t(cur[3]) << 24 | std::uint32_t(cur[0]) << 16 | std::uint32_t(cur[1]) << 8 | cur[2];
    }
}

template <std::size_t channels>
bool unfilterAll(const std::uint8_t* raw, QImage& image)
{
    const std::size_t width = std::size_t(image.width());
    const std::size_t rowBytes = width * channels;
    std::vector<std::uint8_t> rows(2 * rowBytes, 0);
    std::uint8_t* prior = rows.data();
    std::uint8_t* cur = rows.data() + rowBytes;
    auto* bits = reinterpret_cast<QRgb*>(image.bits());
    for (int y = 0; y < image.height(); ++y, raw += rowBytes + 1) {
        // The row is read whole into cur before its pixels are stored over the data behind it.
        if (!unfilterRow<channels>(raw[0], raw + 1, prior, cur, rowBytes))
            return false;
        storeRow<channels>(cur, bits + std::size_t(y) * width, width);
        std::swap(prior, cur);
    }
    return true;
}

struct FreeDecompressor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

} // namespace

bool inflatePlainPng(std::span<const std::uint8_t> data, int channels, QImage& image, const DecodeOptions& options)
{
    if (channels < 1 || channels > 4 || image.isNull() || image.depth() != 32
        || image.bytesPerLine() != std::int64_t(image.width()) * 4)
        return false;
    ImageData imageData;
    if (!findImageData(data, imageData))
        return false;

    const std::size_t width = std::size_t(image.width());
    const std::size_t rawBytes = std::size_t(image.height()) * (width * std::size_t(channels) + 1);
    const std::size_t imageBytes = std::size_t(image.sizeInBytes());
    try {
        // One chunk is inflated where it lies; several are joined first.
        std::vector<std::uint8_t> joined;
        std::span<const std::uint8_t> stream = imageData.parts.front();
        if (imageData.parts.size() > 1) {
            reserveMemory(options, std::int64_t(imageData.total));
            joined.resize(imageData.total);
            std::size_t at = 0;
            for (const auto& part : imageData.parts) {
                std::memcpy(joined.data() + at, part.data(), part.size());
                at += part.size();
            }
            stream = joined;
        }
        // The filtered rows go at the end of the picture's own memory when they fit there; each
        // row is then unfiltered before the pixels stored in front of it reach it.
        std::vector<std::uint8_t> separate;
        std::uint8_t* raw = nullptr;
        if (rawBytes <= imageBytes) {
            raw = image.bits() + (imageBytes - rawBytes);
        } else {
            reserveMemory(options, std::int64_t(rawBytes));
            separate.resize(rawBytes);
            raw = separate.data();
        }

        std::unique_ptr<libdeflate_decompressor, FreeDecompressor> inflater(libdeflate_alloc_decompressor());
        if (!inflater)
            return false;
        std::size_t used = 0, made = 0;
        if (libdeflate_zlib_decompress_ex(inflater.get(), stream.data(), stream.size(), raw, rawBytes, &used,
                                          &made)
                != LIBDEFLATE_SUCCESS
            || made != rawBytes || used != stream.size())
            return false;  // libpng reads such streams with warnings or fails; it decides
        switch (channels) {
        case 1: return unfilterAll<1>(raw, image);
        case 2: return unfilterAll<2>(raw, image);
        case 3: return unfilterAll<3>(raw, image);
        default: return unfilterAll<4>(raw, image);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace imaging::codecs
