// Pixel helpers shared by the codecs and their callers: the nearest-neighbour stretch that
// reduced decodes are made for, and the reduction to 4 or 8 bits per pixel.
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <cstdint>

namespace imaging::codecs {

// Nearest-neighbour stretch: destination pixel (x, y) takes source pixel
// ((2x + 1) * sw / (2 * dw), (2y + 1) * sh / (2 * dh)), rows and columns dropped or repeated.
// With a part inside (0, 0, size), only that part of the stretched picture is made.
QImage stretchNearest(const QImage& source, QSize size, QRect part = {});
// The source column (or row) that destination index i takes when n source pixels go to m.
inline int nearestIndex(int i, int n, int m)
{
    return int(((2 * std::int64_t(i) + 1) * n) / (2 * std::int64_t(m)));
}

// Reduces an image to 4 or 8 bits per pixel (returned in Format_Indexed8 with at most 16 or
// 256 colours), dithered when asked; 24 or more returns it as Format_RGB32. Transparency is
// composited over white at every depth.
QImage reduceDepth(const QImage& image, int bitsPerPixel, bool dither);

} // namespace imaging::codecs
