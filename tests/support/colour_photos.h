// Photos made in code with what real ones carry: a colour profile embedded in each kind of file
// that holds one, a camera's EXIF block, and the engine's own conversion of their numbers to
// hold the program's paths to. Header-only: the folders that use it link Little CMS and Exiv2.
#pragma once

#include "codecs/colour_reference.h"
#include "imaging/codecs/codec.h"
#include "imaging/codecs/metadata.h"

#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <exiv2/exiv2.hpp>

namespace colour_photos {

namespace ref = colour_reference;
using imaging::codecs::Format;

// Blocks of flat colours, pure red first (top left): lossy coding keeps them, and a profile
// that swaps red and green turns that block green.
inline QImage blocks(int width = 64, int height = 32)
{
    static const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(240, 200, 40),
                                   qRgb(20, 20, 20), qRgb(250, 250, 250), qRgb(128, 128, 128), qRgb(200, 90, 170)};
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, colours[(x * 4 / width) + 4 * (y * 2 / height)]);
    return image;
}

// The largest difference of any channel between two pictures of one size (a size mismatch
// counts as 255).
inline int maxDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 255;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    int worst = 0;
    for (int j = 0; j < x.height(); ++j)
        for (int i = 0; i < x.width(); ++i) {
            const QRgb p = x.pixel(i, j), q = y.pixel(i, j);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

// A 24-bit bitmap with a 124-byte header and the profile embedded after the pixels.
inline QByteArray bmpWithProfile(const QImage& picture, const QByteArray& profile)
{
    const auto put = [](QByteArray& b, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
    };
    const int w = picture.width(), h = picture.height();
    const int stride = (w * 3 + 3) / 4 * 4;
    const std::uint32_t pixelsAt = 14 + 124, profileAt = 124 + std::uint32_t(stride * h);
    QByteArray b("BM");
    put(b, pixelsAt + std::uint32_t(stride * h + profile.size()), 4);
    put(b, 0, 4);
    put(b, pixelsAt, 4);
    for (std::uint32_t v : {124u, std::uint32_t(w), std::uint32_t(h)})
        put(b, v, 4);
    put(b, 1, 2);
    put(b, 24, 2);
    for (int i = 0; i < 10; ++i)
        put(b, 0, 4);  // compression .. important colours, masks
    put(b, 0x4D424544, 4);  // 'MBED': the profile is embedded
    for (int i = 0; i < 12; ++i)
        put(b, 0, 4);  // end points and gammas
    for (std::uint32_t v : {4u, profileAt, std::uint32_t(profile.size()), 0u})
        put(b, v, 4);
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            const QRgb p = picture.pixel(x, y);
            b.append(char(qBlue(p))).append(char(qGreen(p))).append(char(qRed(p)));
        }
        b.append(QByteArray(stride - w * 3, '\0'));
    }
    return b + profile;
}

// The picture as a file of the format carrying metadata (the profile alone when only that is
// given), written by our own writers; a bitmap holds the profile only.
inline QByteArray photoFile(Format format, const QImage& picture, const imaging::codecs::CarriedMetadata& metadata)
{
    if (format == Format::Bmp)
        return bmpWithProfile(picture, metadata.icc);
    imaging::codecs::EncodeOptions options;
    options.jpegQuality = 95;
    options.metadata = &metadata;
    QByteArray out;
    return imaging::codecs::codecFor(format).encode(picture, out, options).ok ? out : QByteArray();
}

inline QByteArray photoFile(Format format, const QImage& picture, const QByteArray& profile)
{
    return photoFile(format, picture, imaging::codecs::CarriedMetadata{profile, {}, {}});
}

// What a program that honours the profile shows of a file's numbers: the engine's conversion
// of the pixels our decoder read (so lossy coding does not count), or of the given picture.
inline QImage engineShows(const QByteArray& file, Format format, const QByteArray& profile, const QByteArray& target = {})
{
    const imaging::codecs::DecodeResult numbers = imaging::codecs::codecFor(format).decode(
        {reinterpret_cast<const std::uint8_t*>(file.constData()), std::size_t(file.size())}, {});
    return ref::toSrgb(numbers.image, profile, target);
}

// A camera's EXIF block: turned a quarter (orientation 6), a model, a copyright, the date taken,
// GPS and a thumbnail in IFD1.
inline QByteArray cameraExif(int orientation = 6)
{
    Exiv2::ExifData d;
    d["Exif.Image.Model"] = "Pictavo Test Camera";
    d["Exif.Image.Orientation"] = std::uint16_t(orientation);
    d["Exif.Image.Copyright"] = "Ann Example";
    d["Exif.Photo.DateTimeOriginal"] = "2024:05:01 10:20:30";
    d["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    QByteArray thumbnail;
    imaging::codecs::codecFor(Format::Jpeg).encode(blocks(16, 8), thumbnail, {});
    Exiv2::ExifThumb(d).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumbnail.constData()),
                                         long(thumbnail.size()));
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, d);
    return QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
}

// What Exiv2 reads from a whole file: its EXIF values by key ("(none)" when absent), whether it
// holds a thumbnail, and its XMP packet.
struct ReadBack {
    Exiv2::ExifData exif;
    std::string xmp;
    std::string value(const char* key) const
    {
        const auto it = exif.findKey(Exiv2::ExifKey(key));
        return it == exif.end() ? std::string("(none)") : it->toString();
    }
    bool hasThumbnail() const
    {
        return std::any_of(exif.begin(), exif.end(), [](const Exiv2::Exifdatum& d) { return d.groupName() == "Thumbnail"; });
    }
};

// Nothing for a kind Exiv2 does not know (PCX), which holds no metadata either.
inline ReadBack readBack(const QByteArray& file)
{
    ReadBack back;
    try {
        Exiv2::Image::AutoPtr image =
            Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(file.constData()), long(file.size()));
        image->readMetadata();
        back.exif = image->exifData();
        back.xmp = image->xmpPacket();
    } catch (const Exiv2::AnyError&) {
    }
    return back;
}

} // namespace colour_photos
