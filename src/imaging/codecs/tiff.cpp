// TIFF through libtiff.
//
// Reads: the first directory (page; pages.h reads the others), strips or tiles, contiguous or separate planes; bilevel and
// grey (min-is-white and min-is-black, 1/2/4/8/16 bits), palette, RGB, RGB with associated or
// unassociated alpha, CMYK (ink set 1), YCbCr (JPEG-compressed too) and the other kinds that
// libtiff converts; compressions none, LZW, PackBits, Deflate, JPEG, CCITT G3 and G4 and more.
// libtiff's RGBA image interface does the conversion, except for the variants that it refuses or
// shows wrongly, which tiff_samples.cpp converts: samples of 12, 24 or 32 bits, signed and
// floating-point ones, 16-bit and JPEG-compressed CMYK, CIE and ICC L*a*b*, and JPEG-compressed
// YCbCr with the file's coefficients. 8-bit RGB in strips of a lossless compression, the
// commonest kind, is decoded by libtiff straight into the picture's rows, the horizontal
// predictor undone in the pass that widens the pixels (readRgbStrips). The orientation tag is
// applied: the picture comes out upright. A damaged or truncated file gives ok = false with the
// strips decoded before the first that fails; the rest is left transparent.
// Colour: the ICC profile (tag 34675) is returned with RGB, palette, YCbCr and min-is-black
// pictures; CMYK is converted to sRGB through it (or the press profile), L*a*b* by our own code.
// Writes: 8-bit RGB for 24 bits, palette files for 8 and 4 bits, uncompressed or compressed with
// LZW (code 5), PackBits or Deflate; RGB data gets the horizontal predictor with LZW and Deflate,
// which every reader of those compressions supports and which makes photographs much smaller.
// The options' metadata: the ICC profile (tag 34675) and XMP (tag 700) through libtiff, and EXIF
// through Exiv2 on the finished file, which knows the EXIF structure that libtiff would have us
// write tag by tag.
//
// Errors and warnings go to handlers of each open file; libtiff's process-wide handlers, which
// print to stderr, are switched off once.
#include "imaging/codecs/metadata.h"
#include "imaging/codecs/pages.h"
#include "imaging/codecs/prefault_ahead.h"
#include "imaging/codecs/registry.h"
#include "imaging/codecs/orientation.h"
#include "imaging/codecs/quantize.h"
#include "imaging/codecs/tiff_samples.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdarg>
#include <climits>
#include <limits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include <tiffio.h>

#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

namespace imaging::codecs {
namespace {

void silenceGlobalHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

struct Messages {
    int errors = 0;
    char first[512] = {};
};

int onError(TIFF*, void* user, const char* module, const char* fmt, va_list ap)
{
    auto* m = static_cast<Messages*>(user);
    if (m->errors++ == 0) {
        char text[400];
        std::vsnprintf(text, sizeof text, fmt, ap);
        std::snprintf(m->first, sizeof m->first, "%s%s%s", module ? module : "", module ? ": " : "", text);
    }
    return 1;  // handled: the process-wide handlers stay quiet
}

int onWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

// Opens a file in memory with our handlers.
TIFF* openTiff(const char* mode, thandle_t handle, TIFFReadWriteProc read, TIFFReadWriteProc write,
               TIFFSeekProc seek, TIFFSizeProc size, TIFFMapFileProc map, TIFFUnmapFileProc unmap, Messages* messages,
               tmsize_t maxAlloc)
{
    silenceGlobalHandlers();
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(opts, onError, messages);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, onWarning, nullptr);
    if (maxAlloc > 0)
        TIFFOpenOptionsSetMaxSingleMemAlloc(opts, maxAlloc);
    auto close = [](thandle_t) { return 0; };
    TIFF* tif = TIFFClientOpenExt("memory", mode, handle, read, write, seek, close, size, map, unmap, opts);
    TIFFOpenOptionsFree(opts);
    return tif;
}

struct TiffCloser {
    TIFF* tif = nullptr;
    ~TiffCloser()
    {
        if (tif)
            TIFFClose(tif);
    }
};

// ---- reading from memory ----

struct Input {
    const std::uint8_t* data;
    std::uint64_t size;
    std::uint64_t pos;
};

tmsize_t inRead(thandle_t h, void* buf, tmsize_t n)
{
    auto* in = static_cast<Input*>(h);
    if (n < 0)
        return -1;
    const std::uint64_t count = std::min<std::uint64_t>(std::uint64_t(n), in->size - std::min(in->pos, in->size));
    if (count)
        std::memcpy(buf, in->data + in->pos, count);
    in->pos += count;
    return tmsize_t(count);
}

tmsize_t inWrite(thandle_t, void*, tmsize_t)
{
    return -1;
}

toff_t inSeek(thandle_t h, toff_t off, int whence)
{
    auto* in = static_cast<Input*>(h);
    std::uint64_t base = whence == SEEK_CUR ? in->pos : whence == SEEK_END ? in->size : 0;
    in->pos = base + off;
    return in->pos;
}

toff_t inSize(thandle_t h)
{
    return static_cast<Input*>(h)->size;
}

// Strips are read straight from our bytes; libtiff never writes through a read-only mapping.
int inMap(thandle_t h, void** base, toff_t* size)
{
    auto* in = static_cast<Input*>(h);
    *base = const_cast<std::uint8_t*>(in->data);
    *size = in->size;
    return 1;
}

void inUnmap(thandle_t, void*, toff_t) {}

// How many times its stored size a strip of this compression can grow when decoded, or 0 when
// there is no useful bound (JPEG, fax codes).
std::int64_t maxExpansion(std::uint16_t compression)
{
    switch (compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 64;   // two bytes give a run of 128
    case COMPRESSION_LZW: return 3641;      // a 9-bit code gives at most 4094 bytes
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return 1032;
    default: return 0;
    }
}

// ---- writing to memory ----

struct Output {
    QByteArray bytes;
    std::uint64_t pos = 0;
};

tmsize_t outRead(thandle_t h, void* buf, tmsize_t n)
{
    auto* out = static_cast<Output*>(h);
    const std::uint64_t size = std::uint64_t(out->bytes.size());
    if (n < 0)
        return -1;
    const std::uint64_t count = std::min<std::uint64_t>(std::uint64_t(n), size - std::min(out->pos, size));
    if (count)
        std::memcpy(buf, out->bytes.constData() + out->pos, count);
    out->pos += count;
    return tmsize_t(count);
}

tmsize_t outWrite(thandle_t h, void* buf, tmsize_t n)
{
    auto* out = static_cast<Output*>(h);
    if (n < 0)
        return -1;
    const std::uint64_t end = out->pos + std::uint64_t(n);
    if (end > std::uint64_t(std::numeric_limits<qsizetype>::max() / 2))
        return -1;
    try {
        if (end > std::uint64_t(out->bytes.size()))
            out->bytes.resize(qsizetype(end));
    } catch (...) {
        return -1;
    }
    std::memcpy(out->bytes.data() + out->pos, buf, std::size_t(n));
    out->pos = end;
    return n;
}

toff_t outSeek(thandle_t h, toff_t off, int whence)
{
    auto* out = static_cast<Output*>(h);
    std::uint64_t base = whence == SEEK_CUR ? out->pos : whence == SEEK_END ? std::uint64_t(out->bytes.size()) : 0;
    out->pos = base + off;
    return out->pos;
}

toff_t outSize(thandle_t h)
{
    return toff_t(static_cast<Output*>(h)->bytes.size());
}

int outMap(thandle_t, void**, toff_t*)
{
    return 0;
}

std::uint16_t compressionCode(TiffCompression c)
{
    switch (c) {
    case TiffCompression::Lzw: return COMPRESSION_LZW;
    case TiffCompression::PackBits: return COMPRESSION_PACKBITS;
    case TiffCompression::Deflate: return COMPRESSION_ADOBE_DEFLATE;
    case TiffCompression::None: break;
    }
    return COMPRESSION_NONE;
}

// The picture through libtiff's RGBA image interface, in stored row order.
TiffPicture readByRgba(TIFF* tif, const DecodeOptions& options)
{
    TiffPicture r;
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    const std::int64_t pixels = std::int64_t(width) * height;
    char why[1024] = {};
    if (!TIFFRGBAImageOK(tif, why)) {
        r.error = QString::fromLatin1(why);
        return r;
    }
    TIFFRGBAImage img;
    // Stop at the first strip that fails: libtiff would fill the ones after it with stale data.
    if (!TIFFRGBAImageBegin(&img, tif, 1, why)) {
        r.error = QString::fromLatin1(why);
        return r;
    }
    struct End {
        TIFFRGBAImage& img;
        ~End() { TIFFRGBAImageEnd(&img); }
    } end{img};
    // Rows as stored: the orientation is applied afterwards, as for every format.
    img.req_orientation = img.orientation;
    // The RGBA interface hands out premultiplied pixels (unassociated alpha is multiplied in).
    const bool alpha = img.alpha != 0;
    reserveMemory(options, std::int64_t(width) * height * 4);
    QImage image(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        r.error = QStringLiteral("Out of memory");
        return r;
    }
    image.fill(0);  // what libtiff does not reach stays transparent
    static_assert(sizeof(std::uint32_t) == sizeof(QRgb));
    auto* raster = reinterpret_cast<std::uint32_t*>(image.bits());
    const int got = TIFFRGBAImageGet(&img, raster, width, height);
    r.ok = got != 0;
    // libtiff packs A, B, G, R from the high byte down; QImage wants A, R, G, B.
    for (std::int64_t i = 0; i < pixels; ++i) {
        const std::uint32_t p = raster[i];
        raster[i] = (p & 0xff00ff00u) | ((p & 0xffu) << 16) | ((p >> 16) & 0xffu);
    }
    // Without alpha every pixel is opaque or, after a failure, clear: premultiplied and
    // straight are then the same and no conversion is needed.
    if (!alpha)
        image.reinterpretAsFormat(r.ok ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    else
        image.convertTo(QImage::Format_ARGB32);
    r.image = image;
    return r;
}

// The colour space of the first directory's samples as the file states it; CMYK and L*a*b*
// are made sRGB by their readers. RGB without a profile takes the hint of the file's EXIF
// directory, which cameras that write TIFF fill in as they do in JPEG.
ColourSpace statedColours(TIFF* tif, std::span<const std::uint8_t> file)
{
    std::uint16_t photometric = 0;
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        return {};
    std::uint32_t length = 0;
    const std::uint8_t* profile = nullptr;
    const bool hasProfile = TIFFGetField(tif, TIFFTAG_ICCPROFILE, &length, &profile) && profile;
    switch (photometric) {
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_PALETTE:
    case PHOTOMETRIC_YCBCR: {
        ColourSpace space = hasProfile ? colourSpaceOfProfile({profile, length}, ProfileColours::Rgb) : ColourSpace();
        if (space.kind == ColourSpace::Kind::Unstated)
            space.exif = exifColourHintOfTiff(file);
        return space;
    }
    case PHOTOMETRIC_MINISBLACK:
        return hasProfile ? colourSpaceOfProfile({profile, length}, ProfileColours::Grey) : ColourSpace();
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB: return ColourSpace::srgb();
    default: return {};  // min-is-white greys are shown inverted from what a profile describes
    }
}

// Whether the first directory is 8-bit RGB without extra samples, in contiguous strips of a
// lossless compression: what readRgbStrips takes.
bool plainRgbStrips(TIFF* tif)
{
    std::uint16_t bps = 0, spp = 0, photometric = 0, planar = 0, compression = 0, format = 0, extraCount = 0;
    std::uint16_t* extra = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    const bool lossless = compression == COMPRESSION_NONE || compression == COMPRESSION_LZW
                          || compression == COMPRESSION_PACKBITS || compression == COMPRESSION_ADOBE_DEFLATE
                          || compression == COMPRESSION_DEFLATE;
    return TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) && photometric == PHOTOMETRIC_RGB && !TIFFIsTiled(tif)
           && bps == 8 && spp == 3 && planar == PLANARCONFIG_CONTIG && lossless && format == SAMPLEFORMAT_UINT
           && extraCount == 0;
}

// Pixels [from, width) of a row of RGB samples as 32-bit pixels; with sums, each sample is the
// difference from the one on its left (a row starts from zero) and r, g, b are the sums so far.
// Each pixel is read before its own is written, as readRgbStrips needs.
void widenRowScalar(const std::uint8_t* in, QRgb* out, std::size_t from, std::size_t width, bool sums,
                    std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    in += from * 3;
    if (sums) {
        for (std::size_t x = from; x < width; ++x, in += 3) {
            r = std::uint8_t(r + in[0]);
            g = std::uint8_t(g + in[1]);
            b = std::uint8_t(b + in[2]);
            out[x] = 0xff000000u | std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | b;
        }
    } else {
        for (std::size_t x = from; x < width; ++x, in += 3)
            out[x] = 0xff000000u | std::uint32_t(in[0]) << 16 | std::uint32_t(in[1]) << 8 | in[2];
    }
}

#if defined(__x86_64__)
// Four pixels a step: the samples put in place by one byte shuffle, and the predictor's sums
// made across the four in two shifted additions (bytes add modulo 256, as the samples do, and
// each channel keeps to its own byte), plus the last sum of the step before. The scalar loop's
// carried sum made this pass a tenth of a TIFF conversion. Reads 16 bytes for 12, so it stops
// while six pixels are left and the scalar loop ends the row.
__attribute__((target("ssse3"))) void widenRowSsse3(const std::uint8_t* in, QRgb* out, std::size_t width, bool sums)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i opaque = _mm_set1_epi32(int(0xff000000u));
    __m128i carry = _mm_setzero_si128();
    std::size_t x = 0;
    for (; x + 6 <= width; x += 4) {
        __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x * 3)), order);
        if (sums) {
            v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
            v = _mm_add_epi8(v, _mm_slli_si128(v, 8));
            v = _mm_add_epi8(v, carry);
            carry = _mm_shuffle_epi32(v, 0xff);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(v, opaque));
    }
    const std::uint32_t last = std::uint32_t(_mm_cvtsi128_si32(carry));
    widenRowScalar(in, out, x, width, sums, std::uint8_t(last >> 16), std::uint8_t(last >> 8), std::uint8_t(last));
}
#endif

void widenRow(const std::uint8_t* in, QRgb* out, std::size_t width, bool sums)
{
#if defined(__x86_64__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) {
        widenRowSsse3(in, out, width, sums);
        return;
    }
#endif
    widenRowScalar(in, out, 0, width, sums, 0, 0, 0);
}

// The picture of a file that plainRgbStrips takes, in stored row order, as the RGBA interface
// gives it, in one pass: each strip is decoded by libtiff straight into the end of its own rows'
// memory (three bytes a pixel) and widened there to 32-bit pixels, a pixel always read before
// the widened ones reach it. No strip buffer, no fill and no reordering of the channels; the
// horizontal predictor's sums are made in the same pass, libtiff told to leave them. Call
// before any strip has been read. Returns false for a strip that does not decode whole: the
// caller then reads the file again, from a fresh handle, through the RGBA interface, which
// keeps the strips before it. alone as in DecodeOptions.
bool readRgbStrips(TIFF* tif, QImage& image, bool alone)
{
    std::uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    const std::size_t width = std::size_t(image.width()), height = std::size_t(image.height());
    const std::size_t rowsEach = std::min<std::size_t>(std::max<std::uint32_t>(rowsPerStrip, 1), height);
    if (std::size_t(image.bytesPerLine()) != width * 4 || TIFFNumberOfStrips(tif) != (height + rowsEach - 1) / rowsEach)
        return false;
    // Only the codecs that know the predictor have the tag (asking another for its default is
    // an error).
    std::uint16_t compression = COMPRESSION_NONE, predictor = PREDICTOR_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE
        || compression == COMPRESSION_DEFLATE)
        TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &predictor);
    const bool sums = predictor == PREDICTOR_HORIZONTAL;
    if (sums && !TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_NONE))
        return false;
    std::uint8_t* bits = image.bits();
    const PrefaultAhead prefault(image, alone);
    for (std::uint32_t strip = 0; strip < TIFFNumberOfStrips(tif); ++strip) {
        const std::size_t top = strip * rowsEach;
        const std::size_t rows = std::min(rowsEach, height - top);
        std::uint8_t* region = bits + top * width * 4;
        std::uint8_t* samples = region + rows * width;
        const tmsize_t size = tmsize_t(rows * width * 3);
        if (TIFFReadEncodedStrip(tif, strip, samples, size) != size)
            return false;
        for (std::size_t y = 0; y < rows; ++y)
            widenRow(samples + y * width * 3, reinterpret_cast<QRgb*>(region + y * width * 4), width, sums);
    }
    return true;
}

// Opens the file at page (from 0): libtiff's handle, or null with the reason in error.
TIFF* openPage(Input& in, Messages& messages, tmsize_t maxAlloc, int page, QString& error)
{
    TIFF* tif = openTiff("r", &in, inRead, inWrite, inSeek, inSize, inMap, inUnmap, &messages, maxAlloc);
    if (!tif) {
        error = messages.errors ? QString::fromLatin1(messages.first) : QStringLiteral("Not a TIFF file");
        return nullptr;
    }
    if (page > 0 && !TIFFSetDirectory(tif, tdir_t(page))) {
        TIFFClose(tif);
        error = QStringLiteral("The file has no page %1").arg(page + 1);
        return nullptr;
    }
    return tif;
}

DecodeResult decodePage(std::span<const std::uint8_t> data, int page, const DecodeOptions& options)
{
    DecodeResult r;
    Input in{data.data(), data.size(), 0};
    Messages messages;
    // libtiff's own buffers (a strip, a tile) never need more than the largest picture.
    const tmsize_t maxAlloc = tmsize_t(std::min<std::int64_t>(options.maxPixels * 8, INT64_MAX / 2));
    TiffCloser file;
    file.tif = openPage(in, messages, maxAlloc, page, r.error);
    TIFF* tif = file.tif;
    if (!tif)
        return r;

    std::uint32_t width = 0, height = 0;
    std::uint16_t bps = 1, spp = 1, compression = COMPRESSION_NONE;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    std::uint16_t orientationTag = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientationTag);
    const int orientation = validOrientation(orientationTag);
    r.fileSize = storedSize(QSize(int(std::min<std::uint32_t>(width, INT_MAX)), int(std::min<std::uint32_t>(height, INT_MAX))),
                            orientation);
    r.fileBitsPerPixel = int(std::min<std::int64_t>(std::int64_t(bps) * spp, INT_MAX));

    const std::int64_t pixels = std::int64_t(width) * height;
    if (width == 0 || height == 0) {
        r.error = QStringLiteral("The image has no pixels");
        return r;
    }
    if (r.error = pixelLimitError(width, height, options); !r.error.isEmpty())
        return r;
    if (const std::int64_t ratio = maxExpansion(compression)) {
        // The stored strips, as far as the file holds them, must be able to make the picture.
        std::int64_t stored = 0;
        const std::uint32_t strips = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
        for (std::uint32_t i = 0; i < strips && stored < std::int64_t(data.size()); ++i)
            stored += std::int64_t(std::min<std::uint64_t>(TIFFGetStrileByteCount(tif, i), data.size()));
        stored = std::min<std::int64_t>(stored, std::int64_t(data.size()));
        // Subsampled YCbCr stores its two chroma samples once for a block of pixels.
        std::uint16_t photometric = 0, planar = PLANARCONFIG_CONTIG, subH = 1, subV = 1;
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
        std::int64_t samplesPerBlock = spp, pixelsPerBlock = 1;
        if (photometric == PHOTOMETRIC_YCBCR && planar == PLANARCONFIG_CONTIG && spp == 3
            && TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &subH, &subV) && subH >= 1 && subV >= 1) {
            pixelsPerBlock = std::int64_t(subH) * subV;
            samplesPerBlock = pixelsPerBlock + 2;
        }
        const std::int64_t needed = (pixels / pixelsPerBlock * bps * samplesPerBlock + 7) / 8;
        if (stored * ratio < needed) {
            r.error = QStringLiteral("The file is too short for its picture size");
            return r;
        }
    }

    TiffPicture picture;
    if (plainRgbStrips(tif)) {
        reserveMemory(options, pixels * 4);
        QImage quick(int(width), int(height), QImage::Format_RGB32);
        const Messages before = messages;
        if (!quick.isNull() && readRgbStrips(tif, quick, options.alone) && messages.errors == 0) {
            picture.ok = true;
            picture.image = quick;
        } else {
            // The file is read again from a fresh handle, and reports for itself.
            quick = QImage();
            TIFFClose(file.tif);
            messages = before;
            in.pos = 0;
            QString ignored;
            file.tif = openPage(in, messages, maxAlloc, page, ignored);
            tif = file.tif;
            if (!tif) {
                r.error = QStringLiteral("Reading the image failed");
                return r;
            }
        }
    }
    if (picture.image.isNull())
        picture = needsOwnConversion(tif) ? readBySamples(tif, options, data) : readByRgba(tif, options);
    r.colourSpace = picture.srgb ? ColourSpace::srgb() : statedColours(tif, data);
    QImage image = picture.image;
    r.ok = picture.ok && messages.errors == 0;
    if (!r.ok)
        r.error = messages.errors ? QString::fromLatin1(messages.first)
                  : picture.error.isEmpty() ? QStringLiteral("Reading the image failed") : picture.error;
    if (image.isNull())
        return r;
    if (orientation != 1) {
        reserveMemory(options, std::int64_t(width) * height * 4);
        image = orientUpright(image, orientation);
        if (image.isNull()) {
            r.ok = false;
            r.error = QStringLiteral("Out of memory");
            return r;
        }
    }
    r.image = image;
    return r;
}

class TiffCodec final : public Codec {
public:
    Format format() const override { return Format::Tiff; }
    const char* name() const override { return "tif"; }

    DecodeResult decode(std::span<const std::uint8_t> data, const DecodeOptions& options) const override
    {
        return decodePage(data, 0, options);
    }

    EncodeResult encode(const QImage& image, QByteArray& out, const EncodeOptions& options) const override
    {
        EncodeResult r;
        int bits = 24;
        const QImage pixels = pixelsToWrite(image, options.bitsPerPixel, options.dither, bits, r.error);
        if (pixels.isNull())
            return r;
        const bool indexed = bits != 24;
        if (indexed && (pixels.format() != QImage::Format_Indexed8 || pixels.colorCount() > (1 << bits))) {
            r.error = QStringLiteral("The colour reduction failed");
            return r;
        }

        Output file;
        Messages messages;
        TiffCloser closer;
        closer.tif = openTiff("w", &file, outRead, outWrite, outSeek, outSize, outMap, inUnmap, &messages, 0);
        TIFF* tif = closer.tif;
        if (!tif) {
            r.error = messages.errors ? QString::fromLatin1(messages.first) : QStringLiteral("Cannot start a TIFF file");
            return r;
        }
        const std::uint16_t compression = compressionCode(options.tiffCompression);
        const int width = pixels.width(), height = pixels.height();
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(height));
        TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 72.0);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 72.0);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        std::vector<std::uint16_t> red, green, blue;
        if (indexed) {
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, std::uint16_t(bits));
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(1));
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
            const QVector<QRgb> table = pixels.colorTable();
            red.assign(std::size_t(1) << bits, 0);
            green.assign(red.size(), 0);
            blue.assign(red.size(), 0);
            for (int i = 0; i < table.size(); ++i) {
                red[std::size_t(i)] = std::uint16_t(qRed(table[i]) * 257);
                green[std::size_t(i)] = std::uint16_t(qGreen(table[i]) * 257);
                blue[std::size_t(i)] = std::uint16_t(qBlue(table[i]) * 257);
            }
            TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
        } else {
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, std::uint16_t(8));
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(3));
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
            if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE)
                TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        }
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
        const CarriedMetadata* metadata = options.metadata;
        if (metadata && profileSizeAcceptable(std::uint64_t(metadata->icc.size())))
            TIFFSetField(tif, TIFFTAG_ICCPROFILE, std::uint32_t(metadata->icc.size()), metadata->icc.constData());
        if (metadata && !metadata->xmp.isEmpty())
            TIFFSetField(tif, TIFFTAG_XMLPACKET, std::uint32_t(metadata->xmp.size()), metadata->xmp.constData());

        std::vector<std::uint8_t> row(std::size_t(TIFFScanlineSize64(tif)) + 4);
        bool written = true;
        for (int y = 0; written && y < height; ++y) {
            const uchar* line = pixels.constScanLine(y);
            if (bits == 24) {
                auto* px = reinterpret_cast<const QRgb*>(line);
                for (int x = 0; x < width; ++x) {
                    row[std::size_t(3 * x)] = std::uint8_t(qRed(px[x]));
                    row[std::size_t(3 * x + 1)] = std::uint8_t(qGreen(px[x]));
                    row[std::size_t(3 * x + 2)] = std::uint8_t(qBlue(px[x]));
                }
            } else if (bits == 8) {
                std::memcpy(row.data(), line, std::size_t(width));
            } else {
                std::fill(row.begin(), row.end(), 0);
                for (int x = 0; x < width; ++x)
                    row[std::size_t(x / 2)] |= std::uint8_t((line[x] & 0x0f) << (x % 2 ? 0 : 4));
            }
            written = TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0) == 1;
        }
        written = written && TIFFWriteDirectory(tif) == 1;
        TIFFClose(closer.tif);
        closer.tif = nullptr;
        if (!written || messages.errors) {
            r.error = messages.errors ? QString::fromLatin1(messages.first) : QStringLiteral("Writing the TIFF file failed");
            return r;
        }
        // EXIF that cannot be added leaves the picture's file as libtiff wrote it.
        if (metadata && !metadata->exif.isEmpty())
            insertTiffExif(file.bytes, metadata->exif);
        out = file.bytes;
        r.ok = true;
        return r;
    }
};

} // namespace

int tiffPageCount(std::span<const std::uint8_t> data)
{
    Input in{data.data(), data.size(), 0};
    Messages messages;
    TiffCloser file;
    file.tif = openTiff("r", &in, inRead, inWrite, inSeek, inSize, inMap, inUnmap, &messages, 0);
    // libtiff stops at a directory chain that loops or runs out of the file.
    return file.tif ? int(TIFFNumberOfDirectories(file.tif)) : 0;
}

DecodeResult decodeTiffPage(std::span<const std::uint8_t> data, int page, const DecodeOptions& options)
{
    return decodePage(data, page, options);
}

const Codec& tiffCodec()
{
    static const TiffCodec codec;
    return codec;
}

} // namespace imaging::codecs
