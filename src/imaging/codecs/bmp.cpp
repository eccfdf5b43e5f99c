// Windows and OS/2 bitmap files (.bmp).
//
// Reads: the 14-byte file header (signature "BM", bfOffBits locating the pixels) before a
// device-independent bitmap, which dib.h decodes: every header, depth and compression listed
// there. Bottom-up and top-down (negative height) row order.
// Output: Format_RGB32; Format_ARGB32 only when a bitfields alpha mask is non-zero. 32-bit
// BI_RGB is opaque whatever its fourth byte holds.
// Damaged files, as readers in the wild handle them:
//   - a palette index beyond the palette gives black and decoding goes on;
//   - run-length runs and deltas that leave the picture are clipped; pixels that a delta or an
//     end-of-line skips stay white;
//   - pixel data that ends early is a failure, and the image keeps the rows decoded, the rest
//     white; an uncompressed file with less than 1/64 of its pixel data gives no image;
//   - a bad signature, a header larger than the file, a size of zero or below, more than
//     maxPixels pixels, a palette or pixel offset past the end or inside the headers, and an
//     unknown depth or compression are failures with no image.
// Decoding for a target size reads only the rows and columns that the nearest stretch samples
// (uncompressed files only) and returns a picture of exactly the target size.
// Colour: a 124-byte header's embedded profile is returned with the picture, its sRGB and
// system colour spaces as sRGB; a linked profile (a file name) is never followed.
//
// Writes: a 40-byte BITMAPINFOHEADER, bottom-up, BI_RGB: 24 bits, or 8 or 4 bits with a full
// palette (quantize.h); rows padded to 4 bytes; 96 dpi. Transparency is composited over white.
#include "imaging/codecs/bytes.h"
#include "imaging/codecs/codec.h"
#include "imaging/codecs/dib.h"
#include "imaging/codecs/file_io.h"
#include "imaging/codecs/quantize.h"
#include "imaging/codecs/registry.h"

#include <vector>

#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

namespace imaging::codecs {

namespace {

// The file header before the bitmap header.
constexpr std::uint64_t kFileHeaderSize = 14;
// The part of a file read first for a thumbnail: room for every header and palette.
constexpr std::uint64_t kHeadBytes = 4096;

// Pixels as a 24-bit row (blue, green, red): each step writes four bytes past its twelve, as
// zeros, and bytes needs room for them after the last pixel.
#if defined(__x86_64__)
// Four pixels a step by one byte shuffle: the loop a byte at a time took as long as writing
// the file's bytes.
__attribute__((target("ssse3"))) void narrowRowSsse3(const QRgb* in, std::uint8_t* bytes, int width)
{
    const __m128i order = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 3 * x), _mm_shuffle_epi8(v, order));
    }
    for (; x < width; ++x) {
        bytes[3 * x] = std::uint8_t(qBlue(in[x]));
        bytes[3 * x + 1] = std::uint8_t(qGreen(in[x]));
        bytes[3 * x + 2] = std::uint8_t(qRed(in[x]));
    }
}
#endif

void narrowRow(const QRgb* in, std::uint8_t* bytes, int width)
{
#if defined(__x86_64__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) {
        narrowRowSsse3(in, bytes, width);
        return;
    }
#endif
    for (int x = 0; x < width; ++x) {
        bytes[3 * x] = std::uint8_t(qBlue(in[x]));
        bytes[3 * x + 1] = std::uint8_t(qGreen(in[x]));
        bytes[3 * x + 2] = std::uint8_t(qRed(in[x]));
    }
}

DecodeResult failure(DecodeResult result, const char* why)
{
    result.ok = false;
    result.error = QString::fromLatin1(why);
    return result;
}

// The bitmap from its header on.
ByteReader dibPart(const ByteReader& file)
{
    return ByteReader(file.bytes().subspan(std::min<std::uint64_t>(file.size(), kFileHeaderSize)));
}

// Reads and checks the file header, the bitmap header and the palette; on failure returns the
// reason.
const char* parseHeader(const ByteReader& file, const DecodeOptions& options, Dib& dib, DecodeResult& result)
{
    if (!file.has(0, 18))
        return "file too short for a bitmap header";
    if (file.u8(0) != 'B' || file.u8(1) != 'M')
        return "not a bitmap file (bad signature)";
    const ByteReader in = dibPart(file);
    const char* why = readDibHeader(in, DibAlpha::MaskOnly, options.maxPixels, dib);
    if (dib.headerSize != 0) {
        result.fileBitsPerPixel = dib.bits;
        if (dib.width <= INT32_MAX && dib.height <= INT32_MAX)
            result.fileSize = QSize(int(dib.width), int(dib.height));
    }
    if (why)
        return why;
    const std::uint64_t pixelOffset = file.u32le(10);
    if (pixelOffset < kFileHeaderSize)
        return "pixel data offset lies inside the headers";
    return readDibColorTable(in, dib, pixelOffset - kFileHeaderSize);
}

// The colour space the headers state; read(offset, size) gives size bytes from the start of the
// bitmap header, or nothing when the data does not hold them.
template <typename Read>
ColourSpace statedColours(const Dib& dib, Read read)
{
    if (dib.colourSpaceType == kLcsSrgb || dib.colourSpaceType == kLcsWindows)
        return ColourSpace::srgb();
    if (dib.colourSpaceType != kLcsEmbedded || !profileSizeAcceptable(dib.profileSize))
        return {};
    const QByteArray profile = read(dib.profileOffset, dib.profileSize);
    return colourSpaceOfProfile({reinterpret_cast<const std::uint8_t*>(profile.constData()), std::size_t(profile.size())},
                                ProfileColours::Rgb);
}

ColourSpace statedColours(const Dib& dib, const ByteReader& in)
{
    return statedColours(dib, [&](std::uint64_t offset, std::uint64_t size) {
        return in.has(offset, size) ? QByteArray(reinterpret_cast<const char*>(in.at(offset)), qsizetype(size)) : QByteArray();
    });
}

// The stored rows of an uncompressed file read one at a time from the open file, when only
// some of them are wanted.
class FileRows final : public DibRows {
public:
    explicit FileRows(const OpenFile& file) : file_(file) {}
    std::uint64_t size() const override
    {
        return file_.size() > kFileHeaderSize ? file_.size() - kFileHeaderSize : 0;
    }
    const std::uint8_t* row(std::uint64_t offset, std::uint64_t count) override
    {
        if (offset > size() || count > size() - offset)
            return nullptr;
        buffer_.resize(count);
        return file_.readAt(kFileHeaderSize + offset, buffer_.data(), count) == std::int64_t(count) ? buffer_.data()
                                                                                                     : nullptr;
    }

private:
    const OpenFile& file_;
    std::vector<std::uint8_t> buffer_;
};

// True when the picture for options.target is a reduced one, made from some of the rows.
bool sampled(const Dib& dib, const DecodeOptions& options)
{
    const QSize target = options.target;
    return !dib.runLength() && target.width() > 0 && target.height() > 0
        && target != QSize(int(dib.width), int(dib.height))
        && std::int64_t(target.width()) * target.height() <= options.maxPixels;
}

DecodeResult finish(DibPixels pixels, DecodeResult result)
{
    result.image = std::move(pixels.image);
    result.reduced = result.reduced && !result.image.isNull();
    if (pixels.error)
        return failure(std::move(result), pixels.error);
    result.ok = true;
    return result;
}

class BmpCodec final : public Codec {
public:
    Format format() const override { return Format::Bmp; }
    const char* name() const override { return "bmp"; }

    DecodeResult decode(std::span<const std::uint8_t> data, const DecodeOptions& options) const override
    {
        DecodeResult result;
        const ByteReader file(data);
        Dib dib;
        if (const char* why = parseHeader(file, options, dib, result))
            return failure(std::move(result), why);
        const ByteReader in = dibPart(file);
        result.colourSpace = statedColours(dib, in);
        if (sampled(dib, options)) {
            DibMemoryRows rows(in);
            result.reduced = true;
            return finish(decodeDibSampled(rows, dib, options, options.target), std::move(result));
        }
        return finish(decodeDibPixels(in, dib, options), std::move(result));
    }

    // For a thumbnail of an uncompressed file only the headers and the sampled rows are read.
    DecodeResult decodeFrom(const OpenFile& file, const DecodeOptions& options) const override
    {
        if (options.target.width() > 0 && options.target.height() > 0) {
            std::vector<std::uint8_t> head(std::size_t(std::min<std::uint64_t>(file.size(), kHeadBytes)));
            if (file.readAt(0, head.data(), head.size()) == std::int64_t(head.size())) {
                // Headers that check out within the head check out in the whole file too.
                const ByteReader in({head.data(), head.size()});
                Dib dib;
                DecodeResult result;
                if (!parseHeader(in, options, dib, result) && sampled(dib, options)) {
                    // The profile usually follows the pixels, past the head.
                    result.colourSpace = statedColours(dib, [&](std::uint64_t offset, std::uint64_t size) {
                        QByteArray bytes(qsizetype(size), '\0');
                        const bool whole = file.readAt(kFileHeaderSize + offset, reinterpret_cast<std::uint8_t*>(bytes.data()),
                                                       size) == std::int64_t(size);
                        return whole ? bytes : QByteArray();
                    });
                    FileRows rows(file);
                    result.reduced = true;
                    return finish(decodeDibSampled(rows, dib, options, options.target), std::move(result));
                }
            }
        }
        return Codec::decodeFrom(file, options);
    }

    EncodeResult encode(const QImage& image, QByteArray& out, const EncodeOptions& options) const override
    {
        out.clear();
        ByteArraySink sink(out);
        return encodeTo(image, sink, options);
    }

    // The headers and palette, then the rows bottom-up, one row at a time.
    EncodeResult encodeTo(const QImage& image, ByteSink& sink, const EncodeOptions& options) const override
    {
        EncodeResult result;
        int bits = 24;
        const QImage pixels = pixelsToWrite(image, options.bitsPerPixel, options.dither, bits, result.error);
        if (pixels.isNull())
            return result;
        const int width = pixels.width(), height = pixels.height();
        const std::uint64_t stride = (std::uint64_t(width) * bits + 31) / 32 * 4;
        const std::uint64_t paletteBytes = bits == 24 ? 0 : 4u << bits;
        const std::uint64_t pixelOffset = 14 + 40 + paletteBytes;
        const std::uint64_t imageBytes = stride * std::uint64_t(height);
        if (pixelOffset + imageBytes > 0xFFFFFFFFu) {
            result.error = QStringLiteral("The image is too large for a bitmap file");
            return result;
        }

        sink.expect(std::size_t(pixelOffset + imageBytes));
        QByteArray head;
        head.reserve(qsizetype(pixelOffset));
        head.append("BM", 2);
        putU32le(head, std::uint32_t(pixelOffset + imageBytes));
        putU32le(head, 0);  // two reserved words
        putU32le(head, std::uint32_t(pixelOffset));
        putU32le(head, 40);
        putU32le(head, std::uint32_t(width));
        putU32le(head, std::uint32_t(height));  // positive: bottom-up
        putU16le(head, 1);
        putU16le(head, unsigned(bits));
        putU32le(head, kBiRgb);
        putU32le(head, std::uint32_t(imageBytes));
        putU32le(head, 3780);  // 96 dpi in pixels per metre
        putU32le(head, 3780);
        putU32le(head, bits == 24 ? 0 : 1u << bits);
        putU32le(head, 0);

        // Room past the row for the four bytes a 24-bit row's last step writes beyond its pixels.
        std::vector<std::uint8_t> line(stride + 4, 0);
        std::uint8_t* bytes = line.data();
        auto appendLine = [&] { sink.put(reinterpret_cast<const char*>(bytes), std::size_t(stride)); };
        if (bits == 24) {
            sink.put(head.constData(), std::size_t(head.size()));
            for (int y = height - 1; y >= 0; --y) {
                narrowRow(reinterpret_cast<const QRgb*>(pixels.constScanLine(y)), bytes, width);
                appendLine();
            }
        } else {
            const QList<QRgb> palette = pixels.colorTable();
            for (int i = 0; i < (1 << bits); ++i) {
                const QRgb c = i < palette.size() ? palette[i] : 0;
                putU8(head, unsigned(qBlue(c)));
                putU8(head, unsigned(qGreen(c)));
                putU8(head, unsigned(qRed(c)));
                putU8(head, 0);
            }
            sink.put(head.constData(), std::size_t(head.size()));
            for (int y = height - 1; y >= 0; --y) {
                const std::uint8_t* src = pixels.constScanLine(y);
                std::fill(line.begin(), line.end(), 0);
                for (int x = 0; x < width; ++x) {
                    if (bits == 8)
                        bytes[x] = src[x];
                    else
                        bytes[x / 2] |= std::uint8_t(x & 1 ? src[x] : src[x] << 4);
                }
                appendLine();
            }
        }
        result.ok = true;
        return result;
    }
};

} // namespace

const Codec& bmpCodec()
{
    static const BmpCodec codec;
    return codec;
}

} // namespace imaging::codecs
