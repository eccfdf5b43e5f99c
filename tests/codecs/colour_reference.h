// Little CMS's own conversion of the numbers a test writes into a file: the reference that the
// codecs' colour handling is held to. Profiles are made here with the engine, apart from the
// program's own makers, except the press profile, which is the program's definition of CMYK
// without a profile.
#pragma once

#include "imaging/codecs/colour_profile.h"

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <vector>

#include <lcms2.h>

namespace colour_reference {

inline QByteArray saved(cmsHPROFILE profile)
{
    cmsUInt32Number length = 0;
    cmsSaveProfileToMem(profile, nullptr, &length);
    QByteArray bytes(qsizetype(length), '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &length);
    cmsCloseProfile(profile);
    return bytes;
}

// An RGB matrix profile with a pure gamma curve.
inline QByteArray rgbProfile(cmsCIExyY white, cmsCIExyYTRIPLE primaries, double gamma)
{
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return saved(p);
}

inline QByteArray adobeRgb()
{
    return rgbProfile({0.3127, 0.3290, 1}, {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}}, 563.0 / 256.0);
}

inline QByteArray proPhoto()
{
    return rgbProfile({0.3457, 0.3585, 1}, {{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}}, 1.8);
}

// sRGB's primaries with red and green changed places: a file that ignores it is plainly wrong.
inline QByteArray swappedRedGreen()
{
    return rgbProfile({0.3127, 0.3290, 1}, {{0.30, 0.60, 1}, {0.64, 0.33, 1}, {0.15, 0.06, 1}}, 2.2);
}

inline QByteArray srgb()
{
    return saved(cmsCreate_sRGBProfile());
}

inline QByteArray grey(double gamma)
{
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return saved(p);
}

// count samples of the given engine format through profile to 8-bit sRGB, perceptual intent
// with black point compensation (target: another RGB profile instead of sRGB).
inline std::vector<QRgb> toSrgb(const QByteArray& profile, cmsUInt32Number format, const void* samples,
                                std::size_t count, const QByteArray& target = {})
{
    cmsHPROFILE from = cmsOpenProfileFromMem(profile.constData(), cmsUInt32Number(profile.size()));
    cmsHPROFILE to = target.isEmpty() ? cmsCreate_sRGBProfile()
                                      : cmsOpenProfileFromMem(target.constData(), cmsUInt32Number(target.size()));
    cmsHTRANSFORM t = cmsCreateTransform(from, format, to, TYPE_RGB_8, INTENT_PERCEPTUAL, cmsFLAGS_BLACKPOINTCOMPENSATION);
    std::vector<std::uint8_t> rgb(count * 3);
    if (t) {
        cmsDoTransform(t, samples, rgb.data(), cmsUInt32Number(count));
        cmsDeleteTransform(t);
    }
    cmsCloseProfile(from);
    cmsCloseProfile(to);
    std::vector<QRgb> out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = qRgb(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    return out;
}

// The picture's opaque pixels taken as numbers in profile, converted by the engine.
inline QImage toSrgb(const QImage& picture, const QByteArray& profile, const QByteArray& target = {})
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    QImage out(picture.size(), QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const std::vector<QRgb> line = toSrgb(profile, TYPE_RGB_8, rgb.constScanLine(y), std::size_t(rgb.width()), target);
        std::copy(line.begin(), line.end(), reinterpret_cast<QRgb*>(out.scanLine(y)));
    }
    return out;
}

// One CMYK colour (ink amounts, 255 full) through the press profile; its transform is made once.
inline QRgb pressed(int c, int m, int y, int k)
{
    static const cmsHTRANSFORM transform = [] {
        const QByteArray& press = imaging::codecs::pressProfile();
        cmsHPROFILE from = cmsOpenProfileFromMem(press.constData(), cmsUInt32Number(press.size()));
        cmsHPROFILE to = cmsCreate_sRGBProfile();
        cmsHTRANSFORM t = cmsCreateTransform(from, TYPE_CMYK_8, to, TYPE_RGB_8, INTENT_PERCEPTUAL,
                                             cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE);
        cmsCloseProfile(from);
        cmsCloseProfile(to);
        return t;
    }();
    const std::uint8_t inks[4] = {std::uint8_t(c), std::uint8_t(m), std::uint8_t(y), std::uint8_t(k)};
    std::uint8_t rgb[3] = {};
    cmsDoTransform(transform, inks, rgb, 1);
    return qRgb(rgb[0], rgb[1], rgb[2]);
}

} // namespace colour_reference
