// Feeds arbitrary bytes to the EXIF orientation and colour space readers as an APP1 payload,
// with and without the signature in front, and turns a small picture the way the answer says.
#include "imaging/codecs/colour_profile.h"
#include "imaging/codecs/orientation.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace imaging::codecs;
    const int raw = exifOrientation({data, size});
    QByteArray signed_("Exif\0\0", 6);
    signed_.append(reinterpret_cast<const char*>(data), qsizetype(size));
    const int withSignature =
        exifOrientation({reinterpret_cast<const std::uint8_t*>(signed_.constData()), std::size_t(signed_.size())});
    if (raw < 1 || raw > 8 || withSignature < 1 || withSignature > 8)
        __builtin_trap();
    const std::span<const std::uint8_t> app1(reinterpret_cast<const std::uint8_t*>(signed_.constData()),
                                             std::size_t(signed_.size()));
    if (exifColourHint(app1) != exifColourHintOfTiff({data, size}))
        __builtin_trap();
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(0xff102030u);
    const QImage upright = orientUpright(picture, withSignature);
    if (upright.size() != (swapsSides(withSignature) ? QSize(2, 3) : QSize(3, 2)))
        __builtin_trap();
    return 0;
}
