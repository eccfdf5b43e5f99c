// GIF through giflib.
//
// Reads: 87a and 89a files, the first image only (pages.h has the others), plain or interlaced, with the global or its own
// colour map and the transparent index of its graphic control extension. The result has the
// logical screen's size (grown to hold the frame when a file declares a smaller screen) with the
// frame at its offset; what the frame does not cover is transparent, as browsers show it. A
// screen beyond the pixel limit around a frame within it gives the frame alone. A frame
// without any colour map gets a grey ramp; indices beyond the map show black.
// The file is read record by record up to the first frame and no further, so whatever follows
// it (damaged frames, a missing trailer, junk) does not matter; a first frame whose data blocks
// run into the end of the file decodes whole when its pixels are all there.
// A first frame whose LZW minimum code size is 9 to 11 (written by some encoders; giflib refuses
// its image descriptor) is decoded by our own LZW reader; indices beyond the map show black.
// A file that ends early or is damaged gives ok = false with the rows decoded so far.
// Writes: 89a, one image of at most 8 bits: the exact colours when the picture has few enough,
// else reduced to 256 (or 16 for 4 bits), dithered through reduceDepth() when asked and by
// giflib's median cut otherwise.
#include "imaging/codecs/pages.h"
#include "imaging/codecs/pixels.h"
#include "imaging/codecs/registry.h"
#include "imaging/codecs/quantize.h"

#include <QHash>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include <gif_lib.h>

namespace imaging::codecs {
namespace {

// The file as giflib reads it. A frame's data blocks that run into the end of the file are
// closed as if the file went on properly: one byte of the file may read differently (patchAt),
// and one zero byte may follow the end (closed).
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
    std::size_t patchAt = SIZE_MAX;
    std::uint8_t patchValue = 0;
    bool closed = false;
};

int readInput(GifFileType* gif, GifByteType* out, int n)
{
    auto* in = static_cast<Input*>(gif->UserData);
    const std::size_t end = in->size + (in->closed ? 1 : 0);
    const std::size_t count = std::min<std::size_t>(std::size_t(std::max(n, 0)), end - std::min(in->pos, end));
    const std::size_t real = std::min(count, in->size - std::min(in->pos, in->size));
    if (real > 0)  // an empty file may come without any bytes to point at
        std::memcpy(out, in->data + in->pos, real);
    std::memset(out + real, 0, count - real);
    if (in->patchAt >= in->pos && in->patchAt < in->pos + real)
        out[in->patchAt - in->pos] = in->patchValue;
    in->pos += count;
    return int(count);
}

// Walks a frame's data blocks from pos. Where they run past the end of the file (the file cut
// short, or a writer that left out the closing empty block), the last length is cut to what
// the file holds and an empty block closes them, so that a frame whose pixels are all there
// decodes whole; a frame that lacks pixels still fails where its data ends. A trailer byte
// standing where a length should be closes the blocks itself.
void closeFrameData(Input& in)
{
    std::size_t at = in.pos;
    while (at < in.size) {
        const std::size_t length = in.data[at];
        if (length == 0)
            return;
        if (length + 1 > in.size - at) {
            in.patchAt = at;
            in.patchValue = in.data[at] == ';' ? 0 : std::uint8_t(in.size - at - 1);
            in.closed = in.patchValue != 0;
            return;
        }
        at += length + 1;
    }
    in.closed = true;
}

QString gifError(int code)
{
    const char* text = GifErrorString(code);
    return text ? QString::fromLatin1(text) : QStringLiteral("GIF error %1").arg(code);
}

struct GifCloser {
    GifFileType* gif = nullptr;
    ~GifCloser()
    {
        if (gif) {
            int err = 0;
            DGifCloseFile(gif, &err);
        }
    }
};

// The row of the frame that the n-th row in the file fills, for interlaced frames.
int interlacedRow(int n, int height)
{
    static constexpr int start[4] = {0, 4, 2, 1};
    static constexpr int step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        const int rows = height > start[pass] ? (height - start[pass] + step[pass] - 1) / step[pass] : 0;
        if (n < rows)
            return start[pass] + n * step[pass];
        n -= rows;
    }
    return -1;
}

// An LZW code takes 3 bits at least and stands for at most 4096 pixels, so a frame that needs
// more than that from the bytes left cannot be in the file: refuse it before allocating.
bool frameFitsData(std::int64_t pixels, std::size_t bytesLeft)
{
    const std::int64_t codes = std::int64_t(bytesLeft) * 8 / 3 + 1;
    return pixels <= codes * 4096;
}

// What the decoder needs of the first frame's descriptor and colour map, from giflib or read
// by ourselves.
struct Frame {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlace = false;
    bool hasMap = false;
    int mapCount = 0;
    int mapBits = 8;
    QRgb colours[256] = {};
    int minCodeSize = 0;        // our own reader's; 0 when giflib reads the frame
    std::size_t dataStart = 0;  // where our own reader's data blocks begin
};

void takeMap(Frame& frame, const ColorMapObject* map)
{
    if (!map)
        return;
    frame.hasMap = true;
    frame.mapBits = map->BitsPerPixel;
    frame.mapCount = std::clamp(map->ColorCount, 0, 256);
    for (int i = 0; i < frame.mapCount; ++i)
        frame.colours[i] = qRgb(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
}

// The largest minimum code size our reader takes: its first codes are 12 bits wide then, the
// most that GIF's code table allows.
constexpr int kMaxMinCodeSize = 11;

// Reads the image descriptor at pos (just past its ','), for a frame that giflib refused:
// true when its minimum code size is one that only our reader takes.
bool readWideDescriptor(const Input& in, std::size_t pos, const ColorMapObject* global, Frame& frame)
{
    if (in.size - std::min(pos, in.size) < 9)
        return false;
    const std::uint8_t* d = in.data + pos;
    auto le16 = [d](int at) { return int(d[at]) | int(d[at + 1]) << 8; };
    frame.left = le16(0);
    frame.top = le16(2);
    frame.width = le16(4);
    frame.height = le16(6);
    const std::uint8_t flags = d[8];
    frame.interlace = (flags & 0x40) != 0;
    std::size_t at = pos + 9;
    if (flags & 0x80) {
        const int entries = 2 << (flags & 7);
        if (in.size - at < std::size_t(3 * entries))
            return false;
        frame.hasMap = true;
        frame.mapBits = (flags & 7) + 1;
        frame.mapCount = entries;
        for (int i = 0; i < entries; ++i)
            frame.colours[i] = qRgb(in.data[at + 3 * i], in.data[at + 3 * i + 1], in.data[at + 3 * i + 2]);
        at += std::size_t(3 * entries);
    } else {
        takeMap(frame, global);
    }
    if (at >= in.size)
        return false;
    frame.minCodeSize = in.data[at];
    frame.dataStart = at + 1;
    return frame.minCodeSize > 8 && frame.minCodeSize <= kMaxMinCodeSize;
}

// Our own LZW reader, for the minimum code sizes that giflib does not take. Decodes the data
// blocks from pos into out, pixel k of the stream going to place(k), until pixels are done,
// the end code, the end of the data or a code that cannot be; returns the pixels decoded.
template <class Place>
std::size_t decodeLzw(const Input& in, std::size_t pos, int minCodeSize, std::size_t pixels, Place&& place)
{
    std::size_t blockLeft = 0;
    bool ended = false;
    std::uint32_t bits = 0;
    int bitCount = 0;
    auto readCode = [&](int width) -> int {
        while (bitCount < width) {
            while (blockLeft == 0 && !ended) {
                if (pos >= in.size || in.data[pos] == 0)
                    ended = true;
                else
                    blockLeft = in.data[pos++];
            }
            if (ended || pos >= in.size)
                return -1;
            bits |= std::uint32_t(in.data[pos++]) << bitCount;
            --blockLeft;
            bitCount += 8;
        }
        const int code = int(bits & ((1u << width) - 1));
        bits >>= width;
        bitCount -= width;
        return code;
    };

    constexpr int kCodes = 4096;
    const int clear = 1 << minCodeSize, end = clear + 1;
    // Each code's string: the code before it, its last pixel, its first pixel and its length.
    std::vector<std::uint16_t> prefix(kCodes), last(kCodes), first(kCodes);
    std::vector<std::uint32_t> length(kCodes);
    for (int c = 0; c < clear; ++c) {
        last[std::size_t(c)] = first[std::size_t(c)] = std::uint16_t(c);
        length[std::size_t(c)] = 1;
    }
    // Writes the string of code from pixel at on; what lies beyond the frame is dropped.
    auto output = [&](int code, std::size_t at) {
        std::size_t k = at + length[std::size_t(code)];
        while (k-- > at) {
            if (k < pixels)
                place(k, last[std::size_t(code)]);
            code = prefix[std::size_t(code)];
        }
    };

    int width = minCodeSize + 1, next = clear + 2, previous = -1;
    std::size_t done = 0;
    while (done < pixels) {
        const int code = readCode(width);
        if (code < 0 || code == end)
            break;
        if (code == clear) {
            width = minCodeSize + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (previous < 0) {
            if (code >= clear)
                break;  // the first code after a clear must be a pixel
            output(code, done);
            done += 1;
            previous = code;
            continue;
        }
        if (code > next || (code == next && next >= kCodes) || (code >= clear && code < clear + 2))
            break;
        // The string of a code not yet in the table is the previous one and its own first pixel.
        const std::uint16_t head = code == next ? first[std::size_t(previous)] : first[std::size_t(code)];
        if (next < kCodes) {
            prefix[std::size_t(next)] = std::uint16_t(previous);
            last[std::size_t(next)] = head;
            first[std::size_t(next)] = first[std::size_t(previous)];
            length[std::size_t(next)] = length[std::size_t(previous)] + 1;
            ++next;
            if (next == (1 << width) && width < 12)
                ++width;
        }
        output(code, done);
        done += length[std::size_t(code)];
        previous = code;
    }
    return std::min(done, pixels);
}

// The picture as palette indices with at most maxColours colours, or a null image on failure.
QImage toIndexed(const QImage& rgb, int maxColours, bool dither, QString& error)
{
    // Few colours: keep them exactly, so such pictures go through GIF unchanged.
    QHash<QRgb, int> index;
    QVector<QRgb> table;
    QImage exact(rgb.size(), QImage::Format_Indexed8);
    bool fits = !exact.isNull();
    for (int y = 0; fits && y < rgb.height(); ++y) {
        auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uchar* out = exact.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb c = in[x] | 0xff000000u;
            auto it = index.constFind(c);
            if (it == index.constEnd()) {
                if (table.size() == maxColours) {
                    fits = false;
                    break;
                }
                it = index.insert(c, int(table.size()));
                table.push_back(c);
            }
            out[x] = uchar(*it);
        }
    }
    if (fits) {
        exact.setColorTable(table);
        return exact;
    }
    exact = QImage();

    if (dither) {
        QImage reduced = reduceDepth(rgb, maxColours <= 16 ? 4 : 8, true);
        if (reduced.format() == QImage::Format_Indexed8 && reduced.colorCount() <= maxColours)
            return reduced;
        error = QStringLiteral("The colour reduction failed");
        return {};
    }

    const std::size_t n = std::size_t(rgb.width()) * std::size_t(rgb.height());
    std::vector<GifByteType> red, green, blue, indices;
    std::vector<GifColorType> map(static_cast<std::size_t>(maxColours));
    try {
        red.resize(n);
        green.resize(n);
        blue.resize(n);
        indices.resize(n);
    } catch (const std::bad_alloc&) {
        error = QStringLiteral("Out of memory");
        return {};
    }
    std::size_t i = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x, ++i) {
            red[i] = GifByteType(qRed(in[x]));
            green[i] = GifByteType(qGreen(in[x]));
            blue[i] = GifByteType(qBlue(in[x]));
        }
    }
    int mapSize = maxColours;
    // giflib's quantiser sorts through a variable of its own file, so two calls must not overlap.
    static std::mutex quantizerLock;
    std::unique_lock lock(quantizerLock);
    const int quantized = GifQuantizeBuffer(unsigned(rgb.width()), unsigned(rgb.height()), &mapSize, red.data(),
                                            green.data(), blue.data(), indices.data(), map.data());
    lock.unlock();
    if (quantized != GIF_OK) {
        error = QStringLiteral("The colour reduction failed");
        return {};
    }
    QImage out(rgb.size(), QImage::Format_Indexed8);
    if (out.isNull()) {
        error = QStringLiteral("Out of memory");
        return {};
    }
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(out.scanLine(y), indices.data() + std::size_t(y) * std::size_t(rgb.width()), std::size_t(rgb.width()));
    table.clear();
    for (int c = 0; c < maxColours; ++c)
        table.push_back(qRgb(map[std::size_t(c)].Red, map[std::size_t(c)].Green, map[std::size_t(c)].Blue));
    out.setColorTable(table);
    return out;
}

int writeOutput(GifFileType* gif, const GifByteType* data, int n)
{
    auto* out = static_cast<QByteArray*>(gif->UserData);
    try {
        out->append(reinterpret_cast<const char*>(data), n);
    } catch (...) {
        return 0;  // giflib reports a write failure
    }
    return n;
}

class GifCodec final : public Codec {
public:
    Format format() const override { return Format::Gif; }
    const char* name() const override { return "gif"; }

    DecodeResult decode(std::span<const std::uint8_t> data, const DecodeOptions& options) const override
    {
        DecodeResult r;
        Input in{data.data(), data.size(), 0};
        int err = 0;
        GifCloser file;
        file.gif = DGifOpen(&in, readInput, &err);
        GifFileType* gif = file.gif;
        if (!gif) {
            r.error = gifError(err);
            return r;
        }

        int transparent = -1;
        Frame frame;
        bool haveFrame = false;
        while (!haveFrame) {
            GifRecordType type;
            if (DGifGetRecordType(gif, &type) != GIF_OK) {
                r.error = gifError(gif->Error);
                return r;
            }
            switch (type) {
            case IMAGE_DESC_RECORD_TYPE: {
                const std::size_t descriptor = in.pos;  // just past the ','
                if (DGifGetImageDesc(gif) == GIF_OK) {
                    const GifImageDesc& desc = gif->Image;
                    frame.left = desc.Left;
                    frame.top = desc.Top;
                    frame.width = desc.Width;
                    frame.height = desc.Height;
                    frame.interlace = desc.Interlace;
                    takeMap(frame, desc.ColorMap ? desc.ColorMap : gif->SColorMap);
                    closeFrameData(in);
                } else if (!readWideDescriptor(in, descriptor, gif->SColorMap, frame)) {
                    r.error = gifError(gif->Error);
                    return r;
                }
                haveFrame = true;
                break;
            }
            case EXTENSION_RECORD_TYPE: {
                int code = 0;
                GifByteType* block = nullptr;
                if (DGifGetExtension(gif, &code, &block) != GIF_OK) {
                    r.error = gifError(gif->Error);
                    return r;
                }
                if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                    GraphicsControlBlock gcb;
                    if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK)
                        transparent = gcb.TransparentColor;
                }
                while (block) {
                    if (DGifGetExtensionNext(gif, &block) != GIF_OK) {
                        r.error = gifError(gif->Error);
                        return r;
                    }
                }
                break;
            }
            case TERMINATE_RECORD_TYPE:
                r.error = QStringLiteral("The file holds no image");
                return r;
            default:
                r.error = gifError(D_GIF_ERR_WRONG_RECORD);
                return r;
            }
        }

        const bool own = frame.minCodeSize > 0;
        const int fw = frame.width, fh = frame.height;
        int left = std::max(frame.left, 0), top = std::max(frame.top, 0);
        std::int64_t cw = std::max<std::int64_t>(gif->SWidth, std::int64_t(left) + fw);
        std::int64_t ch = std::max<std::int64_t>(gif->SHeight, std::int64_t(top) + fh);
        // A screen beyond the pixel limit around a frame within it: the frame is the picture.
        if (cw * ch > options.maxPixels && std::int64_t(fw) * fh <= options.maxPixels) {
            cw = fw;
            ch = fh;
            left = top = 0;
        }
        r.fileSize = QSize(int(cw), int(ch));
        r.fileBitsPerPixel = frame.hasMap ? frame.mapBits : 8;
        if (fw <= 0 || fh <= 0) {
            r.error = QStringLiteral("The image has no pixels");
            return r;
        }
        if (r.error = pixelLimitError(cw, ch, options); !r.error.isEmpty())
            return r;
        if (!frameFitsData(std::int64_t(fw) * fh, in.size - std::min(own ? frame.dataStart : in.pos, in.size))) {
            r.error = QStringLiteral("The file is too short for its picture size");
            return r;
        }

        // Indices up to 2047 with our own reader; those beyond the map show black.
        std::vector<QRgb> palette(std::size_t(1) << std::max(8, frame.minCodeSize), qRgb(0, 0, 0));
        std::copy_n(frame.colours, frame.mapCount, palette.begin());

        const bool covers = left == 0 && top == 0 && fw == cw && fh == ch;
        const bool alpha = !covers || (transparent >= 0 && transparent < 256);
        // ARGB32 while decoding, so that fill(0) is transparent; opaque complete frames become RGB32.
        reserveMemory(options, cw * ch * 4 + std::int64_t(fw) * fh * 2);
        QImage image(int(cw), int(ch), QImage::Format_ARGB32);
        std::vector<std::uint16_t> indices;
        std::vector<GifPixelType> line;
        try {
            indices.resize(std::size_t(fw) * std::size_t(fh));
            line.resize(std::size_t(fw));
        } catch (const std::bad_alloc&) {
            image = QImage();
        }
        if (image.isNull()) {
            r.error = QStringLiteral("Out of memory");
            return r;
        }
        image.fill(0);

        // Rows land in the index buffer first; done[] says which rows hold real data.
        std::vector<bool> done(std::size_t(fh), false);
        bool complete = true;
        if (own) {
            std::vector<int> rowOf(static_cast<std::size_t>(fh));
            for (int n = 0; n < fh; ++n)
                rowOf[std::size_t(n)] = frame.interlace ? interlacedRow(n, fh) : n;
            const std::size_t width = std::size_t(fw);
            const std::size_t pixels = width * std::size_t(fh);
            const std::size_t decoded = decodeLzw(in, frame.dataStart, frame.minCodeSize, pixels,
                                                  [&](std::size_t k, std::uint16_t index) {
                                                      indices[std::size_t(rowOf[k / width]) * width + k % width] = index;
                                                  });
            for (std::size_t n = 0; n < decoded / width; ++n)
                done[std::size_t(rowOf[n])] = true;
            if (decoded < pixels) {
                r.error = gifError(D_GIF_ERR_IMAGE_DEFECT);
                complete = false;
            }
        } else {
            for (int n = 0; n < fh; ++n) {
                const int row = frame.interlace ? interlacedRow(n, fh) : n;
                if (DGifGetLine(gif, line.data(), fw) != GIF_OK) {
                    r.error = gifError(gif->Error);
                    complete = false;
                    break;
                }
                std::copy(line.begin(), line.end(), indices.begin() + std::ptrdiff_t(row) * fw);
                done[std::size_t(row)] = true;
            }
        }

        if (!frame.hasMap) {
            // No colour map anywhere: a grey ramp over the indices in use keeps the picture visible.
            int highest = 1;
            for (int y = 0; y < fh; ++y)
                if (done[std::size_t(y)])
                    for (int x = 0; x < fw; ++x)
                        highest = std::max<int>(highest, indices[std::size_t(y) * std::size_t(fw) + std::size_t(x)]);
            for (std::size_t i = 0; i < palette.size(); ++i) {
                const int g = int(std::min<std::size_t>(255, i * 255 / std::size_t(highest)));
                palette[i] = qRgb(g, g, g);
            }
        }
        if (transparent >= 0 && transparent < 256)
            palette[std::size_t(transparent)] = 0;

        for (int y = 0; y < fh; ++y) {
            if (!done[std::size_t(y)])
                continue;
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(top + y)) + left;
            const std::uint16_t* src = indices.data() + std::size_t(y) * std::size_t(fw);
            for (int x = 0; x < fw; ++x)
                out[x] = palette[src[x]];
        }
        if (complete && !alpha)
            image.reinterpretAsFormat(QImage::Format_RGB32);
        r.image = image;
        r.ok = complete;
        return r;
    }

    EncodeResult encode(const QImage& image, QByteArray& out, const EncodeOptions& options) const override
    {
        EncodeResult r;
        if (image.isNull() || image.width() > 65535 || image.height() > 65535) {
            r.error = image.isNull() ? QStringLiteral("No picture to write")
                                     : QStringLiteral("Picture too large for GIF");
            return r;
        }
        const int maxColours = options.bitsPerPixel <= 4 ? 16 : 256;
        const QImage rgb = flattenOnWhite(image);
        if (rgb.isNull()) {
            r.error = QStringLiteral("Out of memory");
            return r;
        }
        QImage indexed = toIndexed(rgb, maxColours, options.dither, r.error);
        if (indexed.isNull())
            return r;

        // The map holds a power of two of entries, 2 at least.
        const QVector<QRgb> table = indexed.colorTable();
        const int bits = std::max(1, GifBitSize(int(table.size())));
        std::vector<GifColorType> colours(std::size_t(1) << bits, GifColorType{0, 0, 0});
        for (int i = 0; i < table.size(); ++i)
            colours[std::size_t(i)] = GifColorType{GifByteType(qRed(table[i])), GifByteType(qGreen(table[i])),
                                                   GifByteType(qBlue(table[i]))};

        QByteArray bytes;
        int err = 0;
        ColorMapObject* map = GifMakeMapObject(int(colours.size()), colours.data());
        struct MapFree {
            ColorMapObject* map;
            ~MapFree() { GifFreeMapObject(map); }
        } mapFree{map};
        GifFileType* gif = map ? EGifOpen(&bytes, writeOutput, &err) : nullptr;
        if (!gif) {
            r.error = map ? gifError(err) : QStringLiteral("Out of memory");
            return r;
        }
        EGifSetGifVersion(gif, true);
        bool written = EGifPutScreenDesc(gif, indexed.width(), indexed.height(), bits, 0, map) == GIF_OK &&
                       EGifPutImageDesc(gif, 0, 0, indexed.width(), indexed.height(), false, nullptr) == GIF_OK;
        for (int y = 0; written && y < indexed.height(); ++y)
            written = EGifPutLine(gif, indexed.scanLine(y), indexed.width()) == GIF_OK;
        if (!written)
            err = gif->Error;
        int closeErr = 0;
        if (EGifCloseFile(gif, &closeErr) != GIF_OK && written) {
            written = false;
            err = closeErr;
        }
        if (!written) {
            r.error = gifError(err);
            return r;
        }
        out = bytes;
        r.ok = true;
        return r;
    }
};

// The graphic control extension's fields that the animation uses.
struct FrameControl {
    int transparent = -1;
    int delay = 0;  // hundredths of a second
    int disposal = DISPOSAL_UNSPECIFIED;
};

// Reads one extension record; fills control for a graphic control extension and loops for
// the NETSCAPE2.0 (or ANIMEXTS1.0) loop count. Returns false when the record cannot be read.
bool readExtension(GifFileType* gif, FrameControl& control, int* loops)
{
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK)
        return false;
    bool application = false;
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) {
            control.transparent = gcb.TransparentColor;
            control.delay = gcb.DelayTime;
            control.disposal = gcb.DisposalMode;
        }
    } else if (code == APPLICATION_EXT_FUNC_CODE && block && block[0] == 11) {
        application = std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0 || std::memcmp(block + 1, "ANIMEXTS1.0", 11) == 0;
    }
    while (block) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK)
            return false;
        // The loop sub-block: its id 1, then the count, little-endian.
        if (application && loops && block && block[0] >= 3 && block[1] == 1) {
            *loops = block[2] | (block[3] << 8);
            application = false;
        }
    }
    return true;
}

} // namespace

int gifFrameCount(std::span<const std::uint8_t> data)
{
    Input in{data.data(), data.size(), 0};
    int err = 0;
    GifCloser file;
    file.gif = DGifOpen(&in, readInput, &err);
    GifFileType* gif = file.gif;
    if (!gif)
        return 0;
    int frames = 0;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) != GIF_OK)
            return frames;
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) != GIF_OK)
                return frames;
            // The compressed data is passed over block by block, never decoded.
            int codeSize = 0;
            GifByteType* block = nullptr;
            if (DGifGetCode(gif, &codeSize, &block) != GIF_OK)
                return frames;
            while (block)
                if (DGifGetCodeNext(gif, &block) != GIF_OK)
                    return frames;
            ++frames;
        } else if (type == EXTENSION_RECORD_TYPE) {
            FrameControl ignored;
            if (!readExtension(gif, ignored, nullptr))
                return frames;
        } else {
            return frames;  // the trailer, or a record of no kind
        }
    }
}

GifAnimation GifAnimation::read(std::span<const std::uint8_t> data, std::int64_t maxFrameBytes)
{
    GifAnimation animation;
    Input in{data.data(), data.size(), 0};
    int err = 0;
    GifCloser file;
    file.gif = DGifOpen(&in, readInput, &err);
    GifFileType* gif = file.gif;
    if (!gif)
        return animation;

    std::int64_t width = gif->SWidth, height = gif->SHeight;
    std::int64_t bytes = 0;
    int loops = -1;  // no loop count in the file
    FrameControl control;
    bool more = true;
    while (more) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) != GIF_OK)
            break;
        switch (type) {
        case IMAGE_DESC_RECORD_TYPE: {
            if (DGifGetImageDesc(gif) != GIF_OK) {
                more = false;
                break;
            }
            const GifImageDesc& desc = gif->Image;
            const int left = std::max(desc.Left, 0), top = std::max(desc.Top, 0);
            const std::int64_t pixels = std::int64_t(desc.Width) * desc.Height;
            // The screen grows to hold the frame, only once the frame is taken.
            const std::int64_t grownWidth = std::max<std::int64_t>(width, std::int64_t(left) + desc.Width);
            const std::int64_t grownHeight = std::max<std::int64_t>(height, std::int64_t(top) + desc.Height);
            if (pixels <= 0 || grownWidth * grownHeight > kMaxPixels || bytes + pixels > maxFrameBytes
                || !frameFitsData(pixels, in.size - std::min(in.pos, in.size))) {
                more = false;
                break;
            }
            Frame frame;
            frame.area = QRect(left, top, desc.Width, desc.Height);
            frame.delayMs = control.delay <= 1 ? 100 : control.delay * 10;
            frame.disposal = control.disposal;
            try {
                frame.pixels.resize(std::size_t(pixels));
            } catch (const std::bad_alloc&) {
                more = false;
                break;
            }
            bool whole = true;
            for (int n = 0; whole && n < desc.Height; ++n) {
                const int row = desc.Interlace ? interlacedRow(n, desc.Height) : n;
                whole = DGifGetLine(gif, frame.pixels.data() + std::size_t(row) * std::size_t(desc.Width), desc.Width)
                        == GIF_OK;
            }
            if (!whole) {
                more = false;
                break;
            }
            const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
            frame.palette.assign(256, qRgb(0, 0, 0));
            const int mapCount = map ? std::clamp(map->ColorCount, 0, 256) : 0;
            for (int i = 0; i < mapCount; ++i)
                frame.palette[std::size_t(i)] = qRgb(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
            if (!map) {
                // A grey ramp over the indices in use, as for a first frame without a map.
                const int highest = std::max<int>(1, *std::max_element(frame.pixels.begin(), frame.pixels.end()));
                for (int i = 0; i < 256; ++i) {
                    const int g = std::min(255, i * 255 / highest);
                    frame.palette[std::size_t(i)] = qRgb(g, g, g);
                }
            }
            if (control.transparent >= 0 && control.transparent < 256)
                frame.palette[std::size_t(control.transparent)] = 0;
            bytes += pixels;
            width = grownWidth;
            height = grownHeight;
            animation.frames_.push_back(std::move(frame));
            control = {};  // a control extension governs the one image after it
            break;
        }
        case EXTENSION_RECORD_TYPE:
            more = readExtension(gif, control, &loops);
            break;
        default:
            more = false;  // the trailer, or a record of no kind
            break;
        }
    }
    if (animation.frames_.empty())
        return animation;
    animation.size_ = QSize(int(width), int(height));
    // The file's count says how often the animation is played again; 0 there means for ever.
    animation.repeats_ = loops < 0 ? 0 : loops == 0 ? -1 : loops;
    return animation;
}

std::int64_t GifAnimation::heldBytes() const
{
    std::int64_t bytes = canvas_.sizeInBytes() + beforeLast_.sizeInBytes();
    for (const Frame& f : frames_)
        bytes += std::int64_t(f.pixels.size() + f.palette.size() * sizeof(QRgb));
    return bytes;
}

int GifAnimation::delayMs(int index) const
{
    return frames_.at(std::size_t(index)).delayMs;
}

QImage GifAnimation::frame(int index)
{
    if (index < 0 || index >= frameCount())
        return {};
    if (canvas_.isNull() || index < drawn_) {
        canvas_ = QImage(size_, QImage::Format_ARGB32);
        if (canvas_.isNull())
            return {};
        canvas_.fill(0);
        drawn_ = -1;
    }
    while (drawn_ < index)
        draw(drawn_ + 1);
    return canvas_;
}

void GifAnimation::draw(int index)
{
    // First what the frame before leaves behind, then this frame over it.
    if (index > 0) {
        const Frame& last = frames_[std::size_t(index - 1)];
        if (last.disposal == DISPOSE_BACKGROUND) {
            // Browsers clear to transparent rather than to the background colour.
            for (int y = last.area.top(); y <= last.area.bottom(); ++y)
                std::fill_n(reinterpret_cast<QRgb*>(canvas_.scanLine(y)) + last.area.left(), last.area.width(), QRgb(0));
        } else if (last.disposal == DISPOSE_PREVIOUS && !beforeLast_.isNull()) {
            canvas_ = beforeLast_;
        }
    }
    const Frame& frame = frames_[std::size_t(index)];
    beforeLast_ = frame.disposal == DISPOSE_PREVIOUS ? canvas_.copy() : QImage();
    for (int y = 0; y < frame.area.height(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(canvas_.scanLine(frame.area.top() + y)) + frame.area.left();
        const std::uint8_t* in = frame.pixels.data() + std::size_t(y) * std::size_t(frame.area.width());
        for (int x = 0; x < frame.area.width(); ++x) {
            const QRgb c = frame.palette[in[x]];
            if (qAlpha(c) != 0)  // the transparent index leaves what is below
                out[x] = c;
        }
    }
    drawn_ = index;
}

const Codec& gifCodec()
{
    static const GifCodec codec;
    return codec;
}

} // namespace imaging::codecs
