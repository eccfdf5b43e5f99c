// Colour spaces: the profile checks, the EXIF hint and the profiles made here (colour_profile.h).
//
// The checks read the ICC header (size, signature, version 2 or 4, class, device colour
// space, connection space) and the tag table (every tag inside the stated size, and the tags
// a source profile of its colour space needs), in 64-bit arithmetic. The EXIF reader follows
// IFD0 to the EXIF directory (ColorSpace, 0xA001) and from there to the interoperability
// directory (InteroperabilityIndex, 0x0001), in either byte order, every offset checked.
#include "imaging/codecs/colour_profile.h"

#include "imaging/codecs/lcms_context.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace imaging::codecs {
namespace {

constexpr std::uint32_t sig(const char (&s)[5])
{
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16
         | std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

std::uint32_t be32(std::span<const std::uint8_t> d, std::uint64_t at)
{
    return std::uint32_t(d[at]) << 24 | std::uint32_t(d[at + 1]) << 16 | std::uint32_t(d[at + 2]) << 8 | d[at + 3];
}

// Real profiles have a few dozen tags.
constexpr std::uint64_t kMaxTags = 1000;

} // namespace

std::optional<ProfileColours> checkProfile(std::span<const std::uint8_t> p)
{
    if (p.size() < kMinProfileBytes)
        return std::nullopt;
    const std::uint64_t size = be32(p, 0);
    if (!profileSizeAcceptable(size) || size > p.size())
        return std::nullopt;
    if (be32(p, 36) != sig("acsp") || (p[8] != 2 && p[8] != 4))
        return std::nullopt;
    const std::uint32_t deviceClass = be32(p, 12);
    if (deviceClass != sig("mntr") && deviceClass != sig("prtr") && deviceClass != sig("scnr")
        && deviceClass != sig("spac"))
        return std::nullopt;
    ProfileColours colours;
    switch (be32(p, 16)) {
    case sig("RGB "): colours = ProfileColours::Rgb; break;
    case sig("GRAY"): colours = ProfileColours::Grey; break;
    case sig("CMYK"): colours = ProfileColours::Cmyk; break;
    default: return std::nullopt;
    }
    const std::uint32_t pcs = be32(p, 20);
    if (pcs != sig("XYZ ") && pcs != sig("Lab "))
        return std::nullopt;

    const std::uint64_t count = be32(p, 128);
    if (count == 0 || count > kMaxTags || count > (size - kMinProfileBytes) / 12)
        return std::nullopt;
    const std::uint64_t dataStart = kMinProfileBytes + 12 * count;
    bool matrix[6] = {};
    bool greyCurve = false, table = false;
    static constexpr std::uint32_t kMatrixTags[6] = {sig("rXYZ"), sig("gXYZ"), sig("bXYZ"),
                                                     sig("rTRC"), sig("gTRC"), sig("bTRC")};
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t entry = kMinProfileBytes + 12 * i;
        const std::uint32_t tag = be32(p, entry);
        const std::uint64_t offset = be32(p, entry + 4), length = be32(p, entry + 8);
        // Every tag holds at least its type signature and reserved word, after the table.
        if (offset < dataStart || length < 8 || offset > size || length > size - offset)
            return std::nullopt;
        for (int m = 0; m < 6; ++m)
            matrix[m] = matrix[m] || tag == kMatrixTags[m];
        greyCurve = greyCurve || tag == sig("kTRC");
        table = table || tag == sig("A2B0") || tag == sig("A2B1") || tag == sig("A2B2");
    }
    const bool shaper = std::all_of(std::begin(matrix), std::end(matrix), [](bool b) { return b; });
    switch (colours) {
    case ProfileColours::Rgb: return shaper || table ? std::optional(colours) : std::nullopt;
    case ProfileColours::Grey: return greyCurve || table ? std::optional(colours) : std::nullopt;
    case ProfileColours::Cmyk: return table ? std::optional(colours) : std::nullopt;
    }
    return std::nullopt;
}

// ---- EXIF ----

namespace {

class TiffReader {
public:
    explicit TiffReader(std::span<const std::uint8_t> d) : d_(d)
    {
        if (d.size() >= 8 && ((d[0] == 'I' && d[1] == 'I') || (d[0] == 'M' && d[1] == 'M'))) {
            big_ = d[0] == 'M';
            ok_ = u16(2) == 42;
        }
    }
    bool ok() const { return ok_; }
    bool has(std::uint64_t at, std::uint64_t n) const { return at <= d_.size() && n <= d_.size() - at; }
    std::uint16_t u16(std::uint64_t at) const
    {
        if (!has(at, 2))
            return 0;
        return std::uint16_t(big_ ? d_[at] << 8 | d_[at + 1] : d_[at + 1] << 8 | d_[at]);
    }
    std::uint32_t u32(std::uint64_t at) const
    {
        if (!has(at, 4))
            return 0;
        const std::uint32_t a = u16(at), b = u16(at + 2);
        return big_ ? a << 16 | b : b << 16 | a;
    }
    const std::uint8_t* at(std::uint64_t offset) const { return d_.data() + offset; }

    // The entry of tag in the directory at ifd: its offset, or 0 when there is none.
    std::uint64_t find(std::uint64_t ifd, std::uint16_t tag) const
    {
        if (ifd < 8 || !has(ifd, 2))
            return 0;
        const std::uint64_t n = u16(ifd);
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::uint64_t e = ifd + 2 + 12 * i;
            if (!has(e, 12))
                return 0;
            if (u16(e) == tag)
                return e;
        }
        return 0;
    }
    // A directory pointer (a LONG, or the IFD type 13) in entry e.
    std::uint64_t pointer(std::uint64_t e) const
    {
        const std::uint16_t type = u16(e + 2);
        return e && (type == 4 || type == 13) && u32(e + 4) >= 1 ? u32(e + 8) : 0;
    }

private:
    std::span<const std::uint8_t> d_;
    bool big_ = false;
    bool ok_ = false;
};

constexpr std::uint16_t kExifIfdTag = 0x8769, kColorSpaceTag = 0xA001, kInteropIfdTag = 0xA005, kInteropIndexTag = 0x0001;

} // namespace

ExifColourHint exifColourHintOfTiff(std::span<const std::uint8_t> tiff)
{
    const TiffReader in(tiff);
    if (!in.ok())
        return ExifColourHint::None;
    const std::uint64_t exif = in.pointer(in.find(in.u32(4), kExifIfdTag));
    const std::uint64_t entry = in.find(exif, kColorSpaceTag);
    if (!entry || in.u16(entry + 2) != 3 || in.u32(entry + 4) < 1)
        return ExifColourHint::None;
    const std::uint16_t value = in.u16(entry + 8);
    if (value == 1)
        return ExifColourHint::Srgb;
    if (value != 0xFFFF)
        return ExifColourHint::None;
    // Uncalibrated: cameras that shoot Adobe RGB say so in the interoperability index.
    const std::uint64_t index = in.find(in.pointer(in.find(exif, kInteropIfdTag)), kInteropIndexTag);
    if (!index || in.u16(index + 2) != 2 || in.u32(index + 4) < 3)
        return ExifColourHint::None;
    // Up to four ASCII bytes sit in the entry itself; longer values lie elsewhere.
    const std::uint64_t count = in.u32(index + 4);
    const std::uint64_t at = count <= 4 ? index + 8 : in.u32(index + 8);
    if (!in.has(at, 3))
        return ExifColourHint::None;
    return std::memcmp(in.at(at), "R03", 3) == 0 ? ExifColourHint::AdobeRgb : ExifColourHint::None;
}

ExifColourHint exifColourHint(std::span<const std::uint8_t> app1)
{
    if (app1.size() < 6 || std::memcmp(app1.data(), "Exif\0\0", 6) != 0)
        return ExifColourHint::None;
    return exifColourHintOfTiff(app1.subspan(6));
}

// ---- colour spaces ----

ColourSpace colourSpaceOfProfile(std::span<const std::uint8_t> profile, ProfileColours samples)
{
    ColourSpace space;
    const std::optional<ProfileColours> colours = checkProfile(profile);
    if (!colours || *colours != samples)
        return space;
    space.kind = ColourSpace::Kind::Icc;
    space.iccColours = *colours;
    space.icc = QByteArray(reinterpret_cast<const char*>(profile.data()), qsizetype(be32(profile, 0)));
    return space;
}

namespace {

bool usableChromaticities(const Chromaticities& c)
{
    const double xy[4][2] = {{c.whiteX, c.whiteY}, {c.redX, c.redY}, {c.greenX, c.greenY}, {c.blueX, c.blueY}};
    for (const auto& p : xy)
        if (!(p[0] >= 0.0 && p[1] > 0.001 && p[0] + p[1] <= 1.0))
            return false;
    // The three primaries must span a colour space, not lie on a line.
    auto z = [](double x, double y) { return 1.0 - x - y; };
    const double det = c.redX * (c.greenY * z(c.blueX, c.blueY) - z(c.greenX, c.greenY) * c.blueY)
                     - c.greenX * (c.redY * z(c.blueX, c.blueY) - z(c.redX, c.redY) * c.blueY)
                     + c.blueX * (c.redY * z(c.greenX, c.greenY) - z(c.redX, c.redY) * c.greenY);
    return std::abs(det) > 1e-4;
}

bool nearSrgb(const Chromaticities& c)
{
    const Chromaticities& s = kSrgbChromaticities;
    const double a[8] = {c.whiteX, c.whiteY, c.redX, c.redY, c.greenX, c.greenY, c.blueX, c.blueY};
    const double b[8] = {s.whiteX, s.whiteY, s.redX, s.redY, s.greenX, s.greenY, s.blueX, s.blueY};
    for (int i = 0; i < 8; ++i)
        if (std::abs(a[i] - b[i]) > 0.005)
            return false;
    return true;
}

// Encoding gammas outside this range (display exponents from 0.5 to 10) are no real file's.
constexpr double kMinPngGamma = 0.1, kMaxPngGamma = 2.0;
constexpr double kSrgbPngGamma = 1.0 / 2.2;

} // namespace

ColourSpace colourSpaceOfPngChunks(double gamma, std::optional<Chromaticities> primaries)
{
    ColourSpace space;
    if (!(gamma >= kMinPngGamma && gamma <= kMaxPngGamma))
        gamma = 0;
    if (primaries && !usableChromaticities(*primaries))
        primaries.reset();
    if (gamma == 0 && !primaries)
        return space;
    const bool srgbPrimaries = !primaries || nearSrgb(*primaries);
    const bool srgbCurve = gamma == 0 || std::abs(gamma - kSrgbPngGamma) < 0.01 * kSrgbPngGamma;
    if (srgbPrimaries && srgbCurve)
        return ColourSpace::srgb();
    space.kind = ColourSpace::Kind::PngChunks;
    space.pngGamma = gamma;
    space.pngPrimaries = primaries;
    return space;
}

QByteArray profileOf(const ColourSpace& space)
{
    switch (space.kind) {
    case ColourSpace::Kind::Icc: return space.icc;
    case ColourSpace::Kind::PngChunks:
        return rgbProfile(space.pngPrimaries.value_or(kSrgbChromaticities),
                          space.pngGamma > 0 ? 1.0 / space.pngGamma : 0.0);
    case ColourSpace::Kind::Srgb: return {};
    case ColourSpace::Kind::Unstated: break;
    }
    return space.exif == ExifColourHint::AdobeRgb ? adobeRgbProfile() : QByteArray();
}

// ---- profiles made here ----

namespace {

// The profile's bytes with a fixed creation date in place of the engine's clock: the same
// colours must make the same bytes, which are what transforms are cached by.
QByteArray saveProfile(cmsHPROFILE profile)
{
    cmsUInt32Number length = 0;
    if (!cmsSaveProfileToMem(profile, nullptr, &length) || length < kMinProfileBytes)
        return {};
    QByteArray bytes(qsizetype(length), '\0');
    if (!cmsSaveProfileToMem(profile, bytes.data(), &length))
        return {};
    static constexpr std::uint8_t kDate[12] = {0x07, 0xE8, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};  // 2024-01-01 00:00:00
    std::memcpy(bytes.data() + 24, kDate, sizeof kDate);
    return bytes;
}

void describe(cmsContext context, cmsHPROFILE profile, const char* description)
{
    for (auto [tag, text] : {std::pair{cmsSigProfileDescriptionTag, description},
                             std::pair{cmsSigCopyrightTag, "No copyright, use freely"}}) {
        cmsMLU* mlu = cmsMLUalloc(context, 1);
        if (!mlu)
            continue;
        cmsMLUsetASCII(mlu, "en", "US", text);
        cmsWriteTag(profile, tag, mlu);
        cmsMLUfree(mlu);
    }
}

// The sRGB tone curve: IEC 61966-2-1's parametric form.
cmsToneCurve* srgbCurve(cmsContext context)
{
    const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(context, 4, params);
}

} // namespace

QByteArray rgbProfile(const Chromaticities& c, double exponent)
{
    if (!usableChromaticities(c))
        return {};
    LcmsContext context;
    if (!context)
        return {};
    cmsToneCurve* curve = exponent > 0 ? cmsBuildGamma(context.get(), exponent) : srgbCurve(context.get());
    if (!curve)
        return {};
    const cmsCIExyY white{c.whiteX, c.whiteY, 1.0};
    const cmsCIExyYTRIPLE primaries{{c.redX, c.redY, 1.0}, {c.greenX, c.greenY, 1.0}, {c.blueX, c.blueY, 1.0}};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    const LcmsProfile profile(cmsCreateRGBProfileTHR(context.get(), &white, &primaries, curves));
    cmsFreeToneCurve(curve);
    if (!profile)
        return {};
    describe(context.get(), profile.get(), "RGB from chromaticities and gamma");
    return saveProfile(profile.get());
}

const QByteArray& adobeRgbProfile()
{
    static const QByteArray profile = [] {
        LcmsContext context;
        const cmsCIExyY d65{0.3127, 0.3290, 1.0};
        const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
        cmsToneCurve* curve = cmsBuildGamma(context.get(), 563.0 / 256.0);
        cmsToneCurve* curves[3] = {curve, curve, curve};
        const LcmsProfile made(curve ? cmsCreateRGBProfileTHR(context.get(), &d65, &primaries, curves) : nullptr);
        if (curve)
            cmsFreeToneCurve(curve);
        if (!made)
            return QByteArray();
        describe(context.get(), made.get(), "Compatible with Adobe RGB (1998)");
        return saveProfile(made.get());
    }();
    return profile;
}

namespace {

// The print model behind pressProfile(): ink solids and overprints as ISO 12647-2 aims them
// for coated paper, mixed by Demichel's area weights in Yule-Nielsen's space, after a dot gain.
struct PrintModel {
    cmsCIEXYZ primaries[16];  // by ink bits: 1 cyan, 2 magenta, 4 yellow, 8 black
    cmsCIEXYZ paper;

    PrintModel()
    {
        const cmsCIELab aims[8] = {
            {95, 0, -2},   {55, -37, -50}, {48, 74, -3}, {24, 22, -46},  // paper, C, M, C+M
            {89, -5, 93},  {50, -65, 27},  {47, 68, 48}, {23, 0, 0},     // Y, C+Y, M+Y, C+M+Y
        };
        const cmsCIELab black{16, 0, 0};
        for (int i = 0; i < 8; ++i)
            cmsLab2XYZ(cmsD50_XYZ(), &primaries[i], &aims[i]);
        paper = primaries[0];
        cmsCIEXYZ k;
        cmsLab2XYZ(cmsD50_XYZ(), &k, &black);
        primaries[8] = k;
        // Black over colours: the black's filter over each, and the gloss of the surface that
        // keeps the deepest black at about L* 9.
        for (int i = 1; i < 8; ++i) {
            primaries[8 + i].X = primaries[i].X * k.X / paper.X + 0.01 * paper.X;
            primaries[8 + i].Y = primaries[i].Y * k.Y / paper.Y + 0.01 * paper.Y;
            primaries[8 + i].Z = primaries[i].Z * k.Z / paper.Z + 0.01 * paper.Z;
        }
    }

    // Ink amounts 0..1 to Lab relative to the paper, which is the PCS white.
    cmsCIELab lab(const double ink[4]) const
    {
        constexpr double kN = 1.8;  // Yule-Nielsen factor of offset on coated paper
        double area[4];
        for (int i = 0; i < 4; ++i) {
            const double t = std::clamp(ink[i], 0.0, 1.0);
            area[i] = t + 0.4 * t * (1.0 - t);  // 10% dot gain at 50%
        }
        double sum[3] = {};
        for (int p = 0; p < 16; ++p) {
            double w = 1.0;
            for (int i = 0; i < 4; ++i)
                w *= (p >> i) & 1 ? area[i] : 1.0 - area[i];
            sum[0] += w * std::pow(primaries[p].X, 1.0 / kN);
            sum[1] += w * std::pow(primaries[p].Y, 1.0 / kN);
            sum[2] += w * std::pow(primaries[p].Z, 1.0 / kN);
        }
        const cmsCIEXYZ* d50 = cmsD50_XYZ();
        const cmsCIEXYZ relative{std::pow(sum[0], kN) * d50->X / paper.X, std::pow(sum[1], kN) * d50->Y / paper.Y,
                                 std::pow(sum[2], kN) * d50->Z / paper.Z};
        cmsCIELab lab;
        cmsXYZ2Lab(d50, &lab, &relative);
        return lab;
    }
};

int samplePrint(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    const auto* model = static_cast<const PrintModel*>(cargo);
    const double ink[4] = {in[0] / 65535.0, in[1] / 65535.0, in[2] / 65535.0, in[3] / 65535.0};
    const cmsCIELab lab = model->lab(ink);
    cmsFloat2LabEncodedV2(out, &lab);
    return TRUE;
}

// Grid points a side of the table; the model is smooth, so few are needed.
constexpr cmsUInt32Number kPressGrid = 11;

} // namespace

const QByteArray& pressProfile()
{
    static const QByteArray profile = [] {
        LcmsContext context;
        const LcmsProfile made(cmsCreateProfilePlaceholder(context.get()));
        if (!made)
            return QByteArray();
        // Version 2, so that black point compensation measures this profile's own black.
        cmsSetProfileVersion(made.get(), 2.1);
        cmsSetDeviceClass(made.get(), cmsSigOutputClass);
        cmsSetColorSpace(made.get(), cmsSigCmykData);
        cmsSetPCS(made.get(), cmsSigLabData);
        cmsSetHeaderRenderingIntent(made.get(), INTENT_PERCEPTUAL);
        const PrintModel model;
        cmsPipeline* pipeline = cmsPipelineAlloc(context.get(), 4, 3);
        cmsStage* table = cmsStageAllocCLut16bit(context.get(), kPressGrid, 4, 3, nullptr);
        bool ok = pipeline && table;
        if (ok) {
            ok = cmsStageSampleCLut16bit(table, samplePrint, const_cast<PrintModel*>(&model), 0)
                 && cmsPipelineInsertStage(pipeline, cmsAT_BEGIN, table);
            if (ok)
                table = nullptr;  // the pipeline owns it now
        }
        if (ok) {
            cmsCIEXYZ paper = model.paper;
            ok = cmsWriteTag(made.get(), cmsSigAToB0Tag, pipeline) && cmsWriteTag(made.get(), cmsSigMediaWhitePointTag, &paper);
        }
        if (table)
            cmsStageFree(table);
        if (pipeline)
            cmsPipelineFree(pipeline);
        if (!ok)
            return QByteArray();
        describe(context.get(), made.get(), "Coated offset press (print model)");
        return saveProfile(made.get());
    }();
    return profile;
}

} // namespace imaging::codecs
