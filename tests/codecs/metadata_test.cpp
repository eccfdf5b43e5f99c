// Metadata carried through conversion: what is read from a source file (EXIF fit for an
// upright picture, XMP likewise, the profile of its numbers) and what the JPEG, PNG and TIFF
// writers put into their files, read back with Exiv2 and with our own decoders.
#include "imaging/codecs/codec.h"
#include "imaging/codecs/metadata.h"
#include "imaging/codecs/registry.h"
#include "colour_reference.h"
#include "test_images.h"

#include <gtest/gtest.h>

#include <mutex>

#include <exiv2/exiv2.hpp>

using namespace imaging::codecs;
using namespace codec_fixtures;

namespace {

// Exiv2's XMP toolkit wants one set-up with a lock before threads use it; whichever of the
// program and the test comes first makes it.
void setUpXmp()
{
    // Static, because Exiv2 keeps the pointer and locks through it on later calls, long after this
    // function has returned.
    static std::mutex mutex;
    Exiv2::XmpParser::initialize(
        [](void* m, bool lock) { lock ? static_cast<std::mutex*>(m)->lock() : static_cast<std::mutex*>(m)->unlock(); },
        &mutex);
}

// Gives an empty array when encoding fails, so a caller tells failure by isEmpty(). With no
// metadata passed the picture is written bare, which is how cameraExif makes its thumbnail.
QByteArray encodeJpeg(const QImage& picture, const CarriedMetadata* metadata = nullptr)
{
    EncodeOptions options;
    options.metadata = metadata;
    QByteArray out;
    return jpegCodec().encode(picture, out, options).ok ? out : QByteArray();
}

// A camera's EXIF block: orientation, exposure, GPS, a copyright and a thumbnail in IFD1.
QByteArray cameraExif(int orientation)
{
    Exiv2::ExifData d;
    d["Exif.Image.Make"] = "Pictavo Test Camera";
    d["Exif.Image.Model"] = "Model 1";
    // The integer's width picks the Exif type: 16 bits are stored as a Short, the 32-bit sides
    // below as Longs.
    d["Exif.Image.Orientation"] = std::uint16_t(orientation);
    d["Exif.Image.Copyright"] = "Ann Example";
    d["Exif.Photo.DateTimeOriginal"] = "2024:05:01 10:20:30";
    d["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
    // The sides as stored, before any turning. They match the 64 by 32 picture cameraJpeg encodes,
    // so with orientation 6 an upright reading has to swap them.
    d["Exif.Photo.PixelXDimension"] = std::uint32_t(64);
    d["Exif.Photo.PixelYDimension"] = std::uint32_t(32);
    d["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    Exiv2::URationalValue latitude;
    // Degrees, minutes and seconds as three fractions: 52, 30 and 1234/100 = 12.34.
    latitude.read("52/1 30/1 1234/100");
    d["Exif.GPSInfo.GPSLatitude"].setValue(&latitude);
    // Exiv2 files the thumbnail's tags under the group "Thumbnail", the name the tests pass to
    // hasGroup.
    const QByteArray thumbnail = encodeJpeg(painted(16, 8));
    Exiv2::ExifThumb(d).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumbnail.constData()),
                                         long(thumbnail.size()));
    Exiv2::Blob blob;
    // The result is the bare TIFF structure, starting at its byte order mark and without the
    // "Exif\0\0" identifier that a JPEG segment puts before it. exifOf takes the same form.
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, d);
    return QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
}

// The orientation here is 6, as in the EXIF of cameraJpeg, so a reader that corrects only one of
// the two blocks is caught by the tests.
const char kXmp[] =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" tiff:Orientation=\"6\">"
    "<dc:creator><rdf:Seq><rdf:li>Ann Example</rdf:li></rdf:Seq></dc:creator>"
    "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";

Exiv2::ExifData exifOf(const QByteArray& tiffStructure)
{
    Exiv2::ExifData d;
    Exiv2::ExifParser::decode(d, reinterpret_cast<const Exiv2::byte*>(tiffStructure.constData()),
                              std::uint32_t(tiffStructure.size()));
    return d;
}

// A missing tag comes back as the text "(none)", so a test can compare for absence as for any
// value and the end iterator is never dereferenced.
std::string valueOf(const Exiv2::ExifData& d, const char* key)
{
    const auto it = d.findKey(Exiv2::ExifKey(key));
    return it == d.end() ? std::string("(none)") : it->toString();
}

bool hasGroup(const Exiv2::ExifData& d, const std::string& group)
{
    for (const auto& datum : d)
        if (datum.groupName() == group)
            return true;
    return false;
}

// A packet that does not parse and a packet without the key give different texts, so a failed
// comparison shows which of the two happened.
std::string xmpValue(const std::string& packet, const char* key)
{
    setUpXmp();
    Exiv2::XmpData x;
    if (Exiv2::XmpParser::decode(x, packet) != 0)
        return "(unreadable)";
    const auto it = x.findKey(Exiv2::XmpKey(key));
    return it == x.end() ? std::string("(none)") : it->toString();
}

// A JPEG source as a camera and an editor leave it: EXIF turned a quarter, XMP, Adobe RGB.
struct Source {
    QByteArray file;
    // The picture here is already turned; its colour space is what the tests hand to
    // carriedMetadata together with the file's bytes.
    DecodeResult decoded;
};

Source cameraJpeg()
{
    CarriedMetadata m;
    m.exif = cameraExif(6);
    m.xmp = QByteArray(kXmp);
    m.icc = colour_reference::adobeRgb();
    Source s;
    s.file = encodeJpeg(painted(64, 32), &m);
    s.decoded = jpegCodec().decode(bytesOf(s.file), {});
    return s;
}

} // namespace

TEST(CarriedMetadata, PhotoDataKeptUprightWithoutItsThumbnail)
{
    const Source source = cameraJpeg();
    ASSERT_TRUE(source.decoded.ok);
    ASSERT_EQ(source.decoded.image.size(), QSize(32, 64));  // turned upright by the decoder
    const CarriedMetadata m = carriedMetadata(bytesOf(source.file), source.decoded.colourSpace);
    EXPECT_EQ(m.icc, colour_reference::adobeRgb());

    const Exiv2::ExifData exif = exifOf(m.exif);
    // The pixels were turned on decoding, so the tag must say 1. Were 6 left in place, a viewer
    // would turn the picture a second time.
    EXPECT_EQ(valueOf(exif, "Exif.Image.Orientation"), "1");
    EXPECT_EQ(valueOf(exif, "Exif.Image.Make"), "Pictavo Test Camera");
    EXPECT_EQ(valueOf(exif, "Exif.Image.Copyright"), "Ann Example");
    EXPECT_EQ(valueOf(exif, "Exif.Photo.DateTimeOriginal"), "2024:05:01 10:20:30");
    EXPECT_EQ(valueOf(exif, "Exif.Photo.ExposureTime"), "1/250");
    EXPECT_EQ(valueOf(exif, "Exif.GPSInfo.GPSLatitude"), "52/1 30/1 1234/100");
    // The sides the block gives are the upright picture's.
    EXPECT_EQ(valueOf(exif, "Exif.Photo.PixelXDimension"), "32");
    EXPECT_EQ(valueOf(exif, "Exif.Photo.PixelYDimension"), "64");
    EXPECT_FALSE(hasGroup(exif, "Thumbnail"));

    const std::string xmp = m.xmp.toStdString();
    EXPECT_EQ(xmpValue(xmp, "Xmp.tiff.Orientation"), "1");
    EXPECT_EQ(xmpValue(xmp, "Xmp.dc.creator"), "Ann Example");
}

struct WriterCase {
    // Also becomes the end of the test's name, where GoogleTest accepts only letters, digits and
    // underscores: hence "tiff_lzw".
    const char* name;
    Format format;
    TiffCompression compression;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WriterCase. Without it a failure would print the struct's raw bytes.
void PrintTo(const WriterCase& c, std::ostream* os)
{
    *os << c.name;
}

class MetadataWriter : public testing::TestWithParam<WriterCase> {};

TEST_P(MetadataWriter, PutsProfileExifAndXmpWhereTheFormatKeepsThem)
{
    const WriterCase& c = GetParam();
    const Source source = cameraJpeg();
    const CarriedMetadata m = carriedMetadata(bytesOf(source.file), source.decoded.colourSpace);
    ASSERT_FALSE(m.exif.isEmpty());
    EncodeOptions options;
    options.tiffCompression = c.compression;
    // Both files come from the same picture and options, the plain one before the metadata is set,
    // so metadata is the only difference between them.
    QByteArray plain, carried;
    ASSERT_TRUE(codecFor(c.format).encode(source.decoded.image, plain, options).ok);
    options.metadata = &m;
    ASSERT_TRUE(codecFor(c.format).encode(source.decoded.image, carried, options).ok);

    // Read back by Exiv2.
    setUpXmp();
    // Exiv2 reads from this memory without taking a copy, so the bytes must stay alive and
    // unchanged as long as the image is used.
    Exiv2::Image::AutoPtr image =
        Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(carried.constData()), long(carried.size()));
    ASSERT_TRUE(image.get());
    // Until this call the image's EXIF, XMP and profile are empty.
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    EXPECT_EQ(valueOf(exif, "Exif.Image.Make"), "Pictavo Test Camera");
    EXPECT_EQ(valueOf(exif, "Exif.Image.Orientation"), "1");
    EXPECT_EQ(valueOf(exif, "Exif.GPSInfo.GPSLatitude"), "52/1 30/1 1234/100");
    EXPECT_EQ(valueOf(exif, "Exif.Photo.ExposureTime"), "1/250");
    EXPECT_FALSE(hasGroup(exif, "Thumbnail"));
    ASSERT_TRUE(image->iccProfileDefined());
    // Built from pointer and length, since a profile is binary and holds zero bytes.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(image->iccProfile()->pData_), image->iccProfile()->size_), m.icc);
    EXPECT_EQ(xmpValue(image->xmpPacket(), "Xmp.dc.creator"), "Ann Example");

    // Read back by our decoder: the profile, and the same pixels as the file without metadata.
    const DecodeResult withMetadata = codecFor(c.format).decode(bytesOf(carried), {});
    const DecodeResult without = codecFor(c.format).decode(bytesOf(plain), {});
    ASSERT_TRUE(withMetadata.ok) << withMetadata.error.toStdString();
    EXPECT_EQ(withMetadata.colourSpace.icc, m.icc);
    EXPECT_EQ(withMetadata.image.size(), QSize(32, 64));  // orientation 1: stands as written
    // Compared with the plain file and not with the source picture, because JPEG is lossy and
    // would not give the source's pixels back exactly.
    EXPECT_EQ(withMetadata.image, without.image);
}

INSTANTIATE_TEST_SUITE_P(Formats, MetadataWriter,
                         testing::Values(WriterCase{"jpeg", Format::Jpeg, TiffCompression::None},
                                         WriterCase{"png", Format::Png, TiffCompression::None},
                                         WriterCase{"tiff", Format::Tiff, TiffCompression::None},
                                         WriterCase{"tiff_lzw", Format::Tiff, TiffCompression::Lzw}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CarriedMetadata, TiffSourceLeavesItsOwnLayoutBehind)
{
    CarriedMetadata m;
    m.exif = cameraExif(1);
    m.icc = colour_reference::proPhoto();
    m.xmp = QByteArray(kXmp);
    EncodeOptions options;
    options.metadata = &m;
    options.tiffCompression = TiffCompression::Lzw;
    QByteArray tiff;
    ASSERT_TRUE(tiffCodec().encode(painted(20, 10), tiff, options).ok);
    const DecodeResult r = tiffCodec().decode(bytesOf(tiff), {});
    const CarriedMetadata carried = carriedMetadata(bytesOf(tiff), r.colourSpace);
    const Exiv2::ExifData exif = exifOf(carried.exif);
    EXPECT_EQ(valueOf(exif, "Exif.Image.Make"), "Pictavo Test Camera");
    // A TIFF keeps camera tags such as Make in the same directory as the tags describing its own
    // strips, compression and embedded blocks. The latter are true only of the file they came from
    // and must not travel on.
    for (const char* layout : {"Exif.Image.ImageWidth", "Exif.Image.StripOffsets", "Exif.Image.Compression",
                               "Exif.Image.BitsPerSample", "Exif.Image.InterColorProfile", "Exif.Image.XMLPacket"})
        EXPECT_EQ(valueOf(exif, layout), "(none)") << layout;
    EXPECT_EQ(carried.icc, m.icc);
    EXPECT_EQ(xmpValue(carried.xmp.toStdString(), "Xmp.dc.creator"), "Ann Example");
}

TEST(CarriedMetadata, WhatCannotBeReadIsLeftOut)
{
    const QByteArray good = cameraJpeg().file;
    QByteArray scrambled = good;
    // The length is given because the identifier ends in two zero bytes, which a plain C string
    // would lose.
    const qsizetype exifAt = scrambled.indexOf(QByteArray("Exif\0\0", 6));
    ASSERT_GT(exifAt, 0);
    // Flips bits in 194 bytes after the six-byte identifier, which itself stays intact. The byte
    // order mark goes too: 'I' is 0x49, and 0x49 ^ 0x5A = 0x13. The cut case below keeps 34 bytes
    // of the same structure.
    for (qsizetype i = exifAt + 6; i < exifAt + 200; ++i)
        scrambled[i] = char(scrambled[i] ^ 0x5A);
    const struct {
        const char* name;
        QByteArray file;
    } cases[] = {
        {"scrambled EXIF", scrambled},
        {"cut inside its EXIF", good.left(exifAt + 40)},
        {"no file at all", QByteArray()},
        {"not a picture", QByteArray("plain text, no picture here")},
        {"a plain PNG", [] {
             QByteArray png;
             pngCodec().encode(painted(8, 8), png, {});
             return png;
         }()},
    };
    for (const auto& c : cases) {
        // An empty colour space is passed, so no profile from the caller can make the result
        // non-empty.
        const CarriedMetadata m = carriedMetadata(bytesOf(c.file), ColourSpace());
        // Metadata that does not read is no metadata; the conversion goes on without it.
        EXPECT_TRUE(m.empty()) << c.name;
    }
}

TEST(MetadataWriter, JpegLeavesOutEXIFTooLargeForASegment)
{
    // A block that Exiv2 would never make (it drops large tags), as a caller may hand one.
    CarriedMetadata m;
    m.exif = QByteArray("II*\0\x08\0\0\0\x01\0\x98\x82\x02\0", 14);  // IFD0: one Copyright entry
    // The text starts at offset 26: the 14 bytes above plus the three 4-byte numbers appended
    // next, which are its length, its offset and a zero for "no further directory". A JPEG
    // segment's length field has two bytes and ends at 65535, so 70000 cannot fit.
    const std::uint32_t count = 70000, at = 26;
    for (std::uint32_t v : {count, at, 0u})
        for (int i = 0; i < 4; ++i)
            m.exif.append(char((v >> (8 * i)) & 0xFF));
    // The count of an ASCII tag includes its closing zero, hence 69999 letters and one zero byte.
    m.exif.append(QByteArray(count - 1, 'c') + QByteArray(1, '\0'));
    m.icc = colour_reference::adobeRgb();
    const QByteArray file = encodeJpeg(painted(16, 16), &m);
    ASSERT_FALSE(file.isEmpty());
    EXPECT_EQ(file.indexOf(QByteArray("Exif\0\0", 6)), -1);
    const DecodeResult r = jpegCodec().decode(bytesOf(file), {});
    ASSERT_TRUE(r.ok);
    // Only the oversized block is dropped; encoding succeeds and the profile is still written.
    EXPECT_EQ(r.colourSpace.icc, m.icc);
}
