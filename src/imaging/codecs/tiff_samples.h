// TIFF pictures made from their samples by our own conversion: the variants that libtiff's RGBA
// image interface refuses or shows wrongly.
#pragma once

#include "imaging/codecs/codec.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <span>

#include <tiffio.h>

namespace imaging::codecs {

// Whether the first directory of tif goes our own way rather than libtiff's RGBA interface.
bool needsOwnConversion(TIFF* tif);

// The picture in stored row order: Format_RGB32, or Format_ARGB32 with alpha; what a failed
// read leaves undone stays transparent (the picture is then Format_ARGB32 and ok false).
struct TiffPicture {
    bool ok = false;
    QImage image;
    QString error;
    bool srgb = false;  // the samples were converted to sRGB (CMYK through a profile)
};
// file: the bytes tif reads from, where JPEG strips are taken from.
TiffPicture readBySamples(TIFF* tif, const DecodeOptions& options, std::span<const std::uint8_t> file);

} // namespace imaging::codecs
