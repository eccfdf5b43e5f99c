// Windows and OS/2 bitmap files (.bmp).
//
// Reads:
//   - headers: BITMAPCOREHEADER (OS/2 1.x, 12 bytes, 3-byte palette entries), the OS/2 2.x
//     header (16 to 64 bytes, uncompressed or RLE only), BITMAPINFOHEADER (40 bytes) and its
//     52/56-byte, v4 (108) and v5 (124) extensions;
//   - 1, 2, 4 and 8 bits with a palette (biClrUsed may shorten it), 16, 24 and 32 bits;
//   - BI_RGB, BI_RLE8 and BI_RLE4 (runs, absolute runs padded to a word, end-of-line,
//     end-of-bitmap and delta escapes), BI_BITFIELDS and BI_ALPHABITFIELDS for 16 and 32 bits
//     (masks in the header, or after a 40-byte header; any contiguous mask, widened to 8 bits
//     by repeating its bits);
//   - bottom-up and top-down (negative height) row order; bfOffBits locates the pixels.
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
//
// Writes: a 40-byte BITMAPINFOHEADER, bottom-up, BI_RGB: 24 bits, or 8 or 4 bits with a full
// palette (quantize.h); rows padded to 4 bytes; 96 dpi. Transparency is composited over white.
#include "imaging/codecs/bytes.h"
#include "imaging/codecs/codec.h"
#include "imaging/codecs/quantize.h"
#include "imaging/codecs/registry.h"

#include <bit>
#include <vector>

namespace imaging::codecs {

namespace {

constexpr std::uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiAlphaBitfields = 6;
constexpr QRgb kWhite = 0xFFFFFFFFu;
constexpr QRgb kBlack = 0xFF000000u;
// The part of a file read first for a thumbnail: room for every header and palette.
constexpr std::uint64_t kHeadBytes = 4096;
// An uncompressed file must hold at least this share (1/64) of its pixel data to be decoded.
constexpr std::uint64_t kMinPresentShare = 64;

// One colour channel of a bitfields pixel.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int width = 0;  // bits in the field; 0 when the mask is empty

    // Fields narrower than 8 bits repeat their bit pattern (5 bits 11100 give 11100111), as
    // the system's own drawing does; wider ones keep their top 8 bits.
    unsigned scale(std::uint32_t pixel) const
    {
        if (width == 0)
            return 0;
        const unsigned v = (pixel & mask) >> shift;
        if (width >= 8)
            return (v >> (width - 8)) & 0xFF;
        unsigned out = 0;
        for (int at = 8 - width; at > -width; at -= width)
            out |= at >= 0 ? v << at : v >> -at;
        return out & 0xFF;
    }
};

// False when the mask's bits are not one contiguous run.
bool makeChannel(std::uint32_t mask, Channel& ch)
{
    ch = Channel{};
    if (mask == 0)
        return true;
    ch.mask = mask;
    ch.shift = std::countr_zero(mask);
    const std::uint64_t field = std::uint64_t(mask) >> ch.shift;
    if ((field & (field + 1)) != 0)
        return false;
    ch.width = std::popcount(mask);
    return true;
}

struct Header {
    std::int64_t width = 0, height = 0;
    bool topDown = false;
    int bits = 0;
    std::uint32_t compression = kBiRgb;
    std::uint64_t pixelOffset = 0;
    std::vector<QRgb> palette;
    Channel red, green, blue, alpha;
    bool hasAlpha = false;
};

DecodeResult failure(DecodeResult result, const char* why)
{
    result.ok = false;
    result.error = QString::fromLatin1(why);
    return result;
}

// Reads and checks the headers and the palette; on failure returns the reason.
const char* parseHeader(const ByteReader& in, const DecodeOptions& options, Header& h, DecodeResult& result)
{
    if (!in.has(0, 18))
        return "file too short for a bitmap header";
    if (in.u8(0) != 'B' || in.u8(1) != 'M')
        return "not a bitmap file (bad signature)";
    h.pixelOffset = in.u32le(10);
    const std::uint32_t infoSize = in.u32le(14);
    if (!in.has(14, infoSize))
        return "info header runs past the end of the file";

    const bool core = infoSize == 12;
    const bool windows = infoSize == 40 || infoSize == 52 || infoSize == 56 || infoSize == 108 || infoSize == 124;
    const bool os2v2 = !windows && infoSize >= 16 && infoSize <= 64;
    if (!core && !windows && !os2v2)
        return "unsupported bitmap info header size";

    std::uint32_t colorsUsed = 0;
    if (core) {
        h.width = in.u16le(18);
        h.height = in.u16le(20);
        h.bits = in.u16le(24);
    } else {
        h.width = in.i32le(18);
        h.height = in.i32le(22);
        h.bits = in.u16le(28);
        // The OS/2 2.x header may stop early; fields it leaves out are zero.
        if (infoSize >= 20)
            h.compression = in.u32le(30);
        if (infoSize >= 36)
            colorsUsed = in.u32le(46);
        if (h.height < 0) {
            h.topDown = true;
            h.height = -h.height;
        }
    }
    result.fileBitsPerPixel = h.bits;
    if (h.width <= INT32_MAX && h.height <= INT32_MAX)
        result.fileSize = QSize(int(h.width), int(h.height));
    if (h.width <= 0 || h.height <= 0)
        return "bitmap width or height is zero or negative";
    if (h.width * h.height > options.maxPixels)
        return "bitmap has too many pixels";

    const bool indexed = h.bits == 1 || h.bits == 2 || h.bits == 4 || h.bits == 8;
    std::uint64_t masksAfterHeader = 0;
    switch (h.compression) {
    case kBiRgb:
        if (!indexed && h.bits != 16 && h.bits != 24 && h.bits != 32)
            return "unsupported bits per pixel";
        if (h.bits == 16) {
            makeChannel(0x7C00, h.red);
            makeChannel(0x03E0, h.green);
            makeChannel(0x001F, h.blue);
        } else if (h.bits == 32) {
            makeChannel(0xFF0000, h.red);
            makeChannel(0x00FF00, h.green);
            makeChannel(0x0000FF, h.blue);
        }
        break;
    case kBiRle8:
        if (h.bits != 8)
            return "RLE8 compression needs 8 bits per pixel";
        break;
    case kBiRle4:
        if (h.bits != 4)
            return "RLE4 compression needs 4 bits per pixel";
        break;
    case kBiBitfields:
    case kBiAlphaBitfields: {
        if (!windows)
            return "unsupported OS/2 compression";
        if (h.bits != 16 && h.bits != 32)
            return "bitfields need 16 or 32 bits per pixel";
        const bool withAlpha = h.compression == kBiAlphaBitfields;
        std::uint64_t maskAt = 14 + 40;
        if (infoSize == 40)
            masksAfterHeader = withAlpha ? 16 : 12;
        if (!in.has(maskAt, withAlpha || infoSize >= 56 ? 16 : 12))
            return "bitfield masks run past the end of the file";
        bool contiguous = makeChannel(in.u32le(maskAt), h.red) && makeChannel(in.u32le(maskAt + 4), h.green)
            && makeChannel(in.u32le(maskAt + 8), h.blue);
        if (withAlpha || infoSize >= 56)
            contiguous = contiguous && makeChannel(in.u32le(maskAt + 12), h.alpha);
        if (!contiguous)
            return "bitfield mask is not contiguous";
        h.hasAlpha = h.alpha.mask != 0;
        break;
    }
    default:
        return "unsupported bitmap compression";
    }

    const std::uint64_t paletteStart = 14 + std::uint64_t(infoSize) + masksAfterHeader;
    if (h.pixelOffset < paletteStart)
        return "pixel data offset lies inside the headers";
    if (h.pixelOffset > in.size())
        return "pixel data offset lies past the end of the file";
    if (indexed) {
        const std::uint64_t entrySize = core ? 3 : 4;
        std::uint64_t count = std::uint64_t(1) << h.bits;
        if (colorsUsed > 0 && colorsUsed < count)
            count = colorsUsed;
        // Files with a shorter palette than the depth allows say so only through the offset.
        count = std::min(count, (h.pixelOffset - paletteStart) / entrySize);
        if (!in.has(paletteStart, count * entrySize))
            return "palette runs past the end of the file";
        h.palette.resize(count);
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint8_t* e = in.at(paletteStart + i * entrySize);
            h.palette[i] = qRgb(e[2], e[1], e[0]);
        }
    }
    return nullptr;
}

// Decodes the columns listed in `columns` of one stored row into out.
void decodeRow(const Header& h, const std::uint8_t* row, const std::vector<int>& columns, QRgb* out)
{
    const int n = int(columns.size());
    switch (h.bits) {
    case 1:
    case 2:
    case 4:
    case 8: {
        const unsigned mask = (1u << h.bits) - 1;
        const std::size_t colours = h.palette.size();
        for (int x = 0; x < n; ++x) {
            const std::uint64_t bit = std::uint64_t(columns[x]) * h.bits;
            const unsigned index = (row[bit >> 3] >> (8 - h.bits - (bit & 7))) & mask;
            out[x] = index < colours ? h.palette[index] : kBlack;
        }
        break;
    }
    case 16:
    case 32:
        for (int x = 0; x < n; ++x) {
            std::uint32_t v;
            if (h.bits == 16) {
                const std::uint8_t* p = row + 2 * std::size_t(columns[x]);
                v = p[0] | (p[1] << 8);
            } else {
                const std::uint8_t* p = row + 4 * std::size_t(columns[x]);
                v = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16)
                    | (std::uint32_t(p[3]) << 24);
            }
            out[x] = qRgba(h.red.scale(v), h.green.scale(v), h.blue.scale(v), h.hasAlpha ? h.alpha.scale(v) : 255);
        }
        break;
    case 24:
        for (int x = 0; x < n; ++x) {
            const std::uint8_t* p = row + 3 * std::size_t(columns[x]);
            out[x] = qRgb(p[2], p[1], p[0]);
        }
        break;
    }
}

QImage whiteImage(int width, int height, bool alpha)
{
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (!image.isNull())
        image.fill(kWhite);
    return image;
}

// The stored rows of an uncompressed file: from the whole file in memory ...
class MemoryRows {
public:
    explicit MemoryRows(const ByteReader& in) : in_(in) {}
    std::uint64_t size() const { return in_.size(); }
    const std::uint8_t* row(std::uint64_t offset, std::uint64_t count) const
    {
        return in_.has(offset, count) ? in_.at(offset) : nullptr;
    }

private:
    const ByteReader& in_;
};

// ... or read one at a time from the open file, when only some of them are wanted.
class FileRows {
public:
    explicit FileRows(const OpenFile& file) : file_(file) {}
    std::uint64_t size() const { return file_.size(); }
    const std::uint8_t* row(std::uint64_t offset, std::uint64_t count)
    {
        if (offset > file_.size() || count > file_.size() - offset)
            return nullptr;
        buffer_.resize(count);
        return file_.readAt(offset, buffer_.data(), count) == std::int64_t(count) ? buffer_.data() : nullptr;
    }

private:
    const OpenFile& file_;
    std::vector<std::uint8_t> buffer_;
};

// True when the picture for options.target is a reduced one, made from some of the rows.
bool sampled(const Header& h, const DecodeOptions& options)
{
    const QSize target = options.target;
    return target.width() > 0 && target.height() > 0 && target != QSize(int(h.width), int(h.height))
        && std::int64_t(target.width()) * target.height() <= options.maxPixels;
}

template <typename Rows>
DecodeResult decodeUncompressed(Rows& rows, const Header& h, const DecodeOptions& options, DecodeResult result)
{
    const int width = int(h.width), height = int(h.height);
    // A file cut down to a sliver of its pixel data would show next to nothing; it is refused
    // before the picture is allocated, so that a bare header cannot claim a huge picture.
    const std::uint64_t stride = (std::uint64_t(width) * h.bits + 31) / 32 * 4;
    const std::uint64_t rowBytes = (std::uint64_t(width) * h.bits + 7) / 8;
    const std::uint64_t pixelBytes = (std::uint64_t(height) - 1) * stride + rowBytes;
    const std::uint64_t present = rows.size() > h.pixelOffset ? rows.size() - h.pixelOffset : 0;
    if (present * kMinPresentShare < pixelBytes)
        return failure(std::move(result), "pixel data is truncated");

    const bool reduce = sampled(h, options);
    const int outWidth = reduce ? options.target.width() : width;
    const int outHeight = reduce ? options.target.height() : height;

    reserveMemory(options, std::int64_t(outWidth) * outHeight * 4);
    result.image = whiteImage(outWidth, outHeight, h.hasAlpha);
    if (result.image.isNull())
        return failure(std::move(result), "out of memory");
    result.reduced = reduce;

    std::vector<int> columns(outWidth);
    for (int x = 0; x < outWidth; ++x)
        columns[x] = nearestIndex(x, width, outWidth);
    for (int y = 0; y < outHeight; ++y) {
        const int sourceY = nearestIndex(y, height, outHeight);
        const std::uint64_t storedRow = h.topDown ? sourceY : height - 1 - sourceY;
        const std::uint64_t offset = h.pixelOffset + storedRow * stride;
        if (const std::uint8_t* row = rows.row(offset, rowBytes))
            decodeRow(h, row, columns, reinterpret_cast<QRgb*>(result.image.scanLine(y)));
    }
    // Judged on the whole file, so that a sampled decode fails exactly when a full one does.
    if (present < pixelBytes)
        return failure(std::move(result), "pixel data is truncated");
    result.ok = true;
    return result;
}

DecodeResult decodeRle(const ByteReader& in, const Header& h, const DecodeOptions& options, DecodeResult result)
{
    const std::int64_t width = h.width, height = h.height;
    reserveMemory(options, width * height * 4);
    result.image = whiteImage(int(width), int(height), false);
    if (result.image.isNull())
        return failure(std::move(result), "out of memory");
    const bool rle8 = h.compression == kBiRle8;
    const std::size_t colours = h.palette.size();
    std::int64_t x = 0, row = 0;  // row counts stored rows; 64 bits so that deltas cannot wrap
    auto put = [&](unsigned index) {
        if (x < width && row < height) {
            const int y = int(h.topDown ? row : height - 1 - row);
            reinterpret_cast<QRgb*>(result.image.scanLine(y))[x] = index < colours ? h.palette[index] : kBlack;
        }
        ++x;
    };
    std::uint64_t pos = h.pixelOffset;
    bool endOfBitmap = false;
    while (!endOfBitmap && row < height && in.has(pos, 2)) {
        const unsigned count = in.u8(pos), value = in.u8(pos + 1);
        pos += 2;
        if (count > 0) {
            // A run is clipped at the right edge.
            const unsigned visible = unsigned(std::clamp<std::int64_t>(width - x, 0, count));
            for (unsigned i = 0; i < visible; ++i)
                put(rle8 ? value : (i & 1 ? value & 0x0F : value >> 4));
            x += count - visible;
        } else if (value == 0) {
            x = 0;
            ++row;
        } else if (value == 1) {
            endOfBitmap = true;
        } else if (value == 2) {
            if (!in.has(pos, 2))
                break;
            x += in.u8(pos);
            row += in.u8(pos + 1);
            pos += 2;
        } else {
            const std::uint64_t bytes = rle8 ? value : (value + 1) / 2;
            if (!in.has(pos, bytes))
                break;
            const std::uint8_t* p = in.at(pos);
            for (unsigned i = 0; i < value; ++i)
                put(rle8 ? p[i] : (i & 1 ? p[i / 2] & 0x0F : p[i / 2] >> 4));
            pos += (bytes + 1) & ~std::uint64_t(1);  // absolute runs end on a word boundary
        }
    }
    // Files that stop right after the last pixel, with no end-of-bitmap, are whole too.
    const bool complete = endOfBitmap || row >= height || (row == height - 1 && x >= width);
    if (!complete)
        return failure(std::move(result), "run-length data is truncated");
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
        const ByteReader in(data);
        Header h;
        if (const char* why = parseHeader(in, options, h, result))
            return failure(std::move(result), why);
        if (h.compression == kBiRle8 || h.compression == kBiRle4)
            return decodeRle(in, h, options, std::move(result));
        MemoryRows rows(in);
        return decodeUncompressed(rows, h, options, std::move(result));
    }

    // For a thumbnail of an uncompressed file only the headers and the sampled rows are read.
    DecodeResult decodeFrom(const OpenFile& file, const DecodeOptions& options) const override
    {
        if (options.target.width() > 0 && options.target.height() > 0) {
            std::vector<std::uint8_t> head(std::size_t(std::min<std::uint64_t>(file.size(), kHeadBytes)));
            if (file.readAt(0, head.data(), head.size()) == std::int64_t(head.size())) {
                // Headers that check out within the head check out in the whole file too.
                const ByteReader in({head.data(), head.size()});
                Header h;
                DecodeResult result;
                if (!parseHeader(in, options, h, result) && h.compression != kBiRle8
                    && h.compression != kBiRle4 && sampled(h, options)) {
                    FileRows rows(file);
                    return decodeUncompressed(rows, h, options, std::move(result));
                }
            }
        }
        return Codec::decodeFrom(file, options);
    }

    EncodeResult encode(const QImage& image, QByteArray& out, const EncodeOptions& options) const override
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

        out.clear();
        out.reserve(qsizetype(pixelOffset + imageBytes));
        out.append("BM", 2);
        putU32le(out, std::uint32_t(pixelOffset + imageBytes));
        putU32le(out, 0);  // two reserved words
        putU32le(out, std::uint32_t(pixelOffset));
        putU32le(out, 40);
        putU32le(out, std::uint32_t(width));
        putU32le(out, std::uint32_t(height));  // positive: bottom-up
        putU16le(out, 1);
        putU16le(out, unsigned(bits));
        putU32le(out, kBiRgb);
        putU32le(out, std::uint32_t(imageBytes));
        putU32le(out, 3780);  // 96 dpi in pixels per metre
        putU32le(out, 3780);
        putU32le(out, bits == 24 ? 0 : 1u << bits);
        putU32le(out, 0);

        std::vector<std::uint8_t> line(stride, 0);
        std::uint8_t* bytes = line.data();
        auto appendLine = [&] { out.append(reinterpret_cast<const char*>(bytes), qsizetype(stride)); };
        if (bits == 24) {
            for (int y = height - 1; y >= 0; --y) {
                const auto* src = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
                for (int x = 0; x < width; ++x) {
                    bytes[3 * x] = std::uint8_t(qBlue(src[x]));
                    bytes[3 * x + 1] = std::uint8_t(qGreen(src[x]));
                    bytes[3 * x + 2] = std::uint8_t(qRed(src[x]));
                }
                appendLine();
            }
        } else {
            const QList<QRgb> palette = pixels.colorTable();
            for (int i = 0; i < (1 << bits); ++i) {
                const QRgb c = i < palette.size() ? palette[i] : 0;
                putU8(out, unsigned(qBlue(c)));
                putU8(out, unsigned(qGreen(c)));
                putU8(out, unsigned(qRed(c)));
                putU8(out, 0);
            }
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
