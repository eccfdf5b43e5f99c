// Colour conversion of decoded pictures with Little CMS: from what a picture's numbers mean
// (colour_profile.h) to sRGB, or to another RGB profile such as a display's; perceptual intent
// with black point compensation.
//
// Transforms are made once for each distinct pair of profiles (known by their bytes), kept in
// one cache for the run, and shared by every thread: they are made without the engine's
// one-pixel cache, the only thing a conversion would otherwise write. A picture whose numbers
// are already in the target (sRGB, stated or not, or a profile that behaves as sRGB) gets no
// transform at all and costs nothing. A profile the engine refuses leaves the picture as it is,
// with a warning.
#pragma once

#include "imaging/codecs/colour_profile.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace imaging::codecs {

class ColourTransform {
public:
    struct Engine;  // the engine's handles, in colour_transform.cpp
    explicit ColourTransform(std::unique_ptr<Engine> engine);
    ~ColourTransform();
    ColourTransform(const ColourTransform&) = delete;
    ColourTransform& operator=(const ColourTransform&) = delete;

    // The kind of samples the transform takes.
    ProfileColours input() const;

    // Converts a picture in place: Format_RGB32, Format_ARGB32 and Format_ARGB32_Premultiplied
    // pixel by pixel (alpha kept), Format_Indexed8 through its colour table, Format_Grayscale8
    // from a grey profile (kept grey where the target shows greys as greys, else made RGB32).
    // Other formats, and CMYK transforms, leave the picture as it was and return false.
    // threads: how many may share a large picture's rows (the caller's among them).
    bool apply(QImage& image, int threads = 1) const;
    // count 0xAARRGGBB pixels from in to out (which may be in), alpha kept. A grey transform
    // reads the green channel.
    void convertPixels(const QRgb* in, QRgb* out, std::size_t count) const;
    // count CMYK pixels (four bytes each, in the convention the transform was made for) to
    // opaque 0xFFRRGGBB pixels. Only for CMYK transforms.
    void convertCmyk(const std::uint8_t* in, QRgb* out, std::size_t count) const;

private:
    std::unique_ptr<Engine> engine_;
};

// The transform of pictures in the given colour space to the target profile (empty: sRGB);
// null when none is needed (the numbers are in the target already) or none can be made (the
// engine refused a profile: warning, when given, says why). A CMYK space gives null: CMYK
// samples are converted by their decoder, through cmykTransform.
std::shared_ptr<const ColourTransform> colourTransform(const ColourSpace& source, const QByteArray& target = {},
                                                       QString* warning = nullptr);

// The transform of CMYK samples to sRGB through profile, or through pressProfile() when
// profile is empty or unusable. inverted: the samples count light let through (Adobe's CMYK
// JPEGs), not ink. Null only when not even the press profile can be used.
std::shared_ptr<const ColourTransform> cmykTransform(const QByteArray& profile, bool inverted,
                                                     QString* warning = nullptr);

// Converts a decoded picture to the target (empty: sRGB) in place. Returns whether its pixels
// were converted; a picture that needs nothing, or whose profile is refused (warning), is left.
// threads as for ColourTransform::apply.
bool convertColours(QImage& image, const ColourSpace& source, const QByteArray& target = {},
                    QString* warning = nullptr, int threads = 1);

// A display's profile as the screen publishes it, checked: an RGB display or colour-space
// profile that the engine takes as a target, cut to its stated size; empty otherwise, and for
// a profile that behaves as sRGB (then nothing needs converting for that screen).
QByteArray displayProfile(std::span<const std::uint8_t> published);

// The profile that a file converted from this picture should carry with its unchanged numbers:
// an RGB profile the engine accepts (the embedded one, or one made for PNG chunks or an EXIF
// Adobe RGB hint). Empty when the numbers are sRGB, or when the picture must be converted to
// sRGB before it is written (a grey profile over the RGB pixels we decode, a refused profile).
QByteArray embeddableProfile(const ColourSpace& space);

// Whether a profile behaves as sRGB (matrix and tone curves within a rounding of sRGB's), so
// that pictures in it need no conversion to be shown as sRGB.
bool behavesAsSrgb(std::span<const std::uint8_t> profile);

} // namespace imaging::codecs
