// JPEG data inside other files (the strips and tiles of a JPEG-compressed TIFF), decoded to
// samples without colour conversion, for the caller to convert with what its file says.
#pragma once

#include <QString>

#include <cstdint>
#include <span>
#include <vector>

namespace imaging::codecs {

enum class JpegSamples {
    Cmyk,   // four bytes a pixel, ink amounts (0 no ink); YCCK and Adobe's inverted CMYK undone
    YCbCr,  // three bytes a pixel, chroma brought to full size, no conversion to RGB
};

struct JpegSampleResult {
    bool ok = false;
    int width = 0, height = 0;
    std::vector<std::uint8_t> samples;  // width * height pixels, row by row
    QString error;
};

// Decodes one JPEG stream, after the tables-only stream its file shares (tables may be
// empty). A stream larger than maxWidth x maxHeight is refused before its samples are made.
JpegSampleResult decodeJpegSamples(std::span<const std::uint8_t> tables, std::span<const std::uint8_t> stream,
                                   JpegSamples kind, int maxWidth, int maxHeight);

} // namespace imaging::codecs
