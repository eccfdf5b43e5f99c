// Photo orientation: where a camera says the stored rows and columns belong, and turning a
// stored picture upright.
//
// The values are those of the EXIF and TIFF orientation tag (0x0112): where row 0 and column 0
// of the stored picture are seen. 1 top-left (as stored), 2 top-right (mirrored left to right),
// 3 bottom-right (turned half round), 4 bottom-left (mirrored top to bottom), 5 left-top
// (transposed), 6 right-top (turned a quarter clockwise to stand up), 7 right-bottom
// (transverse), 8 left-bottom (turned a quarter anticlockwise to stand up).
#pragma once

#include <QImage>
#include <QSize>

#include <cstdint>
#include <span>

namespace imaging::codecs {

// The orientation an APP1 segment's payload gives (the bytes after the segment's length,
// starting with "Exif\0\0"): 1..8, or 1 for anything else, a damaged or foreign block included.
int exifOrientation(std::span<const std::uint8_t> app1);

// 1..8 stay; anything else means the picture stands as stored.
inline int validOrientation(long value)
{
    return value >= 1 && value <= 8 ? int(value) : 1;
}

// Orientations 5..8 stand the picture on its side: its width and height change places.
inline bool swapsSides(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}

// A size given for the upright picture, taken to the stored picture's sides.
inline QSize storedSize(QSize upright, int orientation)
{
    return swapsSides(orientation) ? upright.transposed() : upright;
}

// The stored picture turned and mirrored as the orientation says, pixel for pixel; the
// picture itself for orientation 1 and for a null picture.
QImage orientUpright(const QImage& stored, int orientation);

} // namespace imaging::codecs
