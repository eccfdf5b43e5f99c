// Metadata carried through conversion, read and rewritten with Exiv2 (metadata.h).
//
// Exiv2 is set up once for the process: its log muted (damaged metadata is dropped quietly,
// as a damaged profile is) and its XMP toolkit given a lock, since that toolkit keeps state
// of its own. Everything Exiv2 throws ends in the function that called it.
#include "imaging/codecs/metadata.h"

#include "imaging/codecs/colour_transform.h"
#include "imaging/codecs/orientation.h"

#include <algorithm>
#include <mutex>

#include <exiv2/exiv2.hpp>

namespace imaging::codecs {
namespace {

std::mutex xmpToolkit;

void lockXmp(void* data, bool lock)
{
    auto* m = static_cast<std::mutex*>(data);
    if (lock)
        m->lock();
    else
        m->unlock();
}

void setUpExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(lockXmp, &xmpToolkit);
    });
}

// IFD0 tags about a file's own layout: its pixels, their coding, and the other blocks that a
// writer makes for itself. A converted file has its own; the source's would be wrong there.
bool layoutTag(std::uint16_t tag)
{
    static constexpr std::uint16_t kTags[] = {
        0x00FE, 0x00FF, 0x0100, 0x0101, 0x0102, 0x0103, 0x0106, 0x0107, 0x0108, 0x0109, 0x010A, 0x0111,
        0x0115, 0x0116, 0x0117, 0x0118, 0x0119, 0x011C, 0x0122, 0x0123, 0x0124, 0x0125, 0x012D, 0x013D,
        0x013E, 0x013F, 0x0140, 0x0141, 0x0142, 0x0143, 0x0144, 0x0145, 0x0146, 0x0147, 0x014A, 0x014C,
        0x014D, 0x014E, 0x0150, 0x0151, 0x0152, 0x0153, 0x0154, 0x0155, 0x0156, 0x015B, 0x0200, 0x0201,
        0x0202, 0x0203, 0x0205, 0x0206, 0x0207, 0x0208, 0x0209, 0x0211, 0x0212, 0x0213, 0x0214, 0x02BC,
        0x83BB, 0x8649, 0x8773, 0x935C, 0xC612, 0xC613, 0xC614, 0xC634,
    };
    return std::find(std::begin(kTags), std::end(kTags), tag) != std::end(kTags);
}

// The EXIF groups a photo's data lives in: IFD0, the EXIF and GPS directories, the
// interoperability directory and the camera maker's note. Thumbnails (IFD1), sub-images and
// the pages of a TIFF stay behind.
bool photoTag(const Exiv2::Exifdatum& d)
{
    const std::string group = d.groupName();
    if (group == "Image")
        return !layoutTag(d.tag());
    return group == "Photo" || group == "GPSInfo" || group == "Iop" || group == "MakerNote"
           || Exiv2::ExifTags::isMakerGroup(group);
}

void setOrientationUpright(Exiv2::ExifData& exif)
{
    const auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (orientation == exif.end())
        return;
    // The decoder turned the picture: sides given for the stored picture change places.
    if (swapsSides(validOrientation(orientation->toLong()))) {
        const auto x = exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension"));
        const auto y = exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelYDimension"));
        if (x != exif.end() && y != exif.end()) {
            const Exiv2::Value::AutoPtr width = x->getValue();
            x->setValue(&y->value());
            y->setValue(width.get());
        }
    }
    exif["Exif.Image.Orientation"] = std::uint16_t(1);
}

QByteArray exifBlock(Exiv2::Image& image)
{
    Exiv2::ExifData exif;
    for (const Exiv2::Exifdatum& d : image.exifData())
        if (photoTag(d))
            exif.add(d);
    if (exif.empty())
        return {};
    setOrientationUpright(exif);
    Exiv2::ByteOrder order = image.byteOrder();
    if (order == Exiv2::invalidByteOrder)
        order = Exiv2::littleEndian;
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, order, exif);
    return QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
}

QByteArray xmpPacket(Exiv2::Image& image)
{
    std::string packet = image.xmpPacket();
    if (packet.empty())
        return {};
    Exiv2::XmpData& xmp = image.xmpData();
    const auto orientation = xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
    if (orientation != xmp.end() && orientation->toLong() != 1) {
        orientation->setValue("1");
        std::string upright;
        if (Exiv2::XmpParser::encode(upright, xmp, Exiv2::XmpParser::useCompactFormat | Exiv2::XmpParser::omitPacketWrapper) != 0)
            return {};  // a packet that says the wrong way up is worse than none
        packet = upright;
    }
    return QByteArray::fromStdString(packet);
}

} // namespace

CarriedMetadata carriedMetadata(std::span<const std::uint8_t> source, const ColourSpace& pixels)
{
    CarriedMetadata carried;
    carried.icc = embeddableProfile(pixels);
    setUpExiv2();
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(source.data(), long(source.size()));
        if (!image.get())
            return carried;
        image->readMetadata();
        carried.exif = exifBlock(*image);
        carried.xmp = xmpPacket(*image);
    } catch (...) {
        // Metadata Exiv2 cannot read is metadata the copy goes without.
        carried.exif.clear();
        carried.xmp.clear();
    }
    return carried;
}

bool insertTiffExif(QByteArray& tiff, const QByteArray& exif, QString* error)
{
    setUpExiv2();
    try {
        Exiv2::ExifData block;
        Exiv2::ExifParser::decode(block, reinterpret_cast<const Exiv2::byte*>(exif.constData()), std::uint32_t(exif.size()));
        Exiv2::Image::AutoPtr image =
            Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(tiff.constData()), long(tiff.size()));
        if (!image.get())
            throw Exiv2::Error(Exiv2::kerNotAnImage, "TIFF");
        image->readMetadata();
        Exiv2::ExifData& own = image->exifData();
        for (const Exiv2::Exifdatum& d : block) {
            if (!photoTag(d))
                continue;
            if (d.groupName() == "Image" && own.findKey(Exiv2::ExifKey(d.key())) != own.end() && d.key() != "Exif.Image.Orientation")
                continue;  // the file's own description of itself stays
            own[d.key()].setValue(&d.value());
        }
        image->writeXmpFromPacket(true);  // the packet the writer put there, byte for byte
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        if (io.open() != 0)
            throw Exiv2::Error(Exiv2::kerDataSourceOpenFailed, "memory");
        QByteArray out(qsizetype(io.size()), '\0');
        const long got = io.read(reinterpret_cast<Exiv2::byte*>(out.data()), long(out.size()));
        io.close();
        if (got != long(out.size()))
            throw Exiv2::Error(Exiv2::kerFailedToReadImageData);
        tiff = out;
        return true;
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromLocal8Bit(e.what());
    } catch (...) {
        if (error)
            *error = QStringLiteral("The EXIF data could not be written");
    }
    return false;
}

} // namespace imaging::codecs
