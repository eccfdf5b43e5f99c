// Feeds arbitrary bytes to the profile checks as the embedded profile of each kind of samples
// and, where they pass, to the colour engine: a small picture converted, CMYK inks converted,
// the bytes taken as a screen's profile and as the profile to carry into a converted file.
#include "imaging/codecs/colour_transform.h"

#include <QImage>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace imaging::codecs;
    const std::span<const std::uint8_t> bytes(data, size);
    const std::optional<ProfileColours> colours = checkProfile(bytes);
    QImage picture(5, 3, QImage::Format_ARGB32);
    picture.fill(qRgba(200, 30, 90, 128));
    for (ProfileColours samples : {ProfileColours::Rgb, ProfileColours::Grey, ProfileColours::Cmyk}) {
        const ColourSpace space = colourSpaceOfProfile(bytes, samples);
        const bool taken = space.kind == ColourSpace::Kind::Icc;
        if (taken != (colours == samples) || (taken && (std::size_t(space.icc.size()) > size || !profileSizeAcceptable(std::uint64_t(space.icc.size())))))
            __builtin_trap();
        if (!taken)
            continue;
        if (samples == ProfileColours::Cmyk) {
            // A profile the engine refuses falls back on the press profile, never on nothing.
            const auto transform = cmykTransform(space.icc, size % 2 == 0);
            if (!transform)
                __builtin_trap();
            const std::uint8_t inks[8] = {0, 0, 0, 0, 255, 128, 7, 64};
            QRgb out[2];
            transform->convertCmyk(inks, out, 2);
            continue;
        }
        QImage converted = picture;
        QString warning;
        convertColours(converted, space, {}, &warning);
        if (converted.size() != picture.size() || converted.pixel(0, 0) >> 24 != 128)
            __builtin_trap();
        const QByteArray carried = embeddableProfile(space);
        if (!carried.isEmpty() && carried != space.icc)
            __builtin_trap();
    }
    const QByteArray display = displayProfile(bytes);
    if (!display.isEmpty()) {
        QImage shown = picture;
        convertColours(shown, ColourSpace(), display);
    }
    return 0;
}
