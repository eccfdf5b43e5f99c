// The TIFF reader's quick way for the commonest files: 8-bit RGB in strips, LZW-compressed,
// with or without the horizontal predictor. Each strip is decoded straight into the picture's
// rows and widened there to 32-bit pixels, without libtiff's strip buffer and RGBA interface.
// Anything unusual is declined, and the caller reads the file through libtiff as for every
// other kind; the quick way never gives a picture that libtiff would not give.
#pragma once

#include <QImage>

#include <cstdint>
#include <span>
#include <vector>

namespace imaging::codecs {

struct LzwStrips {
    std::uint32_t rowsPerStrip = 0;
    bool predictor = false;  // horizontal differencing (predictor 2)
    // Each strip's place in the file: offset and byte count, in order from the top.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> strips;
};

// Fills image (Format_RGB32, the file's size, rows of exactly width * 4 bytes) from the strips
// of data. Returns true when every pixel has been written; false when it declines, leaving
// image's content undefined: a strip lies outside the data, is not a new-style LZW stream
// starting with a clear code, holds a code not yet in the table, overflows the table, or does
// not decode to exactly its rows.
bool readLzwRgbStrips(std::span<const std::uint8_t> data, const LzwStrips& layout, QImage& image);

} // namespace imaging::codecs
