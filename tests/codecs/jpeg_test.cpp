// The JPEG reader against files written by libjpeg here (grey, CMYK, YCCK, progressive, restart
// markers), the writer's settings as its files carry them, damage, and DCT-scaled decoding.
#include "imaging/codecs/codec.h"
#include "imaging/codecs/pixels.h"
#include "imaging/codecs/registry.h"
#include "colour_reference.h"
#include "test_images.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

using namespace imaging::codecs;
using namespace codec_fixtures;

namespace {

DecodeResult decode(const QByteArray& file, QSize target = {})
{
    // A default QSize is invalid and asks for the full size; a valid one lets the codec decode at
    // a reduced scale.
    DecodeOptions options;
    options.target = target;
    return jpegCodec().decode(bytesOf(file), options);
}

QByteArray encode(const QImage& picture, int quality = 90, int smoothing = 0)
{
    EncodeOptions options;
    options.jpegQuality = quality;
    options.jpegSmoothing = smoothing;
    QByteArray file;
    // A failed encode is recorded here without stopping the test, and the caller gets whatever is
    // in the byte array.
    EXPECT_TRUE(jpegCodec().encode(picture, file, options).ok);
    return file;
}

// ---- a small libjpeg writer for the variants our own writer does not make ----

struct TestError {
    // Must stay the first member: libjpeg holds only a pointer to this part, and testErrorExit
    // casts that pointer back to the whole struct.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void testErrorExit(j_common_ptr cinfo)
{
    // libjpeg does not expect error_exit to return, so control goes back to the setjmp in writeRaw
    // or readDqt. That function must still be running when an error is raised.
    std::longjmp(reinterpret_cast<TestError*>(cinfo->err)->jump, 1);
}

enum class Variant { Grey, CmykAdobe, CmykPlain, Ycck, Progressive, Restarts };

// Owned by the caller and passed by pointer, so its contents stay defined after a longjmp, which
// changed locals of the function calling setjmp would not. The caller can then clean up whether
// writing succeeded or not.
struct RawJpeg {
    jpeg_compress_struct cinfo;
    TestError err;
    unsigned char* buffer;
    unsigned long size;
};

// rows: `components` bytes per pixel, as the variant stores them.
bool writeRaw(RawJpeg* j, Variant v, int width, int height, const std::uint8_t* pixels, int components)
{
    // Returns 0 when first passed and nonzero when testErrorExit jumps back. It has to precede the
    // libjpeg calls, and no local here may need a destructor, because the jump would skip it.
    if (setjmp(j->err.jump))
        return false;
    jpeg_create_compress(&j->cinfo);
    // Given a null buffer and a size of 0, libjpeg allocates the memory itself and may move it as
    // the file grows. The pointer and size are final only after jpeg_finish_compress.
    jpeg_mem_dest(&j->cinfo, &j->buffer, &j->size);
    j->cinfo.image_width = JDIMENSION(width);
    j->cinfo.image_height = JDIMENSION(height);
    j->cinfo.input_components = components;
    // Has to be set before jpeg_set_defaults, which derives the file's colour space from it. YCCK
    // also takes CMYK input; the conversion is chosen afterwards by jpeg_set_colorspace.
    j->cinfo.in_color_space = v == Variant::Grey ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&j->cinfo);
    jpeg_set_quality(&j->cinfo, 95, TRUE);
    if (v == Variant::Ycck)
        jpeg_set_colorspace(&j->cinfo, JCS_YCCK);
    // The defaults switch the Adobe marker on for CMYK, so clearing it earlier would have no
    // effect.
    if (v == Variant::CmykPlain)
        j->cinfo.write_Adobe_marker = FALSE;
    if (v == Variant::Progressive)
        jpeg_simple_progression(&j->cinfo);
    // Puts a restart marker after each row of coding blocks, which gives a decoder points to pick
    // up from again after damage.
    if (v == Variant::Restarts)
        j->cinfo.restart_in_rows = 1;
    jpeg_start_compress(&j->cinfo, TRUE);
    while (j->cinfo.next_scanline < j->cinfo.image_height) {
        // Rows lie packed without padding, so row y starts at y * width * components. libjpeg
        // advances next_scanline itself, which is what ends the loop.
        JSAMPROW row = const_cast<JSAMPROW>(pixels + std::size_t(j->cinfo.next_scanline) * width * components);
        jpeg_write_scanlines(&j->cinfo, &row, 1);
    }
    jpeg_finish_compress(&j->cinfo);
    return true;
}

// Turns a picture into the samples the variant stores and compresses them. A libjpeg error gives
// an empty array.
QByteArray makeJpeg(Variant v, const QImage& picture)
{
    const int components = v == Variant::Grey ? 1 : (v == Variant::CmykAdobe || v == Variant::CmykPlain || v == Variant::Ycck) ? 4 : 3;
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            if (components == 1) {
                pixels.push_back(std::uint8_t(qGray(p)));
            } else if (components == 3) {
                pixels.insert(pixels.end(), {std::uint8_t(qRed(p)), std::uint8_t(qGreen(p)), std::uint8_t(qBlue(p))});
            } else {
                // Ink amounts with no black; Adobe files (with the APP14 marker) store them inverted.
                std::uint8_t ink[4] = {std::uint8_t(255 - qRed(p)), std::uint8_t(255 - qGreen(p)), std::uint8_t(255 - qBlue(p)), 0};
                // A red of 220 is 35 of cyan ink: the plain variant stores 35, and the Adobe ones
                // 255 - 35 = 220. The absent black is stored as 0 or 255 in the same way.
                for (std::uint8_t c : ink)
                    pixels.push_back(v == Variant::CmykPlain ? c : std::uint8_t(255 - c));
            }
        }
    // Zeroing matters for the clean-up below, which also runs after a failure: the buffer is then
    // a null pointer that std::free accepts, if nothing was allocated.
    RawJpeg j{};
    j.cinfo.err = jpeg_std_error(&j.err.pub);
    j.err.pub.error_exit = testErrorExit;
    const bool ok = writeRaw(&j, v, picture.width(), picture.height(), pixels.data(), components);
    // The bytes are copied before the buffer is freed. jpeg_destroy_compress does not release
    // memory handed out by jpeg_mem_dest, so that needs its own free.
    QByteArray out = ok ? QByteArray(reinterpret_cast<const char*>(j.buffer), qsizetype(j.size)) : QByteArray();
    jpeg_destroy_compress(&j.cinfo);
    std::free(j.buffer);
    return out;
}

// The luminance quantisation table a file carries, in natural order.
struct Dqt {
    jpeg_decompress_struct cinfo;
    TestError err;
    unsigned values[64];
    bool found;
};

bool readDqt(Dqt* d, const QByteArray* file)
{
    // The same arrangement as in writeRaw: errors come back here, and the state lives in the
    // caller's struct so that the caller can destroy it on both paths.
    if (setjmp(d->err.jump))
        return false;
    jpeg_create_decompress(&d->cinfo);
    // libjpeg reads straight from the array without copying, so the file must outlive the reading.
    jpeg_mem_src(&d->cinfo, reinterpret_cast<const unsigned char*>(file->constData()), static_cast<unsigned long>(file->size()));
    jpeg_read_header(&d->cinfo, TRUE);
    // Slot 0 is where libjpeg's default settings put the luminance table. Reading the header is
    // enough to load it, as the tables stand before the first scan.
    JQUANT_TBL* table = d->cinfo.quant_tbl_ptrs[0];
    d->found = table != nullptr;
    for (int i = 0; d->found && i < 64; ++i)
        d->values[i] = table->quantval[i];
    // True means only that libjpeg raised no error; whether a table was there is told by found, so
    // the caller has to check both.
    return true;
}

// ---- reading ----

TEST(JpegRead, VariantsDecodeCloseToThePicture)
{
    // Flat colour blocks keep the coding error small, so a wrong colour conversion stands out.
    QImage picture(64, 32, QImage::Format_RGB32);
    const QRgb colours[] = {qRgb(220, 30, 30), qRgb(30, 200, 40), qRgb(40, 60, 210), qRgb(240, 220, 60),
                            qRgb(20, 20, 20), qRgb(250, 250, 250), qRgb(128, 128, 128), qRgb(200, 100, 180)};
    // Eight blocks of 16 x 16, four across and two down. Pixel (40, 20) gets 2 + 4 * 1 = 6, the
    // mid grey. This size matches the coding unit when chroma is halved both ways, so neighbouring
    // colours do not mix.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            picture.setPixel(x, y, colours[(x / 16) + 4 * (y / 16)]);
    // Uses the same qGray weights as makeJpeg, so the comparison measures the codec and not a
    // difference between grey formulas.
    QImage grey = picture;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            grey.setPixel(x, y, qRgb(qGray(picture.pixel(x, y)), qGray(picture.pixel(x, y)), qGray(picture.pixel(x, y))));
    const struct {
        const char* name;
        Variant variant;
        int bits;
    } cases[] = {
        {"grey", Variant::Grey, 8},
        {"cmyk with Adobe marker", Variant::CmykAdobe, 32},
        {"cmyk without Adobe marker", Variant::CmykPlain, 32},
        {"ycck", Variant::Ycck, 32},
        {"progressive", Variant::Progressive, 24},
        {"restart markers", Variant::Restarts, 24},
    };
    // Inks without a profile print as the press profile says: each colour's inks are 255 - R, G, B.
    QImage printed = picture;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            const QRgb p = picture.pixel(x, y);
            printed.setPixel(x, y, colour_reference::pressed(255 - qRed(p), 255 - qGreen(p), 255 - qBlue(p), 0));
        }
    for (const auto& c : cases) {
        const QByteArray file = makeJpeg(c.variant, picture);
        ASSERT_FALSE(file.isEmpty()) << c.name;
        const DecodeResult r = decode(file);
        ASSERT_TRUE(r.ok) << c.name << ": " << r.error.toStdString();
        EXPECT_EQ(r.image.format(), QImage::Format_RGB32) << c.name;
        EXPECT_EQ(r.fileSize, picture.size()) << c.name;
        EXPECT_EQ(r.fileBitsPerPixel, c.bits) << c.name;
        // Among these cases a depth of 32 occurs just for the three four-ink variants, so it
        // selects the press reference. The progressive and restart files are compared with the
        // picture itself.
        const QImage& want = c.variant == Variant::Grey ? grey : c.bits == 32 ? printed : picture;
        EXPECT_LT(meanError(r.image, want), 4.0) << c.name;
    }
}

TEST(JpegRead, ProgressiveFileScalesToo)
{
    const QImage picture = smooth(160, 120);
    const QByteArray file = makeJpeg(Variant::Progressive, picture);
    const DecodeResult r = decode(file, QSize(40, 30));
    ASSERT_TRUE(r.ok);
    // 160 x 120 to 40 x 30 is exactly 2/8, a scale libjpeg can produce directly, so the size must
    // match to the pixel.
    EXPECT_TRUE(r.reduced);
    EXPECT_EQ(r.image.size(), QSize(40, 30));
}

// ---- writing ----

TEST(JpegWrite, RoundTripIsCloseAtQuality90)
{
    // Ramps: hard edges would measure the chroma subsampling, not the codec.
    const QImage picture = smooth(97, 61);
    // Neither 97 nor 61 is a multiple of 8, so the right and bottom edges hold partly filled
    // blocks, and these must not change the reported size.
    const QByteArray file = encode(picture, 90);
    ASSERT_EQ(file.left(2), QByteArray("\xff\xd8"));
    const DecodeResult r = decode(file);
    ASSERT_TRUE(r.ok);
    // The error text can carry a warning beside a successful result, so a clean file has to leave
    // it empty as well.
    EXPECT_TRUE(r.error.isEmpty());
    EXPECT_EQ(r.fileBitsPerPixel, 24);
    EXPECT_LT(meanError(r.image, picture), 2.0);
    const QString seen = sizeSeenByImageMagick(file, QStringLiteral("jpg"));
    if (seen != QStringLiteral("skip")) {
        EXPECT_EQ(seen, QStringLiteral("97x61"));
    }
}

TEST(JpegWrite, QualityGivesLibjpegsScaledTables)
{
    // Table K.1 of the JPEG standard, natural order.
    const unsigned k1[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                             14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                             18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                             49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    // The scales are 5000 / 25 = 200, 200 - 150 = 50 and 200 - 190 = 10, so both branches of the
    // formula are used.
    for (int quality : {25, 75, 95}) {
        const QByteArray file = encode(painted(32, 32), quality);
        Dqt d{};
        d.cinfo.err = jpeg_std_error(&d.err.pub);
        d.err.pub.error_exit = testErrorExit;
        const bool read = readDqt(&d, &file);
        jpeg_destroy_decompress(&d.cinfo);
        ASSERT_TRUE(read && d.found) << quality;
        const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
        for (int i = 0; i < 64; ++i) {
            // Adding 50 before the division rounds to the nearest whole. The first entry, 16,
            // becomes 32 at quality 25, 8 at 75 and 2 at 95. The clamp keeps values in the 1 to
            // 255 that 8-bit tables allow.
            const unsigned want = std::clamp<unsigned>((k1[i] * unsigned(scale) + 50) / 100, 1, 255);
            ASSERT_EQ(d.values[i], want) << "quality " << quality << " entry " << i;
        }
    }
}

// Sum of the differences between neighbouring pixels: lower means smoother.
double roughness(const QImage& image)
{
    // Compares horizontal neighbours only, so x starts at 1. A row of greys 10, 50, 20 adds 40 +
    // 30 = 70. The sum grows with the picture, so only pictures of equal size can be compared.
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 1; x < image.width(); ++x)
            sum += std::abs(qGray(image.pixel(x, y)) - qGray(image.pixel(x - 1, y)));
    return sum;
}

TEST(JpegWrite, SmoothingSmoothsAndAlphaGoesOverWhite)
{
    const QImage picture = noisy(64, 64);
    const DecodeResult sharp = decode(encode(picture, 90, 0));
    const DecodeResult smoothed = decode(encode(picture, 90, 100));
    ASSERT_TRUE(sharp.ok && smoothed.ok);
    // Both files have the same quality and source, so the smoothing must account for a drop of at
    // least a fifth.
    EXPECT_LT(roughness(smoothed.image), 0.8 * roughness(sharp.image));

    // Qt::transparent is black with alpha 0. If the alpha were merely dropped, the result would be
    // black, so a near-white pixel shows that it was blended over white.
    QImage clear(16, 16, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    const DecodeResult white = decode(encode(clear));
    ASSERT_TRUE(white.ok);
    EXPECT_GE(qRed(white.image.pixel(8, 8)), 250);
    EXPECT_GE(qBlue(white.image.pixel(8, 8)), 250);
}

// ---- damage ----

int markerOffset(const QByteArray& file, unsigned char marker)
{
    // Gives the offset of the 0xff byte of the first match, or -1 if there is none. Stopping one
    // byte early keeps the second index inside the file.
    for (int i = 0; i + 1 < file.size(); ++i)
        if (std::uint8_t(file[i]) == 0xff && std::uint8_t(file[i + 1]) == marker)
            return i;
    return -1;
}

QByteArray withSize(QByteArray file, int width, int height)
{
    // Looks for the baseline frame header. After the marker come two length bytes and the sample
    // precision, then the height at 5 and the width at 7, high byte first: 65000 is stored as 0xfd
    // 0xe8.
    const int sof = markerOffset(file, 0xc0);
    file[sof + 5] = char(height >> 8);
    file[sof + 6] = char(height);
    file[sof + 7] = char(width >> 8);
    file[sof + 8] = char(width);
    return file;
}

TEST(JpegDamaged, BrokenHeadersFail)
{
    const QByteArray file = encode(painted(64, 64));
    const int sos = markerOffset(file, 0xda);
    ASSERT_GT(sos, 0);
    QByteArray badTable = file;
    badTable[markerOffset(file, 0xc4) + 4] = char(0x7f);  // a Huffman table class that does not exist
    // The cuts move forward through the file. For three components the scan header takes 14 bytes
    // with its marker, so the cut at 16 leaves two bytes of coded data, too little to show a
    // picture.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"start of image only", file.left(2)},
        {"inside the tables", file.left(100)},
        {"before the scan", file.left(sos)},
        {"a few bytes into the scan", file.left(sos + 16)},
        {"not a JPEG", QByteArray("\x89PNG\r\n\x1a\n and so on")},
        {"bad Huffman table", badTable},
    };
    for (const auto& c : cases) {
        const DecodeResult r = decode(c.bytes);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_FALSE(r.error.isEmpty()) << c.name;
    }
}

TEST(JpegDamaged, HugeDeclaredSizesAreRefusedBeforeAllocating)
{
    const QByteArray file = encode(painted(16, 16));
    // The first size is over 4 billion pixels, the second 256 million, both declared by a file
    // with data for 16 x 16. The declared size is still reported, although no image is returned.
    for (auto [w, h] : {std::pair{65000, 65000}, std::pair{16000, 16000}}) {
        const DecodeResult r = decode(withSize(file, w, h));
        EXPECT_FALSE(r.ok) << w;
        EXPECT_TRUE(r.image.isNull()) << w;
        EXPECT_EQ(r.fileSize, QSize(w, h));
    }
}

TEST(JpegDamaged, TruncatedDataShowsWhatItHolds)
{
    const QImage picture = smooth(128, 128);
    for (Variant v : {Variant::Restarts, Variant::Progressive}) {
        const QByteArray file = makeJpeg(v, picture);
        const DecodeResult r = decode(file.left(file.size() * 2 / 3));
        // A cut file is shown as far as it goes, with libjpeg's warning, as other viewers do.
        EXPECT_TRUE(r.ok) << int(v);
        EXPECT_FALSE(r.error.isEmpty()) << int(v);
        ASSERT_EQ(r.image.size(), picture.size());
        // Only the top 32 rows are compared. In the restart file rows are coded from the top, so
        // these lie before the cut; in the progressive file the early scans already cover the
        // whole picture.
        EXPECT_LT(meanError(r.image.copy(0, 0, 128, 32), picture.copy(0, 0, 128, 32)), 4.0) << int(v);
    }
}

// A picture that is whole, followed by what other programs leave after it: the picture shows
// as it is, in full and for a size, a fault after it at most a warning.
TEST(JpegTrailing, DataAfterAWholePictureDoesNotFailIt)
{
    const QImage picture = smooth(64, 48);
    for (Variant v : {Variant::Restarts, Variant::Progressive}) {
        const QByteArray file = makeJpeg(v, picture);
        ASSERT_TRUE(file.endsWith("\xff\xd9"));
        const QByteArray open = file.left(file.size() - 2);  // no end of image
        // The byte counts are given because several strings contain zeros, where a plain C string
        // would end. The literal before "abc" is split since a and b would otherwise extend the
        // hex escape. That segment declares 0x4000 bytes but only three follow.
        const struct {
            const char* name;
            QByteArray bytes;
        } cases[] = {
            {"a gain map appended after the end of image", file + makeJpeg(Variant::Grey, smooth(16, 12))},
            {"another picture appended without an end of image", open + file},
            {"a frame marker and junk after the last scan", open + QByteArray("\xff\xc0\x00\x11\x08", 5) + QByteArray(20, 'x')},
            {"an unknown marker after the last scan", open + QByteArray("\xff\x01\x00\x00", 4)},
            {"a segment running past the end", open + QByteArray("\xff\xe2\x40\x00" "abc", 7)},
            {"zero padding", open + QByteArray(300, '\0')},
        };
        for (const auto& c : cases) {
            for (QSize target : {QSize(), QSize(16, 12)}) {
                const DecodeResult r = decode(c.bytes, target);
                ASSERT_TRUE(r.ok) << int(v) << " " << c.name << ": " << r.error.toStdString();
                // The reference is brought to the size actually decoded. Nearest sampling picks
                // single pixels where DCT scaling averages, hence the looser limit of 8 when a
                // target is set.
                const QImage want = target.isValid() ? stretchNearest(picture, r.image.size()) : picture;
                EXPECT_LT(meanError(r.image, want), target.isValid() ? 8.0 : 3.0) << int(v) << " " << c.name;
            }
        }
    }
}

// ---- decoding for a size ----

TEST(JpegTarget, DctScalingGivesTheSmallestScaleAtLeastTheTarget)
{
    const QImage picture = smooth(320, 240);
    const QByteArray file = encode(picture, 95);
    // Serves as the reference for the scaled results, so that they are measured against the same
    // coding loss and just the scaling is judged.
    const DecodeResult full = decode(file);
    ASSERT_TRUE(full.ok);
    // At n/8 the picture is 40n x 30n, and both sides must reach the target. For 41 x 30, n = 1 is
    // one pixel too narrow, so n is 2. For 30 x 200 the height decides: 180 is too low, 210 fits.
    // A target larger than the picture does not enlarge it.
    const struct {
        QSize target;
        QSize decoded;
        bool reduced;
    } cases[] = {
        {QSize(40, 30), QSize(40, 30), true},     // 1/8
        {QSize(41, 30), QSize(80, 60), true},     // 2/8
        {QSize(100, 20), QSize(120, 90), true},   // 3/8
        {QSize(30, 200), QSize(280, 210), true},  // 7/8
        {QSize(300, 230), QSize(320, 240), false},
        {QSize(640, 480), QSize(320, 240), false},
    };
    for (const auto& c : cases) {
        const DecodeResult r = decode(file, c.target);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.reduced, c.reduced) << c.target.width();
        EXPECT_EQ(r.image.size(), c.decoded) << c.target.width();
        EXPECT_EQ(r.fileSize, picture.size());
        // Both pictures are stretched to the target, since they differ in size and need a common
        // one to be compared.
        EXPECT_LT(meanError(stretchNearest(r.image, c.target), stretchNearest(full.image, c.target)), 4.0)
            << c.target.width();
    }
}

} // namespace
