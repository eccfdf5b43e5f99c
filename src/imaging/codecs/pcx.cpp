// PC Paintbrush files (.pcx).
//
// Reads versions 0 to 5, run-length encoded (encoding 1) or stored plainly (encoding 0):
//   - 1 bit, 1 plane: black and white;
//   - 2 bits, 1 plane (CGA): the first four header palette entries, or when they are all zero
//     the CGA palette black, light cyan, light magenta, white;
//   - 1 bit, 2 to 4 planes, and 4 bits, 1 plane: the 16-entry header palette, or when it is all
//     zero the default EGA palette;
//   - 8 bits, 1 plane: the 256-colour palette after the pixel data (marker 0x0C, 769 bytes from
//     the end); a file without the marker is read as greyscale;
//   - 8 bits, 3 planes (RGB) and 4 planes (RGBA, read opaque: the fourth plane is ignored).
// Each scanline holds BytesPerLine bytes per plane; only Xmax - Xmin + 1 pixels of it are
// shown. The encoded stream is decoded as one run of bytes, so runs that cross a scanline, as
// some writers make them, come out right. Output is always Format_RGB32.
// Failures: a bad signature, version or encoding, an unsupported depth and plane count, a window
// with Xmax < Xmin or Ymax < Ymin, BytesPerLine too short for the width, and more than maxPixels
// pixels give no image. Pixel data that ends early is a failure that keeps the scanlines
// decoded, the rest white; data too short to make the picture even as the longest runs gives no
// image. Decoding for a target size decodes the whole picture.
//
// Writes version 5, run-length encoded, 96 dpi, with an even BytesPerLine and runs that never
// cross a plane's part of a scanline: 24 bits as 3 planes of 8 bits; 8 bits as 1 plane with the
// 256-colour palette at the end; 4 bits as 1 bit in 4 planes with the palette in the header.
// Transparency is composited over white.
#include "imaging/codecs/bytes.h"
#include "imaging/codecs/codec.h"
#include "imaging/codecs/quantize.h"
#include "imaging/codecs/registry.h"

#include <algorithm>
#include <array>
#include <vector>

namespace imaging::codecs {

namespace {

constexpr int kHeaderSize = 128;
constexpr int kPaletteTail = 769;  // marker byte and 256 RGB triples
constexpr std::uint8_t kPaletteMarker = 0x0C;
constexpr std::uint64_t kMaxRun = 63;  // bytes one run of two bytes can give

constexpr QRgb rgb(unsigned r, unsigned g, unsigned b) { return 0xFF000000u | (r << 16) | (g << 8) | b; }

constexpr std::array<QRgb, 4> kCgaPalette = {rgb(0, 0, 0), rgb(0x55, 0xFF, 0xFF), rgb(0xFF, 0x55, 0xFF),
                                             rgb(0xFF, 0xFF, 0xFF)};
constexpr std::array<QRgb, 16> kEgaPalette = {
    rgb(0x00, 0x00, 0x00), rgb(0x00, 0x00, 0xAA), rgb(0x00, 0xAA, 0x00), rgb(0x00, 0xAA, 0xAA),
    rgb(0xAA, 0x00, 0x00), rgb(0xAA, 0x00, 0xAA), rgb(0xAA, 0x55, 0x00), rgb(0xAA, 0xAA, 0xAA),
    rgb(0x55, 0x55, 0x55), rgb(0x55, 0x55, 0xFF), rgb(0x55, 0xFF, 0x55), rgb(0x55, 0xFF, 0xFF),
    rgb(0xFF, 0x55, 0x55), rgb(0xFF, 0x55, 0xFF), rgb(0xFF, 0xFF, 0x55), rgb(0xFF, 0xFF, 0xFF),
};

DecodeResult failure(DecodeResult result, const char* why)
{
    result.ok = false;
    result.error = QString::fromLatin1(why);
    return result;
}

// The header palette's first `count` entries, or `fallback` when they are all zero.
template <std::size_t N>
std::vector<QRgb> headerPalette(const ByteReader& in, std::size_t count, const std::array<QRgb, N>& fallback)
{
    std::vector<QRgb> palette(count);
    bool allZero = true;
    for (std::size_t i = 0; i < count; ++i) {
        palette[i] = rgb(in.u8(16 + 3 * i), in.u8(17 + 3 * i), in.u8(18 + 3 * i));
        allZero = allZero && (palette[i] & 0xFFFFFF) == 0;
    }
    if (allZero)
        std::copy_n(fallback.begin(), count, palette.begin());
    return palette;
}

// Hands out the decoded bytes of the pixel stream one scanline at a time; a run may carry on
// into the next scanline.
class ScanlineReader {
public:
    ScanlineReader(const ByteReader& in, std::uint64_t end, bool encoded) : in_(in), end_(end), encoded_(encoded) {}

    // False when the data ends before the line is full.
    bool read(std::vector<std::uint8_t>& line)
    {
        std::size_t i = 0;
        while (i < line.size()) {
            if (runLeft_ > 0) {
                const std::size_t n = std::min<std::size_t>(runLeft_, line.size() - i);
                std::fill_n(line.begin() + i, n, runValue_);
                i += n;
                runLeft_ -= unsigned(n);
                continue;
            }
            if (pos_ >= end_)
                return false;
            const std::uint8_t b = in_.u8(pos_++);
            if (encoded_ && (b & 0xC0) == 0xC0) {
                if (pos_ >= end_)
                    return false;
                runLeft_ = b & 0x3F;
                runValue_ = in_.u8(pos_++);
            } else {
                line[i++] = b;
            }
        }
        return true;
    }

private:
    const ByteReader& in_;
    std::uint64_t end_;
    bool encoded_;
    std::uint64_t pos_ = kHeaderSize;
    unsigned runLeft_ = 0;
    std::uint8_t runValue_ = 0;
};

void rlePlaneRow(const std::uint8_t* row, std::size_t n, QByteArray& out)
{
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t v = row[i];
        std::size_t run = 1;
        while (i + run < n && row[i + run] == v && run < kMaxRun)
            ++run;
        // A lone byte with both top bits set would read as a count, so it goes as a run of one.
        if (run > 1 || (v & 0xC0) == 0xC0)
            putU8(out, 0xC0u | unsigned(run));
        putU8(out, v);
        i += run;
    }
}

class PcxCodec final : public Codec {
public:
    Format format() const override { return Format::Pcx; }
    const char* name() const override { return "pcx"; }

    DecodeResult decode(std::span<const std::uint8_t> data, const DecodeOptions& options) const override
    {
        DecodeResult result;
        const ByteReader in(data);
        if (!in.has(0, kHeaderSize))
            return failure(std::move(result), "file too short for a PCX header");
        if (in.u8(0) != 0x0A)
            return failure(std::move(result), "not a PCX file (bad signature)");
        const unsigned version = in.u8(1), encoding = in.u8(2), bits = in.u8(3), planes = in.u8(65);
        if (version > 5 || version == 1)
            return failure(std::move(result), "unknown PCX version");
        if (encoding > 1)
            return failure(std::move(result), "unknown PCX encoding");
        const unsigned xmin = in.u16le(4), ymin = in.u16le(6), xmax = in.u16le(8), ymax = in.u16le(10);
        const unsigned bytesPerLine = in.u16le(66);
        result.fileBitsPerPixel = int(bits * planes);
        if (xmax < xmin || ymax < ymin)
            return failure(std::move(result), "PCX window has its right or bottom edge before its left or top");
        const std::int64_t width = std::int64_t(xmax) - xmin + 1, height = std::int64_t(ymax) - ymin + 1;
        result.fileSize = QSize(int(width), int(height));
        if (width * height > options.maxPixels)
            return failure(std::move(result), "PCX picture has too many pixels");

        std::vector<QRgb> palette;
        std::uint64_t dataEnd = in.size();
        const bool rgbPlanes = bits == 8 && (planes == 3 || planes == 4);
        if (bits == 1 && planes == 1) {
            palette = {rgb(0, 0, 0), rgb(255, 255, 255)};
        } else if (bits == 2 && planes == 1) {
            palette = headerPalette(in, 4, kCgaPalette);
        } else if ((bits == 1 && planes >= 2 && planes <= 4) || (bits == 4 && planes == 1)) {
            palette = headerPalette(in, 16, kEgaPalette);
        } else if (bits == 8 && planes == 1) {
            palette.resize(256);
            if (in.size() >= kHeaderSize + kPaletteTail && in.u8(in.size() - kPaletteTail) == kPaletteMarker) {
                dataEnd = in.size() - kPaletteTail;
                const std::uint8_t* p = in.at(dataEnd + 1);
                for (int i = 0; i < 256; ++i)
                    palette[i] = rgb(p[3 * i], p[3 * i + 1], p[3 * i + 2]);
            } else {
                for (int i = 0; i < 256; ++i)
                    palette[i] = rgb(i, i, i);
            }
        } else if (!rgbPlanes) {
            return failure(std::move(result), "unsupported PCX depth and plane count");
        }
        if (bytesPerLine == 0 || bytesPerLine < (std::uint64_t(width) * bits + 7) / 8)
            return failure(std::move(result), "PCX BytesPerLine is too small for the width");

        // A run of two bytes gives at most 63; data far too short for the picture is refused
        // before the picture is allocated, so a few bytes cannot claim a huge one.
        const std::uint64_t encoded = dataEnd - kHeaderSize;
        if (encoded * kMaxRun < std::uint64_t(bytesPerLine) * planes * std::uint64_t(height) * 2)
            return failure(std::move(result), "PCX pixel data is truncated");

        reserveMemory(options, std::int64_t(width) * height * 4);
        result.image = QImage(int(width), int(height), QImage::Format_RGB32);
        if (result.image.isNull())
            return failure(std::move(result), "out of memory");
        result.image.fill(0xFFFFFFFFu);

        ScanlineReader reader(in, dataEnd, encoding == 1);
        std::vector<std::uint8_t> line(std::size_t(bytesPerLine) * planes);
        const unsigned mask = (1u << bits) - 1;
        for (int y = 0; y < height; ++y) {
            if (!reader.read(line))
                return failure(std::move(result), "PCX pixel data is truncated");
            QRgb* out = reinterpret_cast<QRgb*>(result.image.scanLine(y));
            if (rgbPlanes) {
                const std::uint8_t *r = line.data(), *g = r + bytesPerLine, *b = g + bytesPerLine;
                for (int x = 0; x < width; ++x)
                    out[x] = rgb(r[x], g[x], b[x]);
                continue;
            }
            for (int x = 0; x < width; ++x) {
                const std::size_t bit = std::size_t(x) * bits;
                unsigned index = 0;
                for (unsigned p = 0; p < planes; ++p) {
                    const std::uint8_t byte = line[p * std::size_t(bytesPerLine) + bit / 8];
                    index |= ((byte >> (8 - bits - bit % 8)) & mask) << (p * bits);
                }
                out[x] = palette[index];  // the palette has 2^(bits*planes) entries
            }
        }
        result.ok = true;
        return result;
    }

    EncodeResult encode(const QImage& image, QByteArray& out, const EncodeOptions& options) const override
    {
        EncodeResult result;
        if (image.isNull()) {
            result.error = QStringLiteral("No picture to write");
            return result;
        }
        const int depth = options.bitsPerPixel <= 4 ? 4 : options.bitsPerPixel <= 8 ? 8 : 24;
        const unsigned bits = depth == 4 ? 1 : 8;
        const unsigned planes = depth == 4 ? 4 : depth == 8 ? 1 : 3;
        const std::int64_t width = image.width(), height = image.height();
        std::int64_t bytesPerLine = (width * bits + 7) / 8;
        bytesPerLine += bytesPerLine & 1;
        if (width > 0x10000 || height > 0x10000 || bytesPerLine > 0xFFFF) {
            result.error = QStringLiteral("The image is too large for a PCX file");
            return result;
        }

        int chosen = depth;
        const QImage pixels = pixelsToWrite(image, depth, options.dither, chosen, result.error);
        if (pixels.isNull())
            return result;
        const QList<QRgb> palette = pixels.colorTable();

        out.clear();
        putU8(out, 0x0A);
        putU8(out, 5);  // version 3.0 and later
        putU8(out, 1);  // run-length encoded
        putU8(out, bits);
        putU16le(out, 0);
        putU16le(out, 0);
        putU16le(out, unsigned(width - 1));
        putU16le(out, unsigned(height - 1));
        putU16le(out, 96);
        putU16le(out, 96);
        for (int i = 0; i < 16; ++i) {
            const QRgb c = depth == 4 && i < palette.size() ? palette[i] : 0;
            putU8(out, unsigned(qRed(c)));
            putU8(out, unsigned(qGreen(c)));
            putU8(out, unsigned(qBlue(c)));
        }
        putU8(out, 0);
        putU8(out, planes);
        putU16le(out, unsigned(bytesPerLine));
        putU16le(out, 1);  // colour palette
        putZeros(out, kHeaderSize - out.size());

        std::vector<std::uint8_t> row(static_cast<std::size_t>(bytesPerLine));
        for (int y = 0; y < height; ++y) {
            if (depth == 24) {
                const QRgb* src = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
                for (int shift : {16, 8, 0}) {  // red, green and blue planes
                    std::fill(row.begin(), row.end(), 0);
                    for (int x = 0; x < width; ++x)
                        row[x] = std::uint8_t(src[x] >> shift);
                    rlePlaneRow(row.data(), row.size(), out);
                }
            } else if (depth == 8) {
                std::fill(row.begin(), row.end(), 0);
                std::copy_n(pixels.constScanLine(y), width, row.begin());
                rlePlaneRow(row.data(), row.size(), out);
            } else {
                const std::uint8_t* src = pixels.constScanLine(y);
                for (unsigned p = 0; p < planes; ++p) {
                    std::fill(row.begin(), row.end(), 0);
                    for (int x = 0; x < width; ++x)
                        if (src[x] >> p & 1)
                            row[x / 8] |= std::uint8_t(0x80 >> (x % 8));
                    rlePlaneRow(row.data(), row.size(), out);
                }
            }
        }
        if (depth == 8) {
            putU8(out, kPaletteMarker);
            for (int i = 0; i < 256; ++i) {
                const QRgb c = i < palette.size() ? palette[i] : 0;
                putU8(out, unsigned(qRed(c)));
                putU8(out, unsigned(qGreen(c)));
                putU8(out, unsigned(qBlue(c)));
            }
        }
        result.ok = true;
        return result;
    }
};

} // namespace

const Codec& pcxCodec()
{
    static const PcxCodec codec;
    return codec;
}

} // namespace imaging::codecs
