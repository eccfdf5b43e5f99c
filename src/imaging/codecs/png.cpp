// PNG through libpng.
//
// Reads: every colour type and bit depth (grey 1/2/4/8/16, grey + alpha, palette 1/2/4/8, RGB and
// RGBA 8/16), tRNS for palette, grey and RGB, plain and Adam7-interlaced files. 16-bit samples
// are scaled to 8. The pixels are returned as stored, with the colour space the file states:
// sRGB (the sRGB chunk wins), else the iCCP profile, else gAMA and cHRM; the EXIF hint of an
// eXIf chunk counts when none of these does.
// Decoding for a target size: an interlaced file whose first passes already hold a grid of
// pixels at least the target in both directions is read only that far, and the grid is returned.
// The image data chunks are still walked with their checksums, without inflating them, so that
// a file cut short or damaged there fails as its full decode would. (Compressed data that is
// bad in the passes not read, under right checksums, only shows in the full decode.)
// A damaged or truncated file gives ok = false with the pixels decoded so far; the rest is left
// transparent.
// Plain files (8-bit grey, grey + alpha, RGB or RGBA, not interlaced, no tRNS) have their image
// data inflated in one go and unfiltered by png_inflate.cpp once libpng has read their header;
// whatever that declines is read on by libpng.
// Writes: 8-bit RGB for 24 bits, palette files for 8 and 4 bits, Adam7 when asked; the options'
// metadata as iCCP, eXIf and an iTXt chunk "XML:com.adobe.xmp", all before the image data.
// Text chunks (png.h): tEXt, zTXt and iTXt are read from before and after the image data, in
// which case the file is read to its end; the writer with text makes 8-bit RGBA, not interlaced.
//
// libpng reports fatal errors by longjmp. Each step that may jump is a plain function with no
// object that needs its destructor; the owning objects live in the caller.
#include "imaging/codecs/metadata.h"
#include "imaging/codecs/png.h"
#include "imaging/codecs/png_inflate.h"
#include "imaging/codecs/prefault_ahead.h"
#include "imaging/codecs/registry.h"
#include "imaging/codecs/quantize.h"

#include <QtGlobal>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>
#include <zlib.h>

namespace imaging::codecs {
namespace {

// Walks the chunks after the signature to the end of the image data, checking that each image
// data chunk is whole and has its checksum; what follows them is not read by a full decode
// either. Returns the empty text when the image data is whole.
QString imageDataDamage(std::span<const std::uint8_t> data)
{
    auto be32 = [&](std::size_t at) {
        return std::uint32_t(data[at]) << 24 | std::uint32_t(data[at + 1]) << 16
             | std::uint32_t(data[at + 2]) << 8 | std::uint32_t(data[at + 3]);
    };
    std::size_t at = 8;
    bool inImageData = false;
    while (at + 12 <= data.size()) {
        const std::uint64_t length = be32(at);
        const std::uint8_t* type = data.data() + at + 4;
        const bool imageData = std::memcmp(type, "IDAT", 4) == 0;
        if (!imageData && inImageData)
            return {};
        if (length > 0x7fffffffu || at + 12 + length > data.size())
            return QStringLiteral("The file ends inside a chunk");
        if (imageData) {
            inImageData = true;
            const std::uint32_t stored = be32(std::size_t(at + 8 + length));
            if (crc32(crc32(0, nullptr, 0), type, uInt(4 + length)) != stored)
                return QStringLiteral("A chunk's checksum is wrong");
        }
        at += std::size_t(12 + length);
    }
    return inImageData ? QString() : QStringLiteral("The file ends before its image data");
}

// Whether every chunk after the signature lies within the data; with untilImageData, every
// chunk before the first image data chunk (those libpng reads whole before any pixel). libpng
// allocates what a chunk declares before it finds that the data ends sooner: a text chunk that
// claims a gigabyte in a file of a few hundred bytes would take that much memory.
bool chunksFit(std::span<const std::uint8_t> data, bool untilImageData = false)
{
    std::size_t at = 8;
    while (at + 8 <= data.size()) {
        if (untilImageData && std::memcmp(data.data() + at + 4, "IDAT", 4) == 0)
            return true;  // the image data is read as it comes; a file cut short there keeps its pixels
        const std::uint64_t length = std::uint64_t(data[at]) << 24 | std::uint64_t(data[at + 1]) << 16
                                   | std::uint64_t(data[at + 2]) << 8 | data[at + 3];
        if (length > 0x7fffffffu || at + 12 + length > data.size())
            return false;
        at += std::size_t(12 + length);
    }
    return true;
}

// Deflate turns one byte into at most about 1032; a file cannot hold more pixels than that.
constexpr std::int64_t kMaxDeflateRatio = 1032;
// Ancillary chunks (text, profiles) above this size are dropped by libpng, not allocated.
constexpr png_alloc_size_t kMaxChunkBytes = 8 * 1024 * 1024;

// The spacing of the pixel grid that passes 1..k hold, for k = 1..7.
constexpr int kGridStepX[7] = {8, 4, 4, 2, 2, 1, 1};
constexpr int kGridStepY[7] = {8, 8, 4, 4, 2, 2, 1};

struct PngState {
    png_structp png;
    png_infop info;
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
    char message[256];
    png_uint_32 width, height;
    int bitDepth, colorType, interlace, channels;
    bool trns, alpha;
};

void onError(png_structp png, png_const_charp msg)
{
    auto* s = static_cast<PngState*>(png_get_error_ptr(png));
    std::snprintf(s->message, sizeof s->message, "%s", msg);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void onRead(png_structp png, png_bytep out, size_t n)
{
    auto* s = static_cast<PngState*>(png_get_io_ptr(png));
    if (n > s->size - s->pos)
        png_error(png, "The data ends early");
    std::memcpy(out, s->data + s->pos, n);
    s->pos += n;
}

// Reads up to the first image data and sets the transforms that give QImage's 32-bit pixels.
bool readHeader(PngState* s)
{
    if (setjmp(png_jmpbuf(s->png)))
        return false;
    png_set_user_limits(s->png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);  // our own pixel limit follows
    png_set_chunk_malloc_max(s->png, kMaxChunkBytes);
    png_set_read_fn(s->png, s, onRead);
    png_read_info(s->png, s->info);
    png_get_IHDR(s->png, s->info, &s->width, &s->height, &s->bitDepth, &s->colorType, &s->interlace, nullptr,
                 nullptr);
    s->channels = png_get_channels(s->png, s->info);
    const bool trns = png_get_valid(s->png, s->info, PNG_INFO_tRNS) != 0;
    s->trns = trns;
    s->alpha = (s->colorType & PNG_COLOR_MASK_ALPHA) != 0 || trns;

    if (s->colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(s->png);
    if (s->colorType == PNG_COLOR_TYPE_GRAY && s->bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(s->png);
    if (trns)
        png_set_tRNS_to_alpha(s->png);
    if (s->bitDepth == 16)
        png_set_scale_16(s->png);
    if (!(s->colorType & PNG_COLOR_MASK_COLOR))
        png_set_gray_to_rgb(s->png);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    png_set_bgr(s->png);  // B, G, R, A in memory is QImage's 0xAARRGGBB here
    if (!s->alpha)
        png_set_filler(s->png, 0xff, PNG_FILLER_AFTER);
#else
    if (s->alpha)
        png_set_swap_alpha(s->png);
    else
        png_set_filler(s->png, 0xff, PNG_FILLER_BEFORE);
#endif
    png_read_update_info(s->png, s->info);
    if (png_get_rowbytes(s->png, s->info) != png_size_t(s->width) * 4)
        png_error(s->png, "Unexpected row layout");
    return true;
}

// The colour space that the chunks read with the header state.
ColourSpace statedColours(const PngState* s)
{
    png_structp png = s->png;
    png_infop info = s->info;
    if (png_get_valid(png, info, PNG_INFO_sRGB))
        return ColourSpace::srgb();
    ColourSpace space;
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length) && profile) {
        const ProfileColours samples = s->colorType & PNG_COLOR_MASK_COLOR ? ProfileColours::Rgb : ProfileColours::Grey;
        space = colourSpaceOfProfile({profile, length}, samples);
        if (space.kind == ColourSpace::Kind::Icc)
            return space;
    }
    png_fixed_point gamma = 0;
    const bool hasGamma = png_get_gAMA_fixed(png, info, &gamma) && gamma > 0;
    Chromaticities c;
    const bool hasPrimaries = png_get_cHRM(png, info, &c.whiteX, &c.whiteY, &c.redX, &c.redY, &c.greenX, &c.greenY,
                                           &c.blueX, &c.blueY) != 0;
    space = colourSpaceOfPngChunks(hasGamma ? gamma / 100000.0 : 0.0,
                                   hasPrimaries ? std::optional(c) : std::nullopt);
    if (space.kind == ColourSpace::Kind::Unstated) {
        png_uint_32 exifLength = 0;
        png_bytep exif = nullptr;
        if (png_get_eXIf_1(png, info, &exifLength, &exif) && exif)
            space.exif = exifColourHintOfTiff({exif, exifLength});
    }
    return space;
}

// Reads the pixel data into the caller's picture. A plain file goes row by row. An interlaced
// file is read pass by pass without libpng's de-interlacing, up to `passes` passes, and each
// pixel lands at its place in the grid of spacing stepX x stepY (1 x 1 for the full picture).
bool readPixels(PngState* s, std::uint8_t* bits, std::size_t bytesPerLine, std::uint8_t* scratch, int passes,
                int stepX, int stepY)
{
    if (setjmp(png_jmpbuf(s->png)))
        return false;
    if (s->interlace == PNG_INTERLACE_NONE) {
        for (png_uint_32 y = 0; y < s->height; ++y) {
            png_read_row(s->png, bits + std::size_t(y) * bytesPerLine, nullptr);
        }
        return true;
    }
    for (int pass = 0; pass < passes; ++pass) {
        const png_uint_32 cols = PNG_PASS_COLS(s->width, pass);
        const png_uint_32 rows = PNG_PASS_ROWS(s->height, pass);
        if (cols == 0 || rows == 0)
            continue;  // libpng skips empty passes too
        for (png_uint_32 r = 0; r < rows; ++r) {
            png_read_row(s->png, scratch, nullptr);
            const png_uint_32 y = PNG_ROW_FROM_PASS_ROW(r, pass);
            auto* out = reinterpret_cast<std::uint32_t*>(bits + std::size_t(y / stepY) * bytesPerLine);
            const auto* in = reinterpret_cast<const std::uint32_t*>(scratch);
            for (png_uint_32 c = 0; c < cols; ++c)
                out[PNG_COL_FROM_PASS_COL(c, pass) / stepX] = in[c];
        }
    }
    return true;
}

// Reads the chunks after the image data to the end of the file, where text may stand too.
bool readEnd(PngState* s)
{
    if (setjmp(png_jmpbuf(s->png)))
        return false;
    png_read_end(s->png, s->info);
    return true;
}

// ---- writing ----

struct WriteState {
    png_structp png;
    png_infop info;
    QByteArray* out;
    char message[256];
};

void onWrite(png_structp png, png_bytep data, size_t n)
{
    auto* s = static_cast<WriteState*>(png_get_io_ptr(png));
    bool appended = true;
    try {
        s->out->append(reinterpret_cast<const char*>(data), qsizetype(n));
    } catch (...) {
        appended = false;
    }
    if (!appended)
        png_error(png, "Out of memory");  // after the try block: nothing is left to unwind
}

void onFlush(png_structp) {}

void onWriteError(png_structp png, png_const_charp msg)
{
    auto* s = static_cast<WriteState*>(png_get_error_ptr(png));
    std::snprintf(s->message, sizeof s->message, "%s", msg);
    png_longjmp(png, 1);
}

// Whether a 24-bit picture looks like a photograph: most of the pixels on a sparse grid have
// colours of their own. In a photograph deflate's string matching finds almost nothing once
// the rows are filtered, and searching for it is most of the writing time; pictures with few
// colours (drawings, screenshots, charts) have repeats that pay for the search.
bool looksPhotographic(const QImage& rgb32)
{
    const int columns = std::min(64, rgb32.width());
    const int lines = std::min(64, rgb32.height());
    std::vector<QRgb> sample;
    sample.reserve(std::size_t(columns) * std::size_t(lines));
    for (int gy = 0; gy < lines; ++gy) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb32.constScanLine(int(std::int64_t(gy) * rgb32.height() / lines)));
        for (int gx = 0; gx < columns; ++gx)
            sample.push_back(line[std::int64_t(gx) * rgb32.width() / columns] & 0xffffffu);
    }
    std::sort(sample.begin(), sample.end());
    const std::ptrdiff_t distinct = std::unique(sample.begin(), sample.end()) - sample.begin();
    return distinct * 2 > std::ptrdiff_t(sample.size());
}

// rows: one pointer per row, to RGB32 pixels (24 bits) or to one palette index per byte.
// photographic: written with the average filter and run-length deflate, which for a photograph
// gives a file within about one per cent of the default's size in an eighth of the time.
// thumbnail: the settings of encodePngWithText. With rgba the rows are ARGB32 pixels written with
// their alpha. Texts (count of them) go before the image data.
// metadata: a profile and EXIF (its XMP is among the texts).
bool writePng(WriteState* s, png_bytepp rows, int width, int height, int bitDepth, const png_color* palette,
              int paletteSize, bool interlaced, bool photographic, bool thumbnail, bool rgba, png_textp texts,
              int textCount, const CarriedMetadata* metadata)
{
    if (setjmp(png_jmpbuf(s->png)))
        return false;
    png_set_write_fn(s->png, s, onWrite, onFlush);
    const bool indexed = palette != nullptr;
    png_set_IHDR(s->png, s->info, png_uint_32(width), png_uint_32(height), bitDepth,
                 indexed ? PNG_COLOR_TYPE_PALETTE : rgba ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (indexed)
        png_set_PLTE(s->png, s->info, palette, paletteSize);
    if (textCount > 0)
        png_set_text(s->png, s->info, texts, textCount);
    if (metadata && !metadata->icc.isEmpty()) {
        png_set_benign_errors(s->png, 1);  // a profile libpng finds fault with is left out, the file still made
        png_set_iCCP(s->png, s->info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE,
                     reinterpret_cast<png_const_bytep>(metadata->icc.constData()), png_uint_32(metadata->icc.size()));
    }
    if (metadata && !metadata->exif.isEmpty())
        png_set_eXIf_1(s->png, s->info, png_uint_32(metadata->exif.size()),
                       reinterpret_cast<png_bytep>(const_cast<char*>(metadata->exif.constData())));
    if (thumbnail) {
        // Thumbnails are small and read far more often than written: stored without compression
        // they read in under half the time of any deflate of them, for about 1.6 times the size.
        png_set_filter(s->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        png_set_compression_level(s->png, 0);
    } else if (photographic) {
        png_set_filter(s->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_AVG);
        png_set_compression_strategy(s->png, Z_RLE);
    }
    png_write_info(s->png, s->info);
    if (indexed) {
        png_set_packing(s->png);  // one index per byte in, packed to bitDepth bits
    } else if (rgba) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        png_set_bgr(s->png);
#else
        png_set_swap_alpha(s->png);
#endif
    } else {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        png_set_bgr(s->png);
        png_set_filler(s->png, 0, PNG_FILLER_AFTER);
#else
        png_set_filler(s->png, 0, PNG_FILLER_BEFORE);
#endif
    }
    if (interlaced)
        png_set_interlace_handling(s->png);
    png_write_image(s->png, rows);
    png_write_end(s->png, nullptr);
    return true;
}

// writePng with a write context of its own; out receives the file only when it is whole.
EncodeResult encodeRows(png_bytepp rows, int width, int height, int bitDepth, const png_color* palette,
                        int paletteSize, bool interlaced, bool photographic, bool thumbnail, bool rgba,
                        png_textp texts, int textCount, QByteArray& out, const CarriedMetadata* metadata = nullptr)
{
    EncodeResult r;
    QByteArray bytes;
    WriteState s{};
    s.out = &bytes;
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, onWriteError, onWarning);
    if (s.png)
        s.info = png_create_info_struct(s.png);
    struct Destroy {
        WriteState& s;
        ~Destroy() { png_destroy_write_struct(&s.png, s.info ? &s.info : nullptr); }
    } destroy{s};
    if (!s.png || !s.info) {
        r.error = QStringLiteral("Out of memory");
        return r;
    }
    if (!writePng(&s, rows, width, height, bitDepth, palette, paletteSize, interlaced, photographic, thumbnail, rgba,
                  texts, textCount, metadata)) {
        r.error = QString::fromLatin1(s.message);
        return r;
    }
    out = bytes;
    r.ok = true;
    return r;
}

class PngCodec final : public Codec {
public:
    Format format() const override { return Format::Png; }
    const char* name() const override { return "png"; }

    DecodeResult decode(std::span<const std::uint8_t> data, const DecodeOptions& options) const override
    {
        return read(data, options, nullptr);
    }

    // With texts, the file is read in full to its end and its text chunks are appended there.
    static DecodeResult read(std::span<const std::uint8_t> data, const DecodeOptions& options,
                             std::vector<PngText>* texts)
    {
        DecodeResult r;
        PngState s{};
        s.data = data.data();
        s.size = data.size();
        s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, onError, onWarning);
        if (s.png)
            s.info = png_create_info_struct(s.png);
        struct Destroy {
            PngState& s;
            ~Destroy() { png_destroy_read_struct(&s.png, s.info ? &s.info : nullptr, nullptr); }
        } destroy{s};
        if (!s.png || !s.info) {
            r.error = QStringLiteral("Out of memory");
            return r;
        }
        if (!chunksFit(data, /*untilImageData=*/!texts)) {
            r.error = QStringLiteral("The file ends inside a chunk");
            return r;
        }
        if (!readHeader(&s)) {
            r.error = QString::fromLatin1(s.message);
            return r;
        }
        r.fileSize = QSize(int(s.width), int(s.height));
        r.fileBitsPerPixel = s.bitDepth * s.channels;
        r.colourSpace = statedColours(&s);

        if (r.error = pixelLimitError(s.width, s.height, options); !r.error.isEmpty())
            return r;
        const std::int64_t rawBytes =
            std::int64_t(s.height) * (1 + (std::int64_t(s.width) * s.bitDepth * s.channels + 7) / 8);
        if (rawBytes > std::int64_t(data.size()) * kMaxDeflateRatio) {
            r.error = QStringLiteral("The file is too short for its picture size");
            return r;
        }

        // The fewest interlace passes whose pixel grid covers the target; 7 is the full picture.
        int passes = 7;
        if (!texts && s.interlace != PNG_INTERLACE_NONE && options.target.width() > 0
            && options.target.height() > 0) {
            for (int k = 1; k < 7; ++k) {
                const std::int64_t gw = (std::int64_t(s.width) + kGridStepX[k - 1] - 1) / kGridStepX[k - 1];
                const std::int64_t gh = (std::int64_t(s.height) + kGridStepY[k - 1] - 1) / kGridStepY[k - 1];
                if (gw >= options.target.width() && gh >= options.target.height()) {
                    passes = k;
                    break;
                }
            }
        }
        const int stepX = kGridStepX[passes - 1];
        const int stepY = kGridStepY[passes - 1];
        const std::int64_t gridWidth = (std::int64_t(s.width) + stepX - 1) / stepX;
        const std::int64_t gridHeight = (std::int64_t(s.height) + stepY - 1) / stepY;
        reserveMemory(options, gridWidth * gridHeight * 4);
        QImage image(int(gridWidth), int(gridHeight), QImage::Format_ARGB32);
        std::vector<std::uint8_t> scratch;
        try {
            scratch.resize(s.interlace != PNG_INTERLACE_NONE ? std::size_t(s.width) * 4 : 0);
        } catch (const std::bad_alloc&) {
            image = QImage();
        }
        if (image.isNull()) {
            r.error = QStringLiteral("Out of memory");
            return r;
        }
        // The commonest files are inflated in one go. libpng has read the header and the chunks
        // before the image data; when the quick way declines, it goes on from there.
        const bool plain = !texts && s.interlace == PNG_INTERLACE_NONE && s.bitDepth == 8 && !s.trns
                           && s.colorType != PNG_COLOR_TYPE_PALETTE;
        bool inflated = false;
        if (plain) {
            const PrefaultAhead prefault(image, options.alone);
            inflated = inflatePlainPng(data, s.channels, image, options);
        }
        if (inflated) {
            if (!s.alpha)
                image.reinterpretAsFormat(QImage::Format_RGB32);
            r.image = image;
            r.ok = true;
            return r;
        }
        // Transparent where the data never reaches: libpng hands over only whole rows, so after a
        // failure every pixel is either read or still clear.
        image.fill(0);
        const bool read =
            readPixels(&s, image.bits(), std::size_t(image.bytesPerLine()), scratch.data(), passes, stepX, stepY);
        if (!read) {
            r.image = image;
            r.error = QString::fromLatin1(s.message);
            return r;
        }
        if (texts && !readEnd(&s)) {
            r.image = image;
            r.error = QString::fromLatin1(s.message);
            return r;
        }
        if (!s.alpha)
            image.reinterpretAsFormat(QImage::Format_RGB32);  // every pixel came with alpha 255
        r.image = image;
        if (texts) {
            png_textp text = nullptr;
            int count = 0;
            png_get_text(s.png, s.info, &text, &count);
            for (int i = 0; i < count; ++i)
                texts->push_back(PngText{QByteArray(text[i].key), QByteArray(text[i].text)});
        }
        r.reduced = passes < 7;
        if (r.reduced) {
            r.error = imageDataDamage(data);
            r.ok = r.error.isEmpty();
            return r;
        }
        r.ok = true;
        return r;
    }

    EncodeResult encode(const QImage& image, QByteArray& out, const EncodeOptions& options) const override
    {
        EncodeResult r;
        int bits = 24;
        const QImage pixels = pixelsToWrite(image, options.bitsPerPixel, options.dither, bits, r.error);
        if (pixels.isNull())
            return r;
        std::vector<png_color> palette;
        std::vector<png_bytep> rows(std::size_t(pixels.height()));
        for (int y = 0; y < pixels.height(); ++y)
            rows[std::size_t(y)] = const_cast<png_bytep>(pixels.constScanLine(y));
        const bool indexed = pixels.format() == QImage::Format_Indexed8;
        if (indexed) {
            for (QRgb c : pixels.colorTable())
                palette.push_back(png_color{png_byte(qRed(c)), png_byte(qGreen(c)), png_byte(qBlue(c))});
            if (palette.empty() || palette.size() > (std::size_t(1) << bits)) {
                r.error = QStringLiteral("The colour reduction gave %1 colours").arg(palette.size());
                return r;
            }
        }

        // XMP goes in an international text chunk, under the keyword XMP readers look for.
        png_text xmp{};
        const CarriedMetadata* metadata = options.metadata;
        const bool withXmp = metadata && !metadata->xmp.isEmpty() && !metadata->xmp.contains('\0');
        if (withXmp) {
            xmp.compression = PNG_ITXT_COMPRESSION_NONE;
            xmp.key = const_cast<png_charp>("XML:com.adobe.xmp");
            xmp.text = const_cast<png_charp>(metadata->xmp.constData());
            xmp.itxt_length = std::size_t(metadata->xmp.size());
        }
        return encodeRows(rows.data(), pixels.width(), pixels.height(), indexed ? bits : 8,
                          indexed ? palette.data() : nullptr, int(palette.size()), options.pngInterlaced,
                          !indexed && looksPhotographic(pixels), false, false, withXmp ? &xmp : nullptr,
                          withXmp ? 1 : 0, out, metadata);
    }
};

} // namespace

const Codec& pngCodec()
{
    static const PngCodec codec;
    return codec;
}

DecodeResult decodePngWithText(std::span<const std::uint8_t> data, const DecodeOptions& options,
                               std::vector<PngText>& texts)
{
    return PngCodec::read(data, options, &texts);
}

EncodeResult encodePngWithText(const QImage& image, const std::vector<PngText>& texts, QByteArray& out)
{
    EncodeResult r;
    if (image.isNull()) {
        r.error = QStringLiteral("There is no image to save");
        return r;
    }
    // An opaque picture goes without its alpha: a quarter less to inflate at every read.
    const bool alpha = image.hasAlphaChannel();
    const QImage pixels = image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (pixels.isNull()) {
        r.error = QStringLiteral("Out of memory");
        return r;
    }
    std::vector<png_bytep> rows(std::size_t(pixels.height()));
    for (int y = 0; y < pixels.height(); ++y)
        rows[std::size_t(y)] = const_cast<png_bytep>(pixels.constScanLine(y));
    // libpng takes the texts as C strings; keys and values here hold no NUL.
    std::vector<png_text> chunks(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
        chunks[i].key = const_cast<png_charp>(texts[i].key.constData());
        chunks[i].text = const_cast<png_charp>(texts[i].value.constData());
        chunks[i].text_length = std::size_t(texts[i].value.size());
    }

    return encodeRows(rows.data(), pixels.width(), pixels.height(), 8, nullptr, 0, false, false, true, alpha,
                      chunks.data(), int(chunks.size()), out);
}

} // namespace imaging::codecs
