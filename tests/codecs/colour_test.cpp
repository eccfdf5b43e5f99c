// Colour spaces read from files and pictures converted with them, held to Little CMS's own
// conversion of the same numbers: profiles that make any file ignoring them plainly wrong (red
// and green swapped), wide gamuts, CMYK with and without a profile, PNG gamma and primaries,
// and the profiles that must be ignored.
#include "imaging/codecs/codec.h"
#include "imaging/codecs/colour_transform.h"
#include "imaging/codecs/dib.h"
#include "imaging/codecs/metadata.h"
#include "imaging/codecs/registry.h"
#include "colour_reference.h"
#include "file_writers.h"
#include "test_images.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csetjmp>
#include <cstring>
#include <thread>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

using namespace imaging::codecs;
using namespace codec_fixtures;
namespace ref = colour_reference;

namespace {

// The view owns nothing, so the array has to outlive its use. A temporary such as ref::grey(2.2)
// lasts until the end of the full expression it is passed in, which covers a call that only reads
// it.
std::span<const std::uint8_t> span(const QByteArray& b)
{
    return bytesOf(b);
}

// The largest difference of any channel between two pictures of one size.
int maxDifference(const QImage& a, const QImage& b)
{
    // Both go to straight ARGB32 so that pictures of different formats compare by colour. The
    // loops run over the first picture's size only, so a second one of another size has to be
    // ruled out by the caller.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    int worst = 0;
    for (int j = 0; j < x.height(); ++j)
        for (int i = 0; i < x.width(); ++i) {
            const QRgb p = x.pixel(i, j), q = y.pixel(i, j);
            // Alpha is left out, so a test that cares about transparency has to compare it
            // separately.
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

// ICC header and tag table numbers are big-endian: 100 << 20, which is 0x06400000, goes in as 06
// 40 00 00. It overwrites four bytes in place and never grows the array, so at + 3 must lie inside
// it.
void setBe32(QByteArray& b, int at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
}

// Takes the array by value, so the caller's profile stays as it was and one good profile can seed
// many altered ones. The reference to char[5] makes the compiler insist on exactly four characters
// and a terminator; the terminator is not copied.
QByteArray withField(QByteArray b, int at, const char (&sig)[5])
{
    std::memcpy(b.data() + at, sig, 4);
    return b;
}

// A profile with a large private tag: more than one JPEG segment's worth.
QByteArray bigAdobeRgb()
{
    // A JPEG segment holds at most 65533 bytes after its length field, and 14 of those go to the
    // profile chunk's name and numbering, leaving 65519. The 150000 bytes of filler alone
    // therefore need three chunks, since two hold 131038.
    const QByteArray small = ref::adobeRgb();
    cmsHPROFILE p = cmsOpenProfileFromMem(small.constData(), cmsUInt32Number(small.size()));
    std::vector<std::uint8_t> filler(150000, 0x5A);
    // Tag data in a profile opens with a four-character type and four reserved zero bytes.
    // cmsWriteRawTag stores the bytes as given, so they have to be put in here.
    std::memcpy(filler.data(), "data\0\0\0\0", 8);
    cmsWriteRawTag(p, cmsTagSignature(0x70696374), filler.data(), cmsUInt32Number(filler.size()));
    // saved() also closes the handle, so it must not be used or closed again after this.
    return ref::saved(p);
}

// A CMYK profile of its own for the tests: inks as plain subtractive sRGB, nothing like a press.
QByteArray plainCmyk()
{
    cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    // The version is set before the tags are written because it decides how the engine stores
    // them: a version 2 profile gets a 16-bit table type, whose Lab encoding the sampler below has
    // to match.
    cmsSetProfileVersion(p, 2.1);
    cmsSetDeviceClass(p, cmsSigOutputClass);
    cmsSetColorSpace(p, cmsSigCmykData);
    cmsSetPCS(p, cmsSigLabData);
    cmsPipeline* pipe = cmsPipelineAlloc(nullptr, 4, 3);
    // Nine grid points for each of four inks give 9^4 = 6561 nodes with three outputs each. The
    // sampler below is called once per node to fill them.
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    cmsStageSampleCLut16bit(
        clut,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) -> int {
            // Inputs run from 0 to 65535 for full ink. Black scales all three channels alike, so
            // full black gives 0 whatever the other inks are.
            const double k = 1.0 - in[3] / 65535.0;
            double rgb[3];
            for (int c = 0; c < 3; ++c) {
                const double v = (1.0 - in[c] / 65535.0) * k;
                // Undoes the sRGB curve, because the matrix that follows works on linear light.
                rgb[c] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            }
            // These are sRGB's primaries adapted to D50, the white that profiles connect through.
            // With no ink all three channels are 1 and the rows add up to 0.9643, 1.0000, 0.8251,
            // which is D50 itself, so bare paper comes out as white.
            const cmsCIEXYZ xyz{0.4361 * rgb[0] + 0.3851 * rgb[1] + 0.1431 * rgb[2],
                                0.2225 * rgb[0] + 0.7169 * rgb[1] + 0.0606 * rgb[2],
                                0.0139 * rgb[0] + 0.0971 * rgb[1] + 0.7141 * rgb[2]};
            cmsCIELab lab;
            // A null white point means D50 to the engine, in keeping with the matrix above.
            cmsXYZ2Lab(nullptr, &lab, &xyz);
            // The version 2 encoding of Lab scales the values differently from version 4. Using
            // the other one here would shift every colour read back from this profile.
            cmsFloat2LabEncodedV2(out, &lab);
            return TRUE;
        },
        nullptr, 0);
    // The pipeline owns the stage from here on, so only the pipeline is freed.
    cmsPipelineInsertStage(pipe, cmsAT_BEGIN, clut);
    cmsWriteTag(p, cmsSigAToB0Tag, pipe);
    // cmsWriteTag keeps a copy of its own, so the pipeline can go before the profile is saved.
    cmsPipelineFree(pipe);
    cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    return ref::saved(p);
}

// Blocks of flat colours, the primaries among them: lossy coding keeps them, and a profile
// that swaps red and green turns the red block green.
QImage blocks()
{
    // The first four colours fill the top row of blocks and the last four the bottom row. Tests
    // sample the top left block as pure red, so the first entry has to stay where it is.
    static const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(240, 200, 40),
                                   qRgb(20, 20, 20), qRgb(250, 250, 250), qRgb(128, 128, 128), qRgb(200, 90, 170)};
    QImage image(64, 32, QImage::Format_RGB32);
    // Blocks of 16 pixels line up with the largest unit JPEG commonly codes together when it
    // halves the colour resolution, so no unit mixes two colours. Pixel (40, 20) takes index 2 + 4
    // * 1 = 6, the middle grey.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            image.setPixel(x, y, colours[x / 16 + 4 * (y / 16)]);
    return image;
}

// Writes the picture with the program's own encoder. A failed encode gives an empty array, which
// callers test for before decoding.
QByteArray encodeWithProfile(Format format, const QImage& picture, const QByteArray& profile)
{
    CarriedMetadata metadata;
    metadata.icc = profile;
    EncodeOptions options;
    options.jpegQuality = 95;
    // The options hold only a pointer to the metadata, so the metadata must stay alive until
    // encode returns.
    options.metadata = &metadata;
    QByteArray out;
    return codecFor(format).encode(picture, out, options).ok ? out : QByteArray();
}

// A 24-bit bitmap with a 124-byte header: colour space type, and an embedded profile after the
// pixels (or a linked one's name), as writers place them.
QByteArray bmpV5(const QImage& picture, std::uint32_t csType, const QByteArray& profile)
{
    const int w = picture.width(), h = picture.height();
    // Bitmap rows are padded to a multiple of four bytes: 63 pixels need 189 bytes and get 192,
    // while the 64 pixels of blocks() need 192 and get no padding.
    const int stride = (w * 3 + 3) / 4 * 4;
    // The two offsets have different origins: the pixels' is counted from the start of the file,
    // the profile's from the start of the 124-byte header, 14 bytes in. For a 64 x 32 picture the
    // profile offset is 124 + 6144 = 6268, which is byte 6282 of the file, right behind the
    // pixels.
    const std::uint32_t pixelsAt = 14 + 124, profileAt = 124 + std::uint32_t(stride * h);
    QByteArray b;
    b.append("BM", 2);
    put32(b, pixelsAt + std::uint32_t(stride * h + profile.size()));
    put32(b, 0);
    put32(b, pixelsAt);
    put32(b, 124);
    put32(b, std::uint32_t(w));
    put32(b, std::uint32_t(h));
    put16(b, 1);
    put16(b, 24);
    // The fields before this take 16 bytes of the header. These six bring it to 40, the masks to
    // 56, the colour space type to 60 and the end points and gammas to 108; the last four fields
    // complete the 124.
    for (int i = 0; i < 6; ++i)
        put32(b, 0);  // compression .. important colours
    for (int i = 0; i < 4; ++i)
        put32(b, 0);  // masks
    put32(b, csType);
    for (int i = 0; i < 12; ++i)
        put32(b, 0);  // end points and gammas
    put32(b, 4);      // intent: perceptual
    put32(b, profile.isEmpty() ? 0 : profileAt);
    put32(b, std::uint32_t(profile.size()));
    put32(b, 0);
    // A positive height means that rows are stored from the bottom up, and 24-bit pixels go in as
    // blue, green, red.
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            const QRgb p = picture.pixel(x, y);
            put8(b, unsigned(qBlue(p)));
            put8(b, unsigned(qGreen(p)));
            put8(b, unsigned(qRed(p)));
        }
        for (int i = w * 3; i < stride; ++i)
            put8(b, 0);
    }
    return b + profile;
}

// Decodes from memory through the registry's codec for the format. Leaving target out passes a
// default QSize, which is not a valid size; the thumbnail check passes a real one.
DecodeResult decode(Format format, const QByteArray& file, QSize target = {})
{
    DecodeOptions options;
    options.target = target;
    return codecFor(format).decode(span(file), options);
}

} // namespace

// ---- profile checks ----

TEST(ProfileCheck, TakesSourceProfilesAndRefusesTheRest)
{
    // Each refused case but one of length changes a single field of this one valid profile, so a
    // refusal points at that field. The offsets are those of the ICC header: size at 0, version at
    // 8, class at 12, data colour space at 16, signature at 36, tag count at 128, then table
    // entries of 12 bytes from 132.
    const QByteArray srgb = ref::srgb();
    QByteArray claimsHuge = srgb;
    setBe32(claimsHuge, 0, 100u << 20);
    QByteArray tagPastEnd = srgb;
    // The offset itself still lies inside the file, but only four bytes follow it, fewer than any
    // tag's data takes. A check of the offset without the length would let this through.
    setBe32(tagPastEnd, 132 + 4, std::uint32_t(srgb.size() - 4));  // the first tag's offset
    QByteArray manyTags = srgb;
    // 0x10000000 entries of 12 bytes would make a table of about 3 GB, so the count has to be held
    // against the file's length before the table is walked.
    setBe32(manyTags, 128, 0x10000000);
    QByteArray noTags = srgb;
    setBe32(noTags, 128, 0);
    QByteArray version5 = srgb;
    version5[8] = 5;
    const struct {
        const char* name;
        QByteArray bytes;
        std::optional<ProfileColours> want;
    } cases[] = {
        {"sRGB", srgb, ProfileColours::Rgb},
        {"grey", ref::grey(2.2), ProfileColours::Grey},
        {"press CMYK", pressProfile(), ProfileColours::Cmyk},
        {"input class (scanners, cameras)", withField(srgb, 12, "scnr"), ProfileColours::Rgb},
        {"colour space class", withField(srgb, 12, "spac"), ProfileColours::Rgb},
        {"with bytes after its stated size", srgb + QByteArray(100, 'x'), ProfileColours::Rgb},
        {"cut short", srgb.left(srgb.size() - 10), std::nullopt},
        {"claims 100 MB", claimsHuge, std::nullopt},
        {"no signature", withField(srgb, 36, "nope"), std::nullopt},
        {"device link", withField(srgb, 12, "link"), std::nullopt},
        {"abstract", withField(srgb, 12, "abst"), std::nullopt},
        {"named colours", withField(srgb, 12, "nmcl"), std::nullopt},
        {"L*a*b* data", withField(srgb, 16, "Lab "), std::nullopt},
        {"version 5", version5, std::nullopt},
        {"tag past the end", tagPastEnd, std::nullopt},
        {"absurd tag count", manyTags, std::nullopt},
        {"no tags", noTags, std::nullopt},
        {"header only", srgb.left(100), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkProfile(span(c.bytes)), c.want) << c.name;

    // A profile of the wrong colours for the samples is no profile of the picture.
    EXPECT_EQ(colourSpaceOfProfile(span(ref::grey(2.2)), ProfileColours::Rgb).kind, ColourSpace::Kind::Unstated);
    // Bytes after the size stated in the header are cut off rather than carried along, so the
    // profile kept equals the one without them.
    const ColourSpace trimmed = colourSpaceOfProfile(span(srgb + QByteArray(100, 'x')), ProfileColours::Rgb);
    EXPECT_EQ(trimmed.icc, srgb);
}

TEST(ProfileCheck, ProfileTheEngineRefusesIsAWarningAndChangesNothing)
{
    // Header and tag table hold together, the red colorant's data does not.
    QByteArray broken = ref::adobeRgb();
    // Opened before the damage is done, so this shows only that the starting profile is sound.
    const cmsHPROFILE open = cmsOpenProfileFromMem(broken.constData(), cmsUInt32Number(broken.size()));
    ASSERT_TRUE(open);
    cmsCloseProfile(open);
    // The tag count is a big-endian number at 128. Reading its last byte is enough for a small
    // profile like this one, which has far fewer than 256 tags.
    for (std::uint32_t i = 0, n = std::uint32_t(broken.at(131) & 0xFF); i < n; ++i) {
        const int entry = 132 + 12 * int(i);
        if (broken.mid(entry, 4) == "rXYZ" || broken.mid(entry, 4) == "rTRC") {
            // The four bytes after a tag's signature give its data's offset, big-endian. The cast
            // to uint8 comes first because char may be signed, and a byte of 0x80 or more would
            // otherwise fill the upper bits with ones.
            const std::uint32_t offset = std::uint32_t(std::uint8_t(broken[entry + 4])) << 24
                                         | std::uint32_t(std::uint8_t(broken[entry + 5])) << 16
                                         | std::uint32_t(std::uint8_t(broken[entry + 6])) << 8 | std::uint8_t(broken[entry + 7]);
            // Overwrites the type that opens the tag's data and leaves the table alone. The
            // profile therefore still passes colourSpaceOfProfile, and the failure comes only when
            // a transform is made from it.
            std::memcpy(broken.data() + offset, "junk", 4);
        }
    }
    const ColourSpace space = colourSpaceOfProfile(span(broken), ProfileColours::Rgb);
    ASSERT_EQ(space.kind, ColourSpace::Kind::Icc);
    QImage picture = blocks();
    // The copy shares its pixels with picture until one of them is written to, so a conversion
    // that changed anything before failing would show up in the comparison below.
    const QImage before = picture;
    QString warning;
    EXPECT_FALSE(convertColours(picture, space, {}, &warning));
    EXPECT_FALSE(warning.isEmpty());
    EXPECT_EQ(picture, before);
    // A profile that makes no transform must not be written into a new file either.
    EXPECT_TRUE(embeddableProfile(space).isEmpty());
}

// ---- profiles read from each kind of file ----

struct ProfiledCase {
    const char* name;
    Format format;
    // A function rather than the bytes, so that the profile is made when the test runs and not
    // while the parameters are registered.
    QByteArray (*profile)();
};

// GoogleTest finds this by its name and argument type and uses it to print a failing parameter;
// without it the report would show the struct's raw bytes.
void PrintTo(const ProfiledCase& c, std::ostream* os)
{
    *os << c.name;
}

// Carries the parameter for the TEST_P below. Its cases run under the name Kinds/ProfiledFile,
// apart from the plain ProfiledFile tests further down.
class ProfiledFile : public testing::TestWithParam<ProfiledCase> {};

TEST_P(ProfiledFile, ShowsAsTheEngineConvertsItsNumbers)
{
    const ProfiledCase& c = GetParam();
    // Made once and kept: a second call could store another creation time, and the byte comparison
    // with the decoded profile would fail.
    const QByteArray profile = c.profile();
    const QImage picture = blocks();
    // The bitmap is put together by bmpV5, while the other kinds go through the program's encoder.
    // Only the first therefore tests decoding without leaning on our own writer.
    const QByteArray file = c.format == Format::Bmp ? bmpV5(picture, kLcsEmbedded, profile)
                                                    : encodeWithProfile(c.format, picture, profile);
    ASSERT_FALSE(file.isEmpty());
    const DecodeResult r = decode(c.format, file);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    ASSERT_EQ(r.colourSpace.kind, ColourSpace::Kind::Icc);
    EXPECT_EQ(r.colourSpace.icc, profile);

    // convertColours works in place, so the conversion gets a copy and r.image keeps the numbers
    // read from the file for the reference.
    QImage shown = r.image;
    ASSERT_TRUE(convertColours(shown, r.colourSpace));
    // The reference starts from the decoded pixels, not from the picture that was encoded. JPEG's
    // losses are thus the same on both sides, and the tolerance of 1 covers only rounding between
    // the two conversions.
    EXPECT_LE(maxDifference(shown, ref::toSrgb(r.image, profile)), 1);
    // A thumbnail decode states the same colours.
    EXPECT_EQ(decode(c.format, file, QSize(8, 4)).colourSpace, r.colourSpace);
}

// The names become part of the test names, which GoogleTest allows to hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, ProfiledFile,
                         testing::Values(ProfiledCase{"jpeg_adobe", Format::Jpeg, ref::adobeRgb},
                                         ProfiledCase{"jpeg_swapped", Format::Jpeg, ref::swappedRedGreen},
                                         ProfiledCase{"jpeg_two_segments", Format::Jpeg, bigAdobeRgb},
                                         ProfiledCase{"png_prophoto", Format::Png, ref::proPhoto},
                                         ProfiledCase{"png_swapped", Format::Png, ref::swappedRedGreen},
                                         ProfiledCase{"tiff_swapped", Format::Tiff, ref::swappedRedGreen},
                                         ProfiledCase{"tiff_adobe", Format::Tiff, ref::adobeRgb},
                                         ProfiledCase{"bmp_swapped", Format::Bmp, ref::swappedRedGreen},
                                         ProfiledCase{"bmp_prophoto", Format::Bmp, ref::proPhoto}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProfiledFile, SwappedProfileTurnsRedGreen)
{
    // PNG is lossless, so the red block arrives as exactly 255, 0, 0. In this profile the red
    // primary sits at 0.30, 0.60, which is sRGB's green, so the block has to come out close to
    // pure green.
    const QByteArray file = encodeWithProfile(Format::Png, blocks(), ref::swappedRedGreen());
    DecodeResult r = decode(Format::Png, file);
    ASSERT_TRUE(convertColours(r.image, r.colourSpace));
    const QRgb red = r.image.pixel(8, 8);  // the red block
    EXPECT_GT(qGreen(red), 200);
    EXPECT_LT(qRed(red), 60);
}

TEST(ProfiledFile, BitmapColourSpaceTypes)
{
    const QImage picture = blocks();
    // The path has 22 characters; the length of 23 takes in the terminating zero, so the name is
    // stored as a C string.
    const QByteArray linked = QByteArray("/somewhere/profile.icc", 23);
    QByteArray huge = bmpV5(picture, kLcsEmbedded, ref::adobeRgb());
    // The size field of the profile: 100 MB claimed, the file far shorter.
    const int sizeField = 14 + 116;
    // Bitmap fields are little-endian, unlike those inside a profile: 0x06400000 goes in as 00 00
    // 40 06.
    const std::uint32_t claim = 100u << 20;
    for (int i = 0; i < 4; ++i)
        huge[sizeField + i] = char((claim >> (8 * i)) & 0xFF);
    const struct {
        const char* name;
        QByteArray file;
        ColourSpace::Kind want;
    } cases[] = {
        {"sRGB", bmpV5(picture, kLcsSrgb, {}), ColourSpace::Kind::Srgb},
        {"system colour space", bmpV5(picture, kLcsWindows, {}), ColourSpace::Kind::Srgb},
        {"linked profile", bmpV5(picture, kLcsLinked, linked), ColourSpace::Kind::Unstated},
        {"embedded profile claiming 100 MB", huge, ColourSpace::Kind::Unstated},
        {"embedded grey profile", bmpV5(picture, kLcsEmbedded, ref::grey(2.2)), ColourSpace::Kind::Unstated},
    };
    for (const auto& c : cases) {
        const DecodeResult r = decode(Format::Bmp, c.file);
        // A colour space that cannot be used costs the picture its profile, never the decode
        // itself.
        EXPECT_TRUE(r.ok) << c.name;
        EXPECT_EQ(r.colourSpace.kind, c.want) << c.name;
    }
}

// ---- JPEG profile chunks and EXIF hint ----

namespace {

// The segments of a JPEG file up to its first scan: offset and length (marker included).
std::vector<std::pair<int, int>> segments(const QByteArray& jpeg)
{
    std::vector<std::pair<int, int>> out;
    // Skips the two-byte start marker, which has no length.
    int at = 2;
    while (at + 4 <= jpeg.size() && std::uint8_t(jpeg[at]) == 0xFF && std::uint8_t(jpeg[at + 1]) != 0xDA) {
        // The stored length counts its own two bytes but not the marker's two, so a stored 16
        // means a segment of 18 bytes. Adding it to the position lands on the next marker.
        const int length = (std::uint8_t(jpeg[at + 2]) << 8 | std::uint8_t(jpeg[at + 3])) + 2;
        out.emplace_back(at, length);
        at += length;
    }
    return out;
}

// Keeps the segments with marker 0xE2 whose data, four bytes in after marker and length, starts
// with the profile name. Other uses of the same marker are passed over. The results stay in file
// order, which is not necessarily the order of the chunk numbers.
std::vector<std::pair<int, int>> iccSegments(const QByteArray& jpeg)
{
    std::vector<std::pair<int, int>> out;
    for (auto [at, length] : segments(jpeg))
        if (std::uint8_t(jpeg[at + 1]) == 0xE2 && jpeg.mid(at + 4, 11) == "ICC_PROFILE")
            out.emplace_back(at, length);
    return out;
}

} // namespace

TEST(JpegProfile, ChunksThatDoNotMakeOneProfileAreIgnored)
{
    const QByteArray whole = encodeWithProfile(Format::Jpeg, blocks(), bigAdobeRgb());
    const auto chunks = iccSegments(whole);
    // The lambdas and the reordering below index chunks 0 to 2 directly, so the test must stop
    // here if the writer splits the profile differently.
    ASSERT_EQ(chunks.size(), 3u);
    auto cut = [&](int index) {
        QByteArray f = whole;
        return f.remove(chunks[std::size_t(index)].first, chunks[std::size_t(index)].second);
    };
    // byte counts from the start of the segment's data: 0 to 10 are the name, 11 its zero, 12 the
    // chunk's number from 1, and 13 the number of chunks. So patch(1, 12, 1) numbers the second
    // chunk 1 again, and patch(2, 13, 4) makes the third claim four in all.
    auto patch = [&](int index, int byte, char value) {
        QByteArray f = whole;
        f[chunks[std::size_t(index)].first + 4 + byte] = value;
        return f;
    };
    QByteArray reordered = whole;  // chunk 3 before chunk 1: still one profile
    {
        const auto [a, la] = chunks[0];
        const auto [c, lc] = chunks[2];
        const QByteArray first = whole.mid(a, la), last = whole.mid(c, lc);
        // The later chunk is removed first. It lies behind the first one, so offset a still holds
        // for the insertion that follows.
        reordered.remove(c, lc);
        reordered.insert(a, last);
        ASSERT_EQ(reordered.size(), whole.size());
        (void)first;
    }
    const struct {
        const char* name;
        QByteArray file;
        bool profile;
    } cases[] = {
        {"whole", whole, true},
        {"chunks out of order", reordered, true},
        {"a chunk missing", cut(1), false},
        {"a chunk twice", patch(1, 12, 1), false},
        {"counts disagree", patch(2, 13, 4), false},
        {"chunk number zero", patch(0, 12, 0), false},
    };
    for (const auto& c : cases) {
        const DecodeResult r = decode(Format::Jpeg, c.file);
        ASSERT_TRUE(r.ok) << c.name;
        // A profile that cannot be put together is dropped without a message, and the picture
        // itself decodes normally.
        EXPECT_TRUE(r.error.isEmpty()) << c.name << ": " << r.error.toStdString();
        EXPECT_EQ(r.colourSpace.kind == ColourSpace::Kind::Icc, c.profile) << c.name;
        if (c.profile) {
            EXPECT_EQ(r.colourSpace.icc, bigAdobeRgb()) << c.name;
        }
    }
}

namespace {

// A TIFF structure with IFD0 -> EXIF directory (ColorSpace) -> interoperability index.
QByteArray exifWithColourSpace(std::uint16_t colourSpace, const char* index)
{
    // The offsets written below are fixed by the sizes: 8 bytes of header, then a directory of 2 +
    // 12 + 4 = 18 bytes ending at 26, then one with two entries of 30 bytes ending at 56. Adding
    // or removing an entry moves everything behind it, and the pointers must follow.
    QByteArray b("II*\0", 4);
    put32(b, 8);
    put16(b, 1);  // IFD0 at 8: the EXIF pointer
    put16(b, 0x8769);
    put16(b, 4);
    put32(b, 1);
    put32(b, 26);
    put32(b, 0);
    put16(b, 2);  // EXIF directory at 26
    put16(b, 0xA001);
    put16(b, 3);
    put32(b, 1);
    // The tag is a single 16-bit value. In a little-endian file it occupies the first two bytes of
    // the four-byte value field, so writing it as 32 bits puts it in the right place with zeros
    // after it.
    put32(b, colourSpace);
    put16(b, 0xA005);
    put16(b, 4);
    put32(b, 1);
    put32(b, 56);
    put32(b, 0);
    put16(b, 1);  // interoperability directory at 56
    put16(b, 0x0001);
    put16(b, 2);
    put32(b, 4);
    // Four bytes are read from index: three characters and the terminator. A value of four bytes
    // fits in the entry itself, so no offset is needed.
    b.append(index, 4);
    put32(b, 0);
    return b;
}

} // namespace

TEST(ExifHint, ColourSpaceTagAndInteroperabilityIndex)
{
    // The cuts in the cases below follow from the layout: the interoperability entry starts at 58,
    // so 66 bytes end just before its value, and 30 bytes end inside the first EXIF entry. The
    // pointer replaced at 18 to 21 is the value of the only entry in IFD0.
    const QByteArray adobe = exifWithColourSpace(0xFFFF, "R03");
    const struct {
        const char* name;
        QByteArray tiff;
        ExifColourHint want;
    } cases[] = {
        {"sRGB", exifWithColourSpace(1, "R98"), ExifColourHint::Srgb},
        {"uncalibrated, R03", adobe, ExifColourHint::AdobeRgb},
        {"uncalibrated, R98", exifWithColourSpace(0xFFFF, "R98"), ExifColourHint::None},
        {"cut inside the interoperability directory", adobe.left(66), ExifColourHint::None},
        {"cut inside the EXIF directory", adobe.left(30), ExifColourHint::None},
        {"pointer far away", adobe.left(18) + QByteArray("\xff\xff\xff\x7f", 4) + adobe.mid(22), ExifColourHint::None},
        {"not TIFF", QByteArray("nothing here at all"), ExifColourHint::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exifColourHintOfTiff(span(c.tiff)), c.want) << c.name;
        // The same bytes with the six-byte prefix that JPEG puts before the TIFF structure must
        // give the same answer through the other entry point.
        EXPECT_EQ(exifColourHint(span(QByteArray("Exif\0\0", 6) + c.tiff)), c.want) << c.name;
    }
}

TEST(ExifHint, CountsOnlyWhenTheFileStatesNothingElse)
{
    const QByteArray swapped = ref::swappedRedGreen();  // made once: its bytes hold the time it was made
    for (const Format format : {Format::Jpeg, Format::Tiff}) {
        SCOPED_TRACE(codecFor(format).name());
        CarriedMetadata metadata;
        metadata.exif = exifWithColourSpace(0xFFFF, "R03");
        EncodeOptions options;
        options.metadata = &metadata;
        QByteArray hinted;
        ASSERT_TRUE(codecFor(format).encode(blocks(), hinted, options).ok);
        DecodeResult r = decode(format, hinted);
        // A hint does not count as a stated colour space: the kind stays Unstated and the hint is
        // kept beside it, for profileOf and convertColours to use.
        EXPECT_EQ(r.colourSpace.kind, ColourSpace::Kind::Unstated);
        EXPECT_EQ(r.colourSpace.exif, ExifColourHint::AdobeRgb);
        EXPECT_EQ(profileOf(r.colourSpace), adobeRgbProfile());
        QImage shown = r.image;
        ASSERT_TRUE(convertColours(shown, r.colourSpace));
        // The reference uses an Adobe RGB profile made in the test, so this also holds the
        // program's own adobeRgbProfile to the standard's numbers.
        EXPECT_LE(maxDifference(shown, ref::toSrgb(r.image, ref::adobeRgb())), 1);

        // options still points at metadata, so the second encode writes the hint and the profile
        // together. The two contradict each other, which shows which one is obeyed.
        metadata.icc = swapped;
        QByteArray both;
        ASSERT_TRUE(codecFor(format).encode(blocks(), both, options).ok);
        EXPECT_EQ(profileOf(decode(format, both).colourSpace), swapped);
    }
}

// ---- CMYK ----

namespace {

// pub has to stay the first member: libjpeg hands back a pointer to it, and jpegErrorExit casts
// that to the whole struct to reach jump.
struct JpegError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// Lives in the caller of writeCmyk, so what libjpeg stores here is still there after a jump. Plain
// locals of the function that calls setjmp, if changed since, would have indeterminate values.
struct CmykWriter {
    jpeg_compress_struct cinfo;
    JpegError err;
    // Must be null when jpeg_mem_dest is called, which tells libjpeg to allocate the memory
    // itself. The caller then releases it with free.
    unsigned char* buffer;
    unsigned long size;
};

// inks: four bytes a pixel, ink amounts; adobe writes them inverted with Adobe's marker.
bool writeCmyk(CmykWriter* j, const std::uint8_t* inks, int width, int height, bool adobe, const QByteArray* profile)
{
    // Set before the first libjpeg call: an error in any of the calls below comes back here as a
    // nonzero return, and a jump to a buffer not yet set would be undefined.
    if (setjmp(j->err.jump))
        return false;
    jpeg_create_compress(&j->cinfo);
    jpeg_mem_dest(&j->cinfo, &j->buffer, &j->size);
    j->cinfo.image_width = JDIMENSION(width);
    j->cinfo.image_height = JDIMENSION(height);
    j->cinfo.input_components = 4;
    j->cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&j->cinfo);
    jpeg_set_quality(&j->cinfo, 100, TRUE);
    // Comes after jpeg_set_defaults, which picks its own value for this flag and would overwrite
    // an earlier one.
    j->cinfo.write_Adobe_marker = adobe;
    jpeg_start_compress(&j->cinfo, TRUE);
    // libjpeg takes extra markers only between jpeg_start_compress and the first scanline.
    if (profile)
        jpeg_write_icc_profile(&j->cinfo, reinterpret_cast<const JOCTET*>(profile->constData()), unsigned(profile->size()));
    std::vector<std::uint8_t> row(std::size_t(width) * 4);
    while (j->cinfo.next_scanline < j->cinfo.image_height) {
        const std::uint8_t* from = inks + std::size_t(j->cinfo.next_scanline) * width * 4;
        // Full ink, 255, is stored as 0 in the Adobe form and as 255 in the plain one. A reader
        // that missed the marker would show the picture as its negative.
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = adobe ? std::uint8_t(255 - from[i]) : from[i];
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&j->cinfo, &r, 1);
    }
    jpeg_finish_compress(&j->cinfo);
    return true;
}

// libjpeg requires that this does not return. Its default handler would end the whole test
// program; the jump turns the error into a false from writeCmyk instead.
void jpegErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

QByteArray cmykJpeg(const std::vector<std::uint8_t>& inks, int width, int height, bool adobe, const QByteArray* profile)
{
    // Zeroing leaves buffer null, so the cleanup below holds for a failed run as well: free
    // accepts a null pointer.
    CmykWriter j{};
    // The error handler is in place before jpeg_create_compress, which can already report an error
    // through it.
    j.cinfo.err = jpeg_std_error(&j.err.pub);
    j.err.pub.error_exit = jpegErrorExit;
    const bool ok = writeCmyk(&j, inks.data(), width, height, adobe, profile);
    // The bytes are copied out before the buffer is freed. size has its final value only once
    // jpeg_finish_compress has run, so it is read only on success.
    QByteArray out = ok ? QByteArray(reinterpret_cast<const char*>(j.buffer), qsizetype(j.size)) : QByteArray();
    jpeg_destroy_compress(&j.cinfo);
    std::free(j.buffer);
    return out;
}

QByteArray cmykTiff(const std::vector<std::uint8_t>& inks, int width, int height, const QByteArray* profile)
{
    // The directory and the file in it are deleted when this goes out of scope, after the return
    // value has been read.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cmyk.tif"));
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, std::uint16_t(8));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(4));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The whole picture is one strip, and its rows are written in order from the top.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::uint32_t(height));
    if (profile)
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, std::uint32_t(profile->size()), profile->constData());
    for (int y = 0; y < height; ++y)
        TIFFWriteScanline(tif, const_cast<std::uint8_t*>(inks.data() + std::size_t(y) * width * 4), std::uint32_t(y), 0);
    // Closing writes out the directory and whatever is still buffered, so the file may be read
    // only after this.
    TIFFClose(tif);
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(Cmyk, GoesThroughItsProfileOrThePressProfile)
{
    // Flat 8 x 8 blocks of solids, overprints and tints, so that JPEG coding keeps each ink.
    const std::uint8_t swatches[8][4] = {{255, 0, 0, 0},   {0, 255, 0, 0},   {0, 0, 255, 0},   {0, 0, 0, 255},
                                         {255, 255, 0, 0}, {128, 40, 0, 20}, {0, 0, 0, 0},     {60, 60, 60, 200}};
    // Eight swatches of 8 pixels fill the width, so x / 8 below picks the swatch, and every row is
    // the same.
    const int w = 64, h = 8;
    std::vector<std::uint8_t> inks(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            std::memcpy(&inks[(std::size_t(y) * w + x) * 4], swatches[x / 8], 4);
    const QByteArray own = plainCmyk(), rgb = ref::adobeRgb();
    // Without this, a refusal of the test's own profile would look like a fault in the CMYK
    // decoding.
    ASSERT_EQ(checkProfile(span(own)), ProfileColours::Cmyk);
    const std::vector<QRgb> viaOwn = ref::toSrgb(own, TYPE_CMYK_8, inks.data(), inks.size() / 4);
    const std::vector<QRgb> viaPress = ref::toSrgb(pressProfile(), TYPE_CMYK_8, inks.data(), inks.size() / 4);
    // want refers to one of the two vectors above, which live to the end of the test. JPEG cases
    // get a tolerance of 3 because coding may shift the inks slightly; TIFF stores them exactly
    // and gets 1.
    const struct {
        const char* name;
        Format format;
        QByteArray file;
        const std::vector<QRgb>& want;
        int tolerance;
    } cases[] = {
        {"jpeg, Adobe's inverted, own profile", Format::Jpeg, cmykJpeg(inks, w, h, true, &own), viaOwn, 3},
        {"jpeg, Adobe's inverted, no profile", Format::Jpeg, cmykJpeg(inks, w, h, true, nullptr), viaPress, 3},
        {"jpeg, plain, own profile", Format::Jpeg, cmykJpeg(inks, w, h, false, &own), viaOwn, 3},
        {"jpeg, plain, RGB profile (ignored)", Format::Jpeg, cmykJpeg(inks, w, h, false, &rgb), viaPress, 3},
        {"tiff, own profile", Format::Tiff, cmykTiff(inks, w, h, &own), viaOwn, 1},
        {"tiff, no profile", Format::Tiff, cmykTiff(inks, w, h, nullptr), viaPress, 1},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.file.isEmpty()) << c.name;
        const DecodeResult r = decode(c.format, c.file);
        ASSERT_TRUE(r.ok) << c.name << ": " << r.error.toStdString();
        EXPECT_EQ(r.colourSpace.kind, ColourSpace::Kind::Srgb) << c.name;  // converted by the decoder
        QImage want(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                want.setPixel(x, y, c.want[std::size_t(y) * w + x]);
        EXPECT_LE(maxDifference(r.image, want), c.tolerance) << c.name;
    }
    // The press profile prints as a press does: a cyan of about 0, 160, 225, black not quite black.
    const QRgb cyan = viaPress[0], black = viaPress[24];
    EXPECT_LT(qRed(cyan), 30);
    EXPECT_NEAR(qGreen(cyan), 160, 20);
    EXPECT_GT(qBlue(cyan), 200);
    EXPECT_NEAR(qRed(black), 32, 12);
    EXPECT_EQ(viaPress[48], qRgb(255, 255, 255));  // paper
}

// ---- PNG gamma and primaries ----

namespace {

// What writePng puts into a file besides the pixels. The defaults write no colour chunk at all,
// and primaries only points at values that the caller keeps.
struct PngChunks {
    double gamma = 0;                           // gAMA, 0: none
    const Chromaticities* primaries = nullptr;  // cHRM
    bool srgb = false;                          // sRGB chunk
    QByteArray profile;                         // iCCP
};

struct PngWriter {
    png_structp png;
    png_infop info;
    QByteArray out;
};

// libpng calls this for each piece of output, in file order. The writer comes back through the io
// pointer that writePng registers.
void pngWrite(png_structp png, png_bytep data, size_t n)
{
    static_cast<PngWriter*>(png_get_io_ptr(png))->out.append(reinterpret_cast<const char*>(data), qsizetype(n));
}

bool writePng(PngWriter* w, const QImage& rgb888, const PngChunks& c)
{
    // libpng reports errors by jumping here. The writer and the picture belong to the caller, so
    // pngWith can still clean up.
    if (setjmp(png_jmpbuf(w->png)))
        return false;
    png_set_write_fn(w->png, w, pngWrite, nullptr);
    png_set_IHDR(w->png, w->info, png_uint_32(rgb888.width()), png_uint_32(rgb888.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Lets libpng go on with a warning where it would otherwise give up, since some of the cases
    // write values on purpose that it may object to.
    png_set_benign_errors(w->png, 1);
    png_set_check_for_invalid_index(w->png, 0);
    // The chunk stores gamma times 100000 as an integer, so 1 / 2.2 becomes 45455. That rounded
    // figure is what the decoder sees and has to recognise.
    if (c.gamma > 0)
        png_set_gAMA_fixed(w->png, w->info, png_fixed_point(std::lround(c.gamma * 100000)));
    if (const Chromaticities* p = c.primaries)
        png_set_cHRM(w->png, w->info, p->whiteX, p->whiteY, p->redX, p->redY, p->greenX, p->greenY, p->blueX, p->blueY);
    if (c.srgb)
        png_set_sRGB(w->png, w->info, PNG_sRGB_INTENT_PERCEPTUAL);
    if (!c.profile.isEmpty())
        png_set_iCCP(w->png, w->info, "test", 0, reinterpret_cast<png_const_bytep>(c.profile.constData()),
                     png_uint_32(c.profile.size()));
    // Writes every chunk set so far, ahead of the pixels. A colour chunk set after this would come
    // too late to apply to them.
    png_write_info(w->png, w->info);
    for (int y = 0; y < rgb888.height(); ++y)
        png_write_row(w->png, rgb888.constScanLine(y));
    png_write_end(w->png, nullptr);
    return true;
}

QByteArray pngWith(const QImage& picture, const PngChunks& chunks)
{
    PngWriter w{};
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    w.info = png_create_info_struct(w.png);
    // writePng hands scan lines straight to libpng as three bytes a pixel, hence RGB888. The
    // converted temporary lasts until the call returns.
    const bool ok = writePng(&w, picture.convertToFormat(QImage::Format_RGB888), chunks);
    png_destroy_write_struct(&w.png, &w.info);
    return ok ? w.out : QByteArray();
}

} // namespace

TEST(PngChunks, GammaAndPrimariesAsBrowsersShowThem)
{
    const QImage picture = painted(32, 16);
    // Given as white, red, green and blue, x before y. Red and green have changed places against
    // sRGB.
    const Chromaticities swapped{0.3127, 0.3290, 0.30, 0.60, 0.64, 0.33, 0.15, 0.06};
    // All three primaries have x equal to y, so the triangle between them has no area and no
    // matrix can be made from them.
    const Chromaticities onALine{0.3127, 0.3290, 0.2, 0.2, 0.3, 0.3, 0.4, 0.4};
    // Linear light shown through the sRGB curve, worked out by hand.
    QImage linearShown = picture;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            // Takes a linear level to its sRGB one: 128 is 0.502 of full light and becomes 188,
            // while 0 and 255 stay where they are.
            auto enc = [](int v) {
                const double l = v / 255.0;
                return int(std::lround(255 * (l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055)));
            };
            linearShown.setPixel(x, y, qRgb(enc(qRed(p)), enc(qGreen(p)), enc(qBlue(p))));
        }
    const QImage swappedShown =
        ref::toSrgb(picture, ref::rgbProfile({0.3127, 0.3290, 1}, {{0.30, 0.60, 1}, {0.64, 0.33, 1}, {0.15, 0.06, 1}}, 2.2));
    const QImage swappedProfileShown = ref::toSrgb(picture, ref::swappedRedGreen());
    const struct {
        const char* name;
        PngChunks chunks;
        ColourSpace::Kind kind;
        const QImage& shown;
        int tolerance;
    } cases[] = {
        {"gamma 1.0", {1.0, nullptr, false, {}}, ColourSpace::Kind::PngChunks, linearShown, 1},
        {"gamma 1/2.2 alone is sRGB", {1 / 2.2, nullptr, false, {}}, ColourSpace::Kind::Srgb, picture, 0},
        {"absurd gamma ignored", {9.0, nullptr, false, {}}, ColourSpace::Kind::Unstated, picture, 0},
        {"swapped primaries, gamma 1/2.2", {1 / 2.2, &swapped, false, {}}, ColourSpace::Kind::PngChunks, swappedShown, 1},
        // libpng drops every colour chunk of a file whose primaries make no colour space.
        {"primaries on a line", {1.0, &onALine, false, {}}, ColourSpace::Kind::Unstated, picture, 0},
        {"profile wins over gamma", {1.0, nullptr, false, ref::swappedRedGreen()}, ColourSpace::Kind::Icc,
         swappedProfileShown, 1},
    };
    for (const auto& c : cases) {
        const QByteArray file = pngWith(picture, c.chunks);
        ASSERT_FALSE(file.isEmpty()) << c.name;
        const DecodeResult r = decode(Format::Png, file);
        ASSERT_TRUE(r.ok) << c.name;
        EXPECT_EQ(r.colourSpace.kind, c.kind) << c.name;
        QImage shown = r.image;
        // The result is not checked, because it is false where nothing needs converting. Those
        // cases instead have a tolerance of 0 against the untouched picture.
        convertColours(shown, r.colourSpace);
        EXPECT_LE(maxDifference(shown, c.shown), c.tolerance) << c.name;
    }

    // libpng writes one of sRGB and iCCP; a file with both, sRGB first, shows as sRGB.
    QByteArray both = pngWith(picture, {0, nullptr, false, ref::swappedRedGreen()});
    QByteArray chunk("\0\0\0\1sRGB\0", 9);
    // A PNG checksum covers the chunk's type and data but not its length: here four bytes of type
    // and one of intent, starting after the length.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.constData() + 4), 5);
    for (int i = 3; i >= 0; --i)
        chunk.append(char((crc >> (8 * i)) & 0xFF));
    // The header chunk takes 25 bytes: 4 of length, 4 of type, 13 of data and 4 of checksum.
    // Inserting here puts sRGB before iCCP and before the pixels.
    both.insert(8 + 25, chunk);  // after the signature and the header chunk
    const DecodeResult r = decode(Format::Png, both);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.colourSpace.kind, ColourSpace::Kind::Srgb);
}

// ---- the transforms ----

TEST(ColourTransform, TakesEveryPictureFormat)
{
    const QByteArray profile = ref::proPhoto();
    const ColourSpace space = colourSpaceOfProfile(span(profile), ProfileColours::Rgb);
    QImage rgb = painted(40, 20);
    QImage argb = rgb.convertToFormat(QImage::Format_ARGB32);
    // Only row 3 is translucent, its alpha rising from 0 to 234. The other rows stay opaque, so
    // the checks below treat this row apart.
    for (int x = 0; x < argb.width(); ++x)
        argb.setPixel(x, 3, qRgba(200, 100, 50, x * 6));
    const QImage indexed = fewColours(40, 20, 30).convertToFormat(QImage::Format_Indexed8);

    for (const QImage& picture : {rgb, argb, argb.convertToFormat(QImage::Format_ARGB32_Premultiplied), indexed}) {
        QImage converted = picture;
        ASSERT_TRUE(convertColours(converted, space)) << picture.format();
        EXPECT_EQ(converted.format(), picture.format());
        // The reference wants plain colours, so a premultiplied picture has its alpha divided out
        // first.
        const QImage straight = picture.convertToFormat(QImage::Format_ARGB32);
        // Premultiplied colours of nearly clear pixels keep too few bits to compare.
        const bool premultiplied = picture.format() == QImage::Format_ARGB32_Premultiplied;
        QImage compared = converted.convertToFormat(QImage::Format_ARGB32), reference = ref::toSrgb(straight, profile);
        // Copying the reference's row 3 makes that row compare as equal. At alpha 6, for instance,
        // a red of 200 is stored as 5 and comes back as about 212, which says nothing about the
        // transform. The other rows are opaque and compared in full.
        if (premultiplied)
            for (int x = 0; x < compared.width(); ++x)
                compared.setPixel(x, 3, reference.pixel(x, 3));
        EXPECT_LE(maxDifference(compared, reference), premultiplied ? 2 : 1) << picture.format();
        // Alpha is the picture's own.
        const QImage a = converted.convertToFormat(QImage::Format_ARGB32);
        for (int x = 0; x < a.width(); ++x)
            EXPECT_EQ(qAlpha(a.pixel(x, 3)), qAlpha(straight.pixel(x, 3)));
    }

    // Grey through a grey profile stays grey.
    const QByteArray greyProfile = ref::grey(1.0);
    // 32 levels from 0 to 248 in steps of 8, the same in all eight rows, so checking the first row
    // is enough.
    QImage grey(32, 8, QImage::Format_Grayscale8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x)
            grey.scanLine(y)[x] = std::uint8_t(x * 8);
    QImage greyConverted = grey;
    ASSERT_TRUE(convertColours(greyConverted, colourSpaceOfProfile(span(greyProfile), ProfileColours::Grey)));
    EXPECT_EQ(greyConverted.format(), QImage::Format_Grayscale8);
    std::vector<std::uint8_t> levels(32);
    for (int x = 0; x < 32; ++x)
        levels[std::size_t(x)] = std::uint8_t(x * 8);
    const std::vector<QRgb> want = ref::toSrgb(greyProfile, TYPE_GRAY_8, levels.data(), 32);
    // The reference delivers RGB; a grey has equal channels, so green stands for all three.
    for (int x = 0; x < 32; ++x)
        EXPECT_NEAR(greyConverted.scanLine(0)[x], qGreen(want[std::size_t(x)]), 1) << x;
}

// Noise reaches every part of the cube; rows of 221 pixels take the quick loop's blocks two
// at a time, one alone and a tail. Alpha varies and is kept.
TEST(ColourTransform, NoiseAsTheEngineConvertsIt)
{
    const struct {
        const char* name;
        QByteArray source, target;
    } cases[] = {
        {"Adobe RGB", ref::adobeRgb(), {}},
        {"ProPhoto", ref::proPhoto(), {}},
        {"red and green swapped", ref::swappedRedGreen(), {}},
        {"Adobe RGB on a ProPhoto display", ref::adobeRgb(), ref::proPhoto()},
    };
    QImage picture = noisy(221, 40, 5).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        // Replaces only the top byte and keeps the noise in the colour bits. Alpha changes from
        // pixel to pixel and from row to row: x = 10, y = 2 gives 70 + 26 = 96. A loop that mixed
        // up neighbouring pixels would be caught by it.
        for (int x = 0; x < picture.width(); ++x)
            line[x] = (line[x] & 0x00FFFFFFu) | QRgb((x * 7 + y * 13) & 0xFF) << 24;
    }
    for (const auto& c : cases) {
        QImage converted = picture;
        // An empty target means sRGB, here as in the reference.
        ASSERT_TRUE(convertColours(converted, colourSpaceOfProfile(span(c.source), ProfileColours::Rgb), c.target))
            << c.name;
        EXPECT_LE(maxDifference(converted, ref::toSrgb(picture, c.source, c.target)), 1) << c.name;
        // Gathered into one flag, so a failure reports once per case and not for each of the 8840
        // pixels.
        bool alphaKept = true;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                alphaKept = alphaKept && qAlpha(converted.pixel(x, y)) == qAlpha(picture.pixel(x, y));
        EXPECT_TRUE(alphaKept) << c.name;
    }
}

TEST(ColourTransform, SRgbAndNothingStatedCostNothing)
{
    // An embedded sRGB profile is still reported as an ICC one. It is recognised as needing no
    // conversion only when a transform is asked for.
    const ColourSpace embeddedSrgb = colourSpaceOfProfile(span(ref::srgb()), ProfileColours::Rgb);
    ASSERT_EQ(embeddedSrgb.kind, ColourSpace::Kind::Icc);
    for (const ColourSpace& space : {ColourSpace(), ColourSpace::srgb(), embeddedSrgb}) {
        // Null here means that there is nothing to do, not that something failed.
        EXPECT_EQ(colourTransform(space), nullptr);
        QImage picture = painted(16, 16);
        const QImage before = picture;
        EXPECT_FALSE(convertColours(picture, space));
        EXPECT_EQ(picture, before);
    }
    // A display profile, though, is a target for them too.
    const QByteArray display = displayProfile(span(ref::adobeRgb()));
    ASSERT_FALSE(display.isEmpty());
    QImage onDisplay = painted(16, 16);
    ASSERT_TRUE(convertColours(onDisplay, ColourSpace(), display));
    // Numbers without a stated colour space count as sRGB once there is a display profile to
    // convert to, hence sRGB as the reference's source.
    EXPECT_LE(maxDifference(onDisplay, ref::toSrgb(painted(16, 16), ref::srgb(), ref::adobeRgb())), 1);
}

TEST(ColourTransform, MadeOnceAndSharedByThreads)
{
    const ColourSpace space = colourSpaceOfProfile(span(ref::adobeRgb()), ProfileColours::Rgb);
    ColourSpace copy = space;
    // Gives the copy its own buffer with the same bytes. Getting the same transform back then
    // shows that the lookup goes by content and not by address.
    copy.icc.detach();
    const auto transform = colourTransform(space);
    ASSERT_NE(transform, nullptr);
    EXPECT_EQ(colourTransform(copy), transform);

    // A large picture split between threads, and several pictures at once, as one thread does it.
    const QImage picture = noisy(800, 700);
    QImage alone = picture;
    transform->apply(alone);
    QImage banded = picture;
    transform->apply(banded, 6);
    // Exact equality, without a tolerance: where the picture is split into bands must not affect a
    // single pixel.
    EXPECT_EQ(banded, alone);
    // The four copies share one set of pixels at first, and each thread's write gives its picture
    // its own.
    std::vector<QImage> results(4, picture);
    {
        // jthread joins when it is destroyed, so closing this scope waits for all four before
        // results is read. The vector is not resized while they run, which keeps their references
        // valid.
        std::vector<std::jthread> threads;
        for (QImage& r : results)
            threads.emplace_back([&r, &space] { convertColours(r, space); });
    }
    for (const QImage& r : results)
        EXPECT_EQ(r, alone);
}

TEST(ColourTransform, ConvertsToADisplayProfile)
{
    const QByteArray adobe = ref::adobeRgb(), proPhoto = ref::proPhoto();
    const QByteArray display = displayProfile(span(proPhoto));
    // An accepted display profile comes back byte for byte.
    ASSERT_EQ(display, proPhoto);
    QImage picture = painted(32, 32);
    const QImage numbers = picture;
    ASSERT_TRUE(convertColours(picture, colourSpaceOfProfile(span(adobe), ProfileColours::Rgb), display));
    EXPECT_LE(maxDifference(picture, ref::toSrgb(numbers, adobe, proPhoto)), 1);

    // What a screen may publish that is no display profile of its own.
    EXPECT_TRUE(displayProfile(span(ref::srgb())).isEmpty());  // nothing to convert for
    // Only the class field differs from the profile accepted above, so being an RGB profile is not
    // enough: one that calls itself a printer's is no display.
    EXPECT_TRUE(displayProfile(span(withField(proPhoto, 12, "prtr"))).isEmpty());
    EXPECT_TRUE(displayProfile(span(ref::grey(2.2))).isEmpty());
    EXPECT_TRUE(displayProfile(span(QByteArray("not a profile"))).isEmpty());
}

TEST(ColourTransform, ProfilesToCarryIntoAFile)
{
    const QByteArray adobe = ref::adobeRgb();
    EXPECT_EQ(embeddableProfile(colourSpaceOfProfile(span(adobe), ProfileColours::Rgb)), adobe);
    EXPECT_TRUE(embeddableProfile(ColourSpace()).isEmpty());
    EXPECT_TRUE(embeddableProfile(ColourSpace::srgb()).isEmpty());
    // A grey profile does not describe the RGB pixels we write: those are made sRGB instead.
    EXPECT_TRUE(embeddableProfile(colourSpaceOfProfile(span(ref::grey(2.2)), ProfileColours::Grey)).isEmpty());
    // PNG chunks and an EXIF hint become a profile of their own.
    const QByteArray chunks = embeddableProfile(colourSpaceOfPngChunks(1.0, std::nullopt));
    // The profile made from a gamma chunk alone has to pass the same check as one read from a
    // file, since it will be read back that way.
    EXPECT_EQ(checkProfile(span(chunks)), ProfileColours::Rgb);
    // Made the same at any time: the bytes are what transforms are shared by.
    EXPECT_EQ(chunks.mid(24, 12), QByteArray("\x07\xe8\0\x01\0\x01\0\0\0\0\0\0", 12));
    // Only the hint is set and no colour space is stated, as when a file carries nothing but EXIF
    // data.
    ColourSpace hinted;
    hinted.exif = ExifColourHint::AdobeRgb;
    EXPECT_EQ(embeddableProfile(hinted), adobeRgbProfile());
}
