// Palette reduction shared by the writers of palette files (BMP, PCX and others) and by
// reduceDepth().
#pragma once

#include <QImage>
#include <array>
#include <cstdint>
#include <vector>

namespace imaging::codecs {

struct Palettized {
    std::vector<QRgb> palette;          // opaque colours, at most the asked count
    std::vector<std::uint8_t> indices;  // width * height, row by row from the top
    int width = 0, height = 0;
};

// Reduces an image to at most maxColours (2..256) colours. An image with no more distinct
// colours than that keeps exactly its own colours, undithered. Otherwise 16 colours means the
// standard 16-colour palette below, any other count an adaptive median-cut palette, and
// Floyd-Steinberg dithering is applied when dither is set. Transparency is first composited
// over white. A null image gives an empty result.
Palettized quantize(const QImage& image, int maxColours, bool dither);

// The 16 colours of the Windows VGA display: black, maroon, green, olive, navy, purple, teal,
// silver, grey, red, lime, yellow, blue, fuchsia, aqua, white.
const std::array<QRgb, 16>& vgaPalette();

// The image as Format_RGB32 with any transparency composited over white; what an opaque file
// format stores for a picture that had an alpha channel.
QImage flattenOnWhite(const QImage& image);

// What a writer that stores 4, 8 or 24 bits puts in its file: the picture flattened on white,
// at 4 and 8 bits reduced to a palette (Format_Indexed8). bits receives the depth chosen from
// bitsPerPixel. A null result comes with the reason in error.
QImage pixelsToWrite(const QImage& image, int bitsPerPixel, bool dither, int& bits, QString& error);

} // namespace imaging::codecs
