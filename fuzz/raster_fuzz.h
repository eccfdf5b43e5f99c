// The work of a raster codec's fuzz entry: a full decode, a decode for a small target (the path
// the catalogue's thumbnails take), and for pictures that decode, a write and read back at 8 bits.
#pragma once

#include "imaging/codecs/codec.h"

#include <cstddef>
#include <cstdint>

inline int fuzzRasterCodec(const imaging::codecs::Codec& codec, const std::uint8_t* data, std::size_t size)
{
    using namespace imaging::codecs;
    DecodeOptions options;
    options.maxPixels = std::int64_t(1) << 18;  // keeps each run fast; the limit check is what counts
    const std::span<const std::uint8_t> bytes(data, size);
    const DecodeResult full = codec.decode(bytes, options);
    options.target = QSize(7, 5);
    const DecodeResult small = codec.decode(bytes, options);
    // A thumbnail decode must agree with the full one, and a reduced picture must be what the
    // target asks: each side at least the target's (DCT scaling), or the target itself.
    const QSize got = small.image.size(), target = options.target;
    const bool covers = got.width() >= target.width() && got.height() >= target.height();
    if (small.ok != full.ok || (small.reduced && !covers && got != target))
        __builtin_trap();
    // The round trip only for small pictures: quantising a large one would slow every run.
    if (full.ok && std::int64_t(full.image.width()) * full.image.height() <= (1 << 16)) {
        EncodeOptions write;
        write.bitsPerPixel = 8;
        QByteArray out;
        if (!codec.encode(full.image, out, write).ok)
            return 0;  // some readable sizes cannot be written, and the writer says so
        const DecodeResult back =
            codec.decode({reinterpret_cast<const std::uint8_t*>(out.constData()), std::size_t(out.size())}, {});
        if (!back.ok || back.image.size() != full.image.size())
            __builtin_trap();
    }
    return 0;
}
