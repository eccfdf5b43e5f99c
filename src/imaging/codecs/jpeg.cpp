// JPEG through libjpeg-turbo's libjpeg API.
//
// Reads: baseline, extended and progressive files, Huffman or arithmetic coded, with or without
// restart markers; greyscale, YCbCr and RGB; CMYK and YCCK. Files with an Adobe APP14 marker store
// CMYK inverted (the Adobe convention); files without it are taken as plain CMYK.
// Decoding for a target size uses DCT scaling (1/8 .. 8/8), the smallest scale whose output is at
// least the target in both directions.
// The EXIF orientation (APP1) is applied: the picture comes out upright, turned after any scaling,
// and a target is taken as the upright picture's size.
// Colour: the ICC profile of the APP2 "ICC_PROFILE" segments, all chunks in their order, and the
// EXIF ColorSpace hint are returned with the picture; a chunk set that does not hold together is
// ignored. CMYK goes through its profile to sRGB, or through the press profile without one.
// Data that ends early: libjpeg fills the missing part grey. When at least one row of MCUs (or
// the first progressive scan) came from the file, the picture is returned with ok = true and the
// warning in error, as most viewers show such files; when the data ended before that, ok = false.
// Data after the picture does not fail it: whatever follows its end of image (a gain map, a
// maker's trailer) is never read, and a fault after its last row (another picture appended
// without an end of image, a broken marker) is a warning. A file of several scans has its data
// cut at the first marker that cannot belong to the picture, since libjpeg reads all its scans
// before the first row comes out.
// Writes: 24-bit colour baseline YCbCr with the quality and smoothing factor of the options, and
// the options' metadata: EXIF (APP1, then without the JFIF header, as cameras write it), XMP
// (APP1) and the ICC profile (APP2 chunks). EXIF or XMP too large for one segment are left out.
//
// libjpeg reports fatal errors by longjmp. Each step that may jump is a plain function with no
// object that needs its destructor; the owning objects live in the caller.
#include "imaging/codecs/registry.h"
#include "imaging/codecs/colour_transform.h"
#include "imaging/codecs/jpeg_samples.h"
#include "imaging/codecs/metadata.h"
#include "imaging/codecs/orientation.h"
#include "imaging/codecs/prefault_ahead.h"
#include "imaging/codecs/quantize.h"

#include <QtGlobal>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace imaging::codecs {
namespace {

// Real files have a dozen scans; thousands of tiny ones are a way to burn CPU time.
constexpr int kMaxScans = 500;

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
// QImage's 32-bit formats are 0xAARRGGBB words: B, G, R, A in memory here.
constexpr J_COLOR_SPACE kQImageOrder = JCS_EXT_BGRA;
constexpr J_COLOR_SPACE kQImageInput = JCS_EXT_BGRX;
#else
constexpr J_COLOR_SPACE kQImageOrder = JCS_EXT_ARGB;
constexpr J_COLOR_SPACE kQImageInput = JCS_EXT_XRGB;
#endif

struct ErrorState {
    jpeg_error_mgr pub;  // first member: libjpeg hands back a pointer to it
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    char warning[JMSG_LENGTH_MAX];
    bool dataEnded;        // the source ran out and libjpeg went on with an inserted EOI
    bool usableBeforeEnd;  // something of the picture came from real data before that
};

void onError(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorState*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void onMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;  // trace messages
    auto* err = reinterpret_cast<ErrorState*>(cinfo->err);
    err->pub.num_warnings++;
    if (err->pub.msg_code == JWRN_JPEG_EOF && !err->dataEnded && cinfo->is_decompressor) {
        // The end of the data is the warning worth reporting, over any earlier one.
        auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
        err->dataEnded = true;
        err->usableBeforeEnd = d->input_scan_number > 1 || d->input_iMCU_row > 0;
        (*cinfo->err->format_message)(cinfo, err->warning);
    } else if (err->warning[0] == 0) {
        (*cinfo->err->format_message)(cinfo, err->warning);
    }
}

void onProgress(j_common_ptr cinfo)
{
    if (!cinfo->is_decompressor)
        return;
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) {
        auto* err = reinterpret_cast<ErrorState*>(cinfo->err);
        std::snprintf(err->message, sizeof err->message, "More than %d scans", kMaxScans);
        std::longjmp(err->jump, 1);
    }
}

void installErrors(ErrorState* err, jpeg_common_struct* cinfo)
{
    cinfo->err = jpeg_std_error(&err->pub);
    err->pub.error_exit = onError;
    err->pub.emit_message = onMessage;
}

// ---- decoding ----

struct DecodeState {
    jpeg_decompress_struct cinfo;
    ErrorState err;
    jpeg_progress_mgr progress;
    bool created;
    bool cmyk;
    bool adobeInverted;
    bool scaled;
    int orientation;  // from the EXIF block, 1 without one
    bool rowsDone;    // every row has come out
    bool tooLarge;    // a stream inside another file is larger than its place
    JOCTET* icc;      // the assembled profile (malloc'd by libjpeg), or null
    unsigned int iccLength;
    ExifColourHint exifHint;
    const ColourTransform* cmykColours;  // CMYK rows to sRGB; null: by the ink formula
};

// One decode's state with its error handling, destroyed however the decode ends.
struct Decoder {
    DecodeState s{};
    Decoder() { installErrors(&s.err, reinterpret_cast<jpeg_common_struct*>(&s.cinfo)); }
    ~Decoder()
    {
        if (s.created)
            jpeg_destroy_decompress(&s.cinfo);
        std::free(s.icc);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
};

// The first step of every decode, inside its caller's setjmp.
void createDecompress(DecodeState* s)
{
    jpeg_create_decompress(&s->cinfo);
    s->created = true;
    s->progress.progress_monitor = onProgress;
    s->cinfo.progress = &s->progress;
}

bool isFrameMarker(std::uint8_t m)
{
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// Where the picture's data ends, for a file of several scans, which libjpeg reads to the end
// before the first row comes out: at a marker that cannot belong to the picture (a second
// start of image or frame, as when a further picture was appended without ending this one; a
// marker unknown here; a segment length that runs past the data). The offset of such a marker,
// or size when the data holds none before its end of image. from is inside entropy-coded data.
std::size_t pictureEnd(const std::uint8_t* data, std::size_t size, std::size_t from)
{
    std::size_t at = from;
    while (at + 1 < size) {
        const void* found = std::memchr(data + at, 0xFF, size - at - 1);
        if (!found)
            return size;
        const std::size_t m = std::size_t(static_cast<const std::uint8_t*>(found) - data);
        const std::uint8_t code = data[m + 1];
        if (code == 0x00 || code == 0xFF || (code >= 0xD0 && code <= 0xD7)) {
            at = m + 1;  // stuffed byte, fill byte, restart marker
            continue;
        }
        if (code == 0xD9)
            return size;  // the end of image: libjpeg stops there
        const bool segment = code == 0xC4 || code == 0xCC || code == 0xDA || code == 0xDB || code == 0xDC
                             || code == 0xDD || (code >= 0xE0 && code <= 0xEF) || code == 0xFE;
        if (!segment || isFrameMarker(code) || m + 4 > size)
            return m;
        const std::size_t length = std::size_t(data[m + 2]) << 8 | data[m + 3];
        if (length < 2 || length > size - m - 2)
            return m;
        at = m + 2 + length;
    }
    return size;
}

// Whether the saved APP2 segments hold one whole ICC profile of an acceptable size: every chunk
// numbered 1..count exactly once, with one count in all. libjpeg's assembler warns on anything
// less, and a warning would stand as the picture's.
bool wholeIccProfile(j_decompress_ptr c)
{
    static constexpr char kIccSignature[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
    constexpr unsigned kHeader = 14;  // the signature, the chunk's number and the count
    unsigned count = 0;
    bool seen[256] = {};
    std::uint64_t total = 0;
    for (jpeg_saved_marker_ptr m = c->marker_list; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 2 || m->data_length < kHeader || std::memcmp(m->data, kIccSignature, 12) != 0)
            continue;
        const unsigned number = m->data[12], chunks = m->data[13];
        if (chunks == 0 || (count != 0 && chunks != count) || number == 0 || number > chunks || seen[number])
            return false;
        count = chunks;
        seen[number] = true;
        total += m->data_length - kHeader;
    }
    for (unsigned i = 1; i <= count; ++i)
        if (!seen[i])
            return false;
    return count > 0 && profileSizeAcceptable(total);
}

// The smallest DCT scale whose output is at least the target each way; 8/8 without a target.
void chooseScale(j_decompress_ptr c, int targetW, int targetH)
{
    c->scale_num = 8;
    c->scale_denom = 8;
    if (targetW <= 0 || targetH <= 0)
        return;
    for (unsigned n = 1; n < 8; ++n) {
        c->scale_num = n;
        jpeg_calc_output_dimensions(c);
        if (c->output_width >= JDIMENSION(targetW) && c->output_height >= JDIMENSION(targetH))
            return;
    }
    c->scale_num = 8;
}

// Reads the header and sets up the output: colour space, and the DCT scale for a target size.
bool startDecode(DecodeState* s, const std::uint8_t* data, std::size_t size, int targetW, int targetH)
{
    if (setjmp(s->err.jump))
        return false;
    createDecompress(s);
    jpeg_mem_src(&s->cinfo, data, static_cast<unsigned long>(size));
    jpeg_save_markers(&s->cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&s->cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&s->cinfo, TRUE);

    j_decompress_ptr c = &s->cinfo;
    if (jpeg_has_multiple_scans(c)) {
        // What follows the picture must not fail it: the source ends where the picture does.
        const std::size_t at = std::size_t(c->src->next_input_byte - data);
        c->src->bytes_in_buffer = pictureEnd(data, size, at) - at;
    }
    s->orientation = 1;
    for (jpeg_saved_marker_ptr m = c->marker_list; m; m = m->next) {
        const std::span<const std::uint8_t> payload(m->data, m->data_length);
        if (m->marker == JPEG_APP0 + 1 && payload.size() >= 6 && std::memcmp(payload.data(), "Exif\0\0", 6) == 0) {
            s->orientation = exifOrientation(payload);
            s->exifHint = exifColourHint(payload);
            break;
        }
    }
    if (wholeIccProfile(c) && !jpeg_read_icc_profile(c, &s->icc, &s->iccLength)) {
        std::free(s->icc);
        s->icc = nullptr;
    }
    s->cmyk = c->num_components == 4;
    if (s->cmyk) {
        if (c->jpeg_color_space != JCS_CMYK && c->jpeg_color_space != JCS_YCCK) {
            std::snprintf(s->err.message, sizeof s->err.message, "Unsupported four-component colour space");
            return false;
        }
        c->out_color_space = JCS_CMYK;
        s->adobeInverted = c->saw_Adobe_marker;
    } else if (c->num_components == 1 || c->num_components == 3) {
        c->out_color_space = kQImageOrder;
    } else {
        std::snprintf(s->err.message, sizeof s->err.message, "Unsupported number of components: %d", c->num_components);
        return false;
    }

    // The target is the upright picture's; the scale is chosen on the stored sides.
    const bool sideways = swapsSides(s->orientation);
    chooseScale(c, sideways ? targetH : targetW, sideways ? targetW : targetH);
    s->scaled = c->scale_num < 8;
    // The scaled transforms do not depend on this; it matters only for components that still
    // come out at full size (subsampled chroma at 4/8, say), where a thumbnail does not need
    // the accurate transform. Full pictures keep it.
    c->dct_method = s->scaled ? JDCT_IFAST : JDCT_ISLOW;
    jpeg_calc_output_dimensions(c);
    return true;
}

// Decodes every row into the caller's pixels; CMYK rows go through the scratch row.
bool decodeRows(DecodeState* s, std::uint8_t* bits, std::size_t bytesPerLine, std::uint8_t* scratch)
{
    if (setjmp(s->err.jump)) {
        // Data that goes wrong after the last row (another picture appended without an end of
        // image, a broken marker) costs nothing: the picture is whole, the fault a warning.
        if (!s->rowsDone)
            return false;
        std::memcpy(s->err.warning, s->err.message, sizeof s->err.warning);
        return true;
    }
    j_decompress_ptr c = &s->cinfo;
    jpeg_start_decompress(c);
    while (c->output_scanline < c->output_height) {
        std::uint8_t* line = bits + std::size_t(c->output_scanline) * bytesPerLine;
        JSAMPROW row = s->cmyk ? scratch : line;
        if (jpeg_read_scanlines(c, &row, 1) != 1)
            return false;  // cannot happen with a memory source; never loop on it
        if (s->cmykColours) {
            s->cmykColours->convertCmyk(scratch, reinterpret_cast<QRgb*>(line), c->output_width);
        } else if (s->cmyk) {
            auto* out = reinterpret_cast<QRgb*>(line);
            for (JDIMENSION x = 0; x < c->output_width; ++x) {
                unsigned cc = scratch[4 * x], m = scratch[4 * x + 1], y = scratch[4 * x + 2], k = scratch[4 * x + 3];
                if (!s->adobeInverted) {
                    cc = 255 - cc;
                    m = 255 - m;
                    y = 255 - y;
                    k = 255 - k;
                }
                // Now each value is the amount of light the ink lets through.
                out[x] = qRgb((cc * k + 127) / 255, (m * k + 127) / 255, (y * k + 127) / 255);
            }
        }
    }
    s->rowsDone = true;
    jpeg_finish_decompress(c);
    return true;
}

// ---- JPEG streams inside other files ----

// Reads the tables, then the stream's header, and sets the output colour space.
bool startSamples(DecodeState* s, std::span<const std::uint8_t> tables, std::span<const std::uint8_t> stream,
                  JpegSamples kind, int maxWidth, int maxHeight)
{
    if (setjmp(s->err.jump))
        return false;
    createDecompress(s);
    if (!tables.empty()) {
        jpeg_mem_src(&s->cinfo, tables.data(), static_cast<unsigned long>(tables.size()));
        jpeg_read_header(&s->cinfo, FALSE);
    }
    jpeg_mem_src(&s->cinfo, stream.data(), static_cast<unsigned long>(stream.size()));
    jpeg_read_header(&s->cinfo, TRUE);
    j_decompress_ptr c = &s->cinfo;
    const int components = kind == JpegSamples::Cmyk ? 4 : 3;
    if (c->num_components != components) {
        std::snprintf(s->err.message, sizeof s->err.message, "%d components where %d were expected", c->num_components,
                      components);
        return false;
    }
    if (c->image_width > JDIMENSION(maxWidth) || c->image_height > JDIMENSION(maxHeight)) {
        s->tooLarge = true;
        return false;
    }
    c->out_color_space = kind == JpegSamples::Cmyk ? JCS_CMYK : JCS_YCbCr;
    jpeg_calc_output_dimensions(c);
    return true;
}

bool readSamples(DecodeState* s, std::uint8_t* out)
{
    if (setjmp(s->err.jump))
        return false;
    j_decompress_ptr c = &s->cinfo;
    jpeg_start_decompress(c);
    const std::size_t line = std::size_t(c->output_width) * std::size_t(c->output_components);
    while (c->output_scanline < c->output_height) {
        JSAMPROW row = out + std::size_t(c->output_scanline) * line;
        if (jpeg_read_scanlines(c, &row, 1) != 1)
            return false;
    }
    jpeg_finish_decompress(c);
    return true;
}

} // namespace

JpegSampleResult decodeJpegSamples(std::span<const std::uint8_t> tables, std::span<const std::uint8_t> stream,
                                   JpegSamples kind, int maxWidth, int maxHeight)
{
    JpegSampleResult r;
    Decoder decoder;
    DecodeState& s = decoder.s;
    if (!startSamples(&s, tables, stream, kind, maxWidth, maxHeight)) {
        r.error = s.tooLarge ? QStringLiteral("A JPEG strip larger than its place") : QString::fromLatin1(s.err.message);
        return r;
    }
    const jpeg_decompress_struct& c = s.cinfo;
    r.width = int(c.output_width);
    r.height = int(c.output_height);
    const int components = kind == JpegSamples::Cmyk ? 4 : 3;
    try {
        r.samples.assign(std::size_t(r.width) * std::size_t(r.height) * std::size_t(components), 0);
    } catch (const std::bad_alloc&) {
        r.error = QStringLiteral("Out of memory");
        return r;
    }
    if (!readSamples(&s, r.samples.data())) {
        r.error = QString::fromLatin1(s.err.message);
        return r;
    }
    // Adobe's CMYK (and the CMYK that its YCCK becomes) counts light let through, not ink.
    if (kind == JpegSamples::Cmyk && c.saw_Adobe_marker)
        for (std::uint8_t& v : r.samples)
            v = std::uint8_t(255 - v);
    r.ok = true;
    return r;
}

namespace {

// ---- encoding ----

struct EncodeState {
    jpeg_compress_struct cinfo;
    ErrorState err;
    jpeg_destination_mgr dest;
    QByteArray* out;
    bool created;
    // Segments to write after the headers (payloads as they stand in the file), and a profile.
    const QByteArray* exif;
    const QByteArray* xmp;
    const QByteArray* icc;
    JOCTET buffer[65536];
};

// Appends a full buffer to the output; an allocation failure becomes a libjpeg error here,
// so no exception ever travels through libjpeg's frames.
bool flushTo(EncodeState* s, std::size_t n)
{
    try {
        s->out->append(reinterpret_cast<const char*>(s->buffer), qsizetype(n));
        return true;
    } catch (...) {
        return false;
    }
}

void destInit(j_compress_ptr cinfo)
{
    auto* s = reinterpret_cast<EncodeState*>(cinfo);
    s->dest.next_output_byte = s->buffer;
    s->dest.free_in_buffer = sizeof s->buffer;
}

boolean destEmpty(j_compress_ptr cinfo)
{
    auto* s = reinterpret_cast<EncodeState*>(cinfo);
    if (!flushTo(s, sizeof s->buffer))
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    s->dest.next_output_byte = s->buffer;
    s->dest.free_in_buffer = sizeof s->buffer;
    return TRUE;
}

void destTerm(j_compress_ptr cinfo)
{
    auto* s = reinterpret_cast<EncodeState*>(cinfo);
    if (!flushTo(s, sizeof s->buffer - s->dest.free_in_buffer))
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
}

bool encodeRows(EncodeState* s, const std::uint8_t* bits, std::size_t bytesPerLine, int width, int height,
                int quality, int smoothing)
{
    if (setjmp(s->err.jump))
        return false;
    jpeg_create_compress(&s->cinfo);
    s->created = true;
    s->dest.init_destination = destInit;
    s->dest.empty_output_buffer = destEmpty;
    s->dest.term_destination = destTerm;
    s->cinfo.dest = &s->dest;
    s->cinfo.image_width = JDIMENSION(width);
    s->cinfo.image_height = JDIMENSION(height);
    s->cinfo.input_components = 4;
    s->cinfo.in_color_space = kQImageInput;
    jpeg_set_defaults(&s->cinfo);
    jpeg_set_quality(&s->cinfo, quality, TRUE);
    s->cinfo.smoothing_factor = smoothing;
    // Huffman tables made for the picture instead of the standard ones: the same pixels in a
    // file a third smaller at low qualities, for one more pass over the coefficients.
    s->cinfo.optimize_coding = TRUE;
    if (s->exif)
        s->cinfo.write_JFIF_header = FALSE;  // an EXIF file is not a JFIF file
    jpeg_start_compress(&s->cinfo, TRUE);
    if (s->exif)
        jpeg_write_marker(&s->cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(s->exif->constData()),
                          unsigned(s->exif->size()));
    if (s->xmp)
        jpeg_write_marker(&s->cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(s->xmp->constData()),
                          unsigned(s->xmp->size()));
    if (s->icc)
        jpeg_write_icc_profile(&s->cinfo, reinterpret_cast<const JOCTET*>(s->icc->constData()), unsigned(s->icc->size()));
    while (s->cinfo.next_scanline < s->cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(bits + std::size_t(s->cinfo.next_scanline) * bytesPerLine);
        jpeg_write_scanlines(&s->cinfo, &row, 1);
    }
    jpeg_finish_compress(&s->cinfo);
    return true;
}

class JpegCodec final : public Codec {
public:
    Format format() const override { return Format::Jpeg; }
    const char* name() const override { return "jpg"; }

    DecodeResult decode(std::span<const std::uint8_t> data, const DecodeOptions& options) const override
    {
        DecodeResult r;
        Decoder decoder;
        DecodeState& s = decoder.s;

        const int tw = options.target.isValid() ? options.target.width() : 0;
        const int th = options.target.isValid() ? options.target.height() : 0;
        if (!startDecode(&s, data.data(), data.size(), tw, th)) {
            r.error = QString::fromLatin1(s.err.message);
            return r;
        }
        const jpeg_decompress_struct& c = s.cinfo;
        r.fileSize = storedSize(QSize(int(c.image_width), int(c.image_height)), s.orientation);
        r.fileBitsPerPixel = 8 * c.num_components;

        if (r.error = pixelLimitError(c.image_width, c.image_height, options); !r.error.isEmpty())
            return r;
        // Every Huffman-coded block costs at least one bit, so a few bytes cannot hold a huge
        // picture; refuse before allocating for it. Arithmetic coding has no such floor.
        if (!c.arith_code) {
            const jpeg_component_info& first = c.comp_info[0];
            const std::int64_t blocks = std::int64_t(first.width_in_blocks) * first.height_in_blocks;
            if (blocks / 8 > std::int64_t(data.size())) {
                r.error = QStringLiteral("The file is too short for its picture size");
                return r;
            }
        }

        reserveMemory(options, std::int64_t(c.output_width) * c.output_height * 4);
        QImage image(int(c.output_width), int(c.output_height), QImage::Format_RGB32);
        if (image.isNull()) {
            r.error = QStringLiteral("Out of memory");
            return r;
        }
        const std::span<const std::uint8_t> icc(s.icc, s.icc ? s.iccLength : 0);
        std::shared_ptr<const ColourTransform> cmykColours;
        if (s.cmyk) {
            const ColourSpace own = colourSpaceOfProfile(icc, ProfileColours::Cmyk);
            cmykColours = cmykTransform(own.icc, s.adobeInverted);
            s.cmykColours = cmykColours.get();
            r.colourSpace = cmykColours ? ColourSpace::srgb() : ColourSpace();
        } else {
            r.colourSpace = colourSpaceOfProfile(icc, c.num_components == 1 ? ProfileColours::Grey : ProfileColours::Rgb);
            r.colourSpace.exif = s.exifHint;
        }
        std::vector<std::uint8_t> scratch(s.cmyk ? std::size_t(c.output_width) * 4 : 0);
        bool decoded;
        {
            const PrefaultAhead prefault(image, options.alone);
            decoded = decodeRows(&s, image.bits(), std::size_t(image.bytesPerLine()), scratch.data());
        }
        // Rows a failed decode never reached show white, not old memory. Filled afterwards, not
        // before: a whole-picture fill costs a large photo's view a third of its decode time.
        for (int y = int(c.output_scanline); y < image.height(); ++y)
            std::fill_n(reinterpret_cast<QRgb*>(image.scanLine(y)), image.width(), qRgb(255, 255, 255));
        if (s.orientation != 1) {
            reserveMemory(options, std::int64_t(c.output_width) * c.output_height * 4);
            image = orientUpright(image, s.orientation);
            if (image.isNull()) {
                r.error = QStringLiteral("Out of memory");
                return r;
            }
        }
        r.image = image;  // on failure, the rows so far
        r.reduced = s.scaled;
        if (!decoded) {
            r.error = QString::fromLatin1(s.err.message);
            return r;
        }
        if (s.err.dataEnded) {
            r.ok = s.err.usableBeforeEnd;
            r.error = QString::fromLatin1(s.err.warning);
        } else {
            r.ok = true;
            if (s.err.warning[0] != 0)
                r.error = QString::fromLatin1(s.err.warning);
        }
        return r;
    }

    EncodeResult encode(const QImage& image, QByteArray& out, const EncodeOptions& options) const override
    {
        EncodeResult r;
        if (image.isNull() || image.width() > JPEG_MAX_DIMENSION || image.height() > JPEG_MAX_DIMENSION) {
            r.error = image.isNull() ? QStringLiteral("No picture to write")
                                     : QStringLiteral("Picture too large for JPEG");
            return r;
        }
        int bits = 24;
        const QImage rgb = pixelsToWrite(image, 24, false, bits, r.error);  // always 24-bit colour
        if (rgb.isNull())
            return r;
        auto s = std::make_unique<EncodeState>();  // zeroed; its output buffer is too big for the stack
        installErrors(&s->err, reinterpret_cast<jpeg_common_struct*>(&s->cinfo));
        // A segment holds at most 65533 bytes after its length.
        constexpr qsizetype kSegment = 65533;
        QByteArray exif, xmp;
        if (const CarriedMetadata* m = options.metadata) {
            if (!m->exif.isEmpty() && m->exif.size() + 6 <= kSegment) {
                exif = QByteArray("Exif\0\0", 6) + m->exif;
                s->exif = &exif;
            }
            static constexpr char kXmpNamespace[] = "http://ns.adobe.com/xap/1.0/";  // with its NUL
            if (!m->xmp.isEmpty() && m->xmp.size() + qsizetype(sizeof kXmpNamespace) <= kSegment) {
                xmp = QByteArray(kXmpNamespace, sizeof kXmpNamespace) + m->xmp;
                s->xmp = &xmp;
            }
            if (profileSizeAcceptable(std::uint64_t(m->icc.size())))
                s->icc = &m->icc;
        }
        QByteArray bytes;
        s->out = &bytes;
        struct Destroy {
            EncodeState& s;
            ~Destroy() { if (s.created) jpeg_destroy_compress(&s.cinfo); }
        } destroy{*s};
        if (!encodeRows(s.get(), rgb.constBits(), std::size_t(rgb.bytesPerLine()), rgb.width(), rgb.height(),
                        qBound(1, options.jpegQuality, 100), qBound(0, options.jpegSmoothing, 100))) {
            r.error = QString::fromLatin1(s->err.message);
            return r;
        }
        out = bytes;
        r.ok = true;
        return r;
    }
};

} // namespace

const Codec& jpegCodec()
{
    static const JpegCodec codec;
    return codec;
}

} // namespace imaging::codecs
