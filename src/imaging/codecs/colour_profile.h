// What a picture's pixel numbers mean: the colour space a file states (an ICC profile, sRGB, a
// PNG's gamma and primaries, an EXIF hint), the checks that keep a damaged or hostile profile
// away from the colour engine, and the profiles we make ourselves.
//
// A profile is taken only when its header and tag table hold together and it describes a
// device (display, output, input) or a colour space of RGB, grey or CMYK samples; device links,
// abstract and named-colour profiles say nothing about a picture's numbers and are ignored, as
// is anything that fails a check: the picture then loads as if it had no profile.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <span>

namespace imaging::codecs {

// Larger profiles are refused before they are read; real ones, big press tables included,
// stay far below this.
constexpr std::uint64_t kMaxProfileBytes = std::uint64_t(4) << 20;
// The 128-byte header and the tag count: nothing shorter is a profile.
constexpr std::uint64_t kMinProfileBytes = 132;

// Whether a profile claiming this many bytes may be read at all.
inline bool profileSizeAcceptable(std::uint64_t claimed)
{
    return claimed >= kMinProfileBytes && claimed <= kMaxProfileBytes;
}

// The device side of a profile: what kind of samples it takes.
enum class ProfileColours { Rgb, Grey, Cmyk };

// Checks a profile's header and tag table (never handing it to the colour engine): the colour
// space of its device side, or nothing for a profile we do not take. Bytes beyond the size the
// header states are ignored; fewer bytes than it states refuse the profile.
std::optional<ProfileColours> checkProfile(std::span<const std::uint8_t> profile);

// x, y chromaticities of a white point and three primaries, as a PNG cHRM chunk gives them.
struct Chromaticities {
    double whiteX = 0, whiteY = 0, redX = 0, redY = 0, greenX = 0, greenY = 0, blueX = 0, blueY = 0;
    bool operator==(const Chromaticities&) const = default;
};

// The sRGB (and Rec. 709) white point and primaries.
constexpr Chromaticities kSrgbChromaticities{0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};

// What the ColorSpace tag of a photo's EXIF block says.
enum class ExifColourHint {
    None,
    Srgb,      // ColorSpace 1
    AdobeRgb,  // ColorSpace 0xFFFF (uncalibrated) with the interoperability index "R03"
};

// The EXIF hint in an APP1 payload ("Exif\0\0" and a TIFF structure); None for anything else,
// a damaged block included.
ExifColourHint exifColourHint(std::span<const std::uint8_t> app1);
// The same for the TIFF structure alone (a PNG eXIf chunk's content).
ExifColourHint exifColourHintOfTiff(std::span<const std::uint8_t> tiff);

// The colour space of a decoded picture, as its decoder found it stated in the file.
struct ColourSpace {
    enum class Kind {
        Unstated,   // the file says nothing: the numbers are shown as sRGB
        Srgb,       // the numbers are sRGB: stated so (PNG sRGB chunk, BMP sRGB) or made so (CMYK)
        Icc,        // an embedded profile that passed checkProfile
        PngChunks,  // a PNG's gAMA and/or cHRM chunk without a profile
    };
    Kind kind = Kind::Unstated;
    QByteArray icc;                              // Icc: the profile, cut to its stated size
    ProfileColours iccColours = ProfileColours::Rgb;  // Icc: its device side
    double pngGamma = 0;                         // PngChunks: gAMA as a number (1/2.2 = 0.45455); 0 without
    std::optional<Chromaticities> pngPrimaries;  // PngChunks: cHRM
    // The EXIF ColorSpace tag; it counts only when nothing else is stated (kind Unstated).
    ExifColourHint exif = ExifColourHint::None;

    bool operator==(const ColourSpace&) const = default;

    static ColourSpace srgb()
    {
        ColourSpace s;
        s.kind = Kind::Srgb;
        return s;
    }
};

// The colour space of an embedded profile for a picture of the given samples: Icc when the
// profile passes checkProfile and its device side is what the samples are, Unstated otherwise.
ColourSpace colourSpaceOfProfile(std::span<const std::uint8_t> profile, ProfileColours samples);

// The colour space of a PNG's gAMA (gamma, 0 when absent) and cHRM chunks, as browsers show
// them: values out of any sensible range are ignored, gamma alone means the sRGB primaries,
// primaries alone the sRGB tone curve, and a gamma of 1/2.2 with sRGB primaries (or none) is
// sRGB itself, as libpng takes it. Unstated when nothing usable is left.
ColourSpace colourSpaceOfPngChunks(double gamma, std::optional<Chromaticities> primaries);

// The profile the picture's numbers are in: the embedded one, one made for a PNG's chunks or
// for an EXIF Adobe RGB hint. Empty when the numbers are sRGB (stated, made so, or unstated).
QByteArray profileOf(const ColourSpace& space);

// Profiles made here with the colour engine; each is made once and kept for the run.
// Adobe RGB (1998): its primaries, D65 white and a gamma of 563/256.
const QByteArray& adobeRgbProfile();
// The CMYK profile for CMYK pictures that carry none: a coated offset press (ISO 12647-2
// paper type 1 solids and overprints, with dot gain) read from a print model, as a CMYK to
// Lab table; paper white shows as white.
const QByteArray& pressProfile();
// An RGB matrix profile of the given white point and primaries and a pure gamma curve
// (display exponent, 2.2 for most files); exponent 0 gives the sRGB tone curve. Empty when the
// primaries do not make a colour space.
QByteArray rgbProfile(const Chromaticities& c, double exponent);

} // namespace imaging::codecs
