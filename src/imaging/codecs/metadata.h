// What a converted file carries over from its source: the colour profile its numbers are in,
// the photo's EXIF data and its XMP packet.
//
// Reading goes through Exiv2, which knows every format's places for these and the EXIF
// structure (maker notes, GPS, interoperability) well enough to rewrite it; the EXIF block is
// then fit for a picture that stands upright with nothing of the original file's own layout:
// orientation 1, no thumbnail directory, no tags about strips, tiles, compression or an older
// profile. The writers (JPEG, PNG, TIFF) put the three where their format keeps them; BMP, GIF
// and PCX hold none of them, so a picture converted to those is made sRGB first.
#pragma once

#include "imaging/codecs/codec.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <span>

namespace imaging::codecs {

struct CarriedMetadata {
    QByteArray icc;   // an RGB profile for the written numbers (embeddableProfile)
    QByteArray exif;  // a TIFF structure, as after "Exif\0\0" in JPEG's APP1 and in PNG's eXIf
    QByteArray xmp;   // an XMP packet
    bool empty() const { return icc.isEmpty() && exif.isEmpty() && xmp.isEmpty(); }
};

// Whether files of the format can hold a profile, EXIF and XMP.
inline bool formatCarriesMetadata(Format format)
{
    return format == Format::Jpeg || format == Format::Png || format == Format::Tiff;
}

// What a file converted from a source file should carry: source is the whole file as read
// from disk, pixels the colour space its decode returned. EXIF and XMP that cannot be read are
// left out, never a failure; the profile is embeddableProfile(pixels).
CarriedMetadata carriedMetadata(std::span<const std::uint8_t> source, const ColourSpace& pixels);

// Puts an EXIF block into a finished TIFF file, beside the tags the file has (its own image
// tags win over the block's). Returns false with the file unchanged when that fails.
bool insertTiffExif(QByteArray& tiff, const QByteArray& exif, QString* error = nullptr);

} // namespace imaging::codecs
