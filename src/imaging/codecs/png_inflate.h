// The PNG reader's quick way for the commonest files: 8-bit grey, grey + alpha, RGB or RGBA,
// not interlaced. The image data is inflated in one go (libdeflate) and the rows are
// unfiltered straight into the picture. Anything unusual is declined, and the caller reads the
// file through libpng as for every other kind; the quick way never gives a picture that libpng
// would not give.
#pragma once

#include "imaging/codecs/codec.h"

#include <cstdint>
#include <span>

namespace imaging::codecs {

// Decodes the image data of a PNG file whose header libpng has read and found plain: bit depth
// 8, channels 1 to 4 (grey, grey + alpha, RGB, RGBA), no interlace, no tRNS. image is the
// picture to fill, of the file's size, in a 32-bit format with rows of exactly width * 4 bytes;
// its pixels come out as libpng's transforms in png.cpp give them (grey spread to R, G and B,
// alpha 255 without an alpha channel). Returns true when every pixel has been written; false
// when it declines, leaving image's content undefined: the image data chunks are not one run,
// are cut short or have a wrong checksum, the stream does not inflate to exactly the rows, or
// a row has an unknown filter. Extra memory, reserved from options' share before it is taken:
// the joined image data when it lies in more than one chunk, and the rows when they are larger
// than the picture (four channels).
bool inflatePlainPng(std::span<const std::uint8_t> data, int channels, QImage& image, const DecodeOptions& options);

} // namespace imaging::codecs
