// Feeds arbitrary bytes to a conversion's metadata reading as its source file, and what that
// keeps to the writers that carry it: the EXIF block comes back upright and every writer still
// makes its file.
#include "imaging/codecs/codec.h"
#include "imaging/codecs/metadata.h"
#include "imaging/codecs/orientation.h"

#include <QImage>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace imaging::codecs;
    const CarriedMetadata carried = carriedMetadata({data, size}, ColourSpace());
    if (!carried.icc.isEmpty())
        __builtin_trap();  // numbers that state nothing carry no profile
    if (!carried.exif.isEmpty()
        && exifOrientation({reinterpret_cast<const std::uint8_t*>(carried.exif.constData()), std::size_t(carried.exif.size())}) != 1)
        __builtin_trap();
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(0xff306090u);
    EncodeOptions options;
    options.metadata = &carried;
    for (const Format format : {Format::Jpeg, Format::Png, Format::Tiff}) {
        QByteArray out;
        if (!codecFor(format).encode(picture, out, options).ok)
            __builtin_trap();
    }
    return 0;
}
