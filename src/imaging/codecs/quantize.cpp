// Palette reduction: exact palettes for images with few colours, the fixed VGA palette for 16
// colours, a median cut over a 6-6-6 bit histogram for the rest, and Floyd-Steinberg
// dithering on request.
#include "imaging/codecs/quantize.h"
#include "imaging/codecs/codec.h"
#include "imaging/codecs/pixels.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace imaging::codecs {

namespace {

// The channels are not masked, so each must be 0 to 255; a larger one would spill into its
// neighbour.
constexpr QRgb opaque(unsigned r, unsigned g, unsigned b) { return 0xFF000000u | (r << 16) | (g << 8) | b; }

// Open-addressing set of at most `limit` colours; insert() says when the limit is passed.
class ColourTable {
public:
    // The limit must stay at 256 or below: indices are kept in bytes, and a table at most a
    // quarter full guarantees that slotOf meets a free slot and stops.
    explicit ColourTable(int limit) : limit_(limit), slots_(1024, kEmpty), index_(1024, 0) {}

    // The colour's palette index, adding it; -1 when that would pass the limit.
    int insert(QRgb c)
    {
        c &= 0xFFFFFFu;
        std::size_t s = slotOf(c);
        // Looked up before the limit is checked, so a colour already held still gets its index
        // when the table is full.
        if (slots_[s] == c)
            return index_[s];
        if (int(colours_.size()) >= limit_)
            return -1;
        slots_[s] = c;
        index_[s] = std::uint8_t(colours_.size());
        // Indices follow first appearance, so colours() can serve as the palette without any
        // renumbering.
        colours_.push_back(0xFF000000u | c);
        return index_[s];
    }
    int find(QRgb c) const
    {
        c &= 0xFFFFFFu;
        std::size_t s = slotOf(c);
        return slots_[s] == c ? index_[s] : -1;
    }
    const std::vector<QRgb>& colours() const { return colours_; }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;  // never a masked colour
    std::size_t slotOf(std::uint32_t c) const
    {
        // The 32-bit product wraps and its top 10 bits pick the slot: colour 1 gives 2654435761 >>
        // 22 = 632. Changing the slot count means changing this shift and the mask below together.
        std::size_t s = (c * 2654435761u) >> 22;  // 10 bits for 1024 slots
        while (slots_[s] != kEmpty && slots_[s] != c)
            s = (s + 1) & 1023;
        return s;
    }
    int limit_;
    std::vector<std::uint32_t> slots_;
    std::vector<std::uint8_t> index_;
    std::vector<QRgb> colours_;
};

constexpr int kBinBits = 6;
constexpr int kBins = 1 << (3 * kBinBits);

inline int binOf(int r, int g, int b)
{
    // Keeps the top 6 bits of each channel, red highest: (255, 128, 3) gives 63, 32 and 0, so bin
    // 63 * 4096 + 32 * 64 + 0 = 260096.
    return ((r >> (8 - kBinBits)) << (2 * kBinBits)) | ((g >> (8 - kBinBits)) << kBinBits) | (b >> (8 - kBinBits));
}

// The sums hold the full 8-bit channel values, so a palette entry becomes the true mean of its
// pixels and not a bin centre. They are 64-bit so that large pictures do not overflow them.
struct Bin {
    std::uint64_t count = 0, r = 0, g = 0, b = 0;
};

struct Box {
    int begin = 0, end = 0;  // range in the list of non-empty bins
    double error = 0;        // count-weighted variance summed over the channels
    int axis = 0;            // channel of the largest variance (0 r, 1 g, 2 b)
};

int channelOfBin(int bin, int axis)
{
    return (bin >> ((2 - axis) * kBinBits)) & ((1 << kBinBits) - 1);
}

// Uses sum(c * v * v) - sum(c * v)^2 / n for each channel, in 6-bit bin units. One pixel at 0 and
// three at 4 give 48 - 144 / 4 = 12. Without the division by n at the end, populous boxes weigh
// more and are split sooner. On equal variances the earlier channel is kept.
void measure(Box& box, const std::vector<int>& order, const std::vector<Bin>& bins)
{
    double n = 0, sum[3] = {0, 0, 0}, sq[3] = {0, 0, 0};
    for (int i = box.begin; i < box.end; ++i) {
        const Bin& bin = bins[order[i]];
        double c = double(bin.count);
        n += c;
        for (int a = 0; a < 3; ++a) {
            double v = channelOfBin(order[i], a);
            sum[a] += c * v;
            sq[a] += c * v * v;
        }
    }
    box.error = 0;
    double best = -1;
    for (int a = 0; a < 3; ++a) {
        double var = n > 0 ? sq[a] - sum[a] * sum[a] / n : 0;
        box.error += var;
        if (var > best) {
            best = var;
            box.axis = a;
        }
    }
    if (box.end - box.begin < 2)
        box.error = -1;  // a single bin cannot be split
}

// Starts from one box over all non-empty bins and keeps halving the box with the largest error.
// The result can be shorter than maxColours: colours that all share one bin give a single entry,
// their mean.
std::vector<QRgb> medianCut(const std::vector<Bin>& bins, int maxColours)
{
    std::vector<int> order;
    for (int i = 0; i < kBins; ++i)
        if (bins[i].count)
            order.push_back(i);
    std::vector<Box> boxes(1);
    boxes[0].end = int(order.size());
    measure(boxes[0], order, bins);
    while (int(boxes.size()) < maxColours) {
        auto it = std::max_element(boxes.begin(), boxes.end(),
                                   [](const Box& a, const Box& b) { return a.error < b.error; });
        // Single-bin boxes carry -1, so a largest error of zero or less means that no box is left
        // to split.
        if (it->error <= 0)
            break;
        Box box = *it;
        int axis = box.axis;
        // Only this box's range is reordered, so the ranges of the other boxes stay valid. Sorting
        // along the chosen axis makes a cut at one position a cut in colour.
        std::sort(order.begin() + box.begin, order.begin() + box.end,
                  [axis](int a, int b) { return channelOfBin(a, axis) < channelOfBin(b, axis); });
        std::uint64_t total = 0;
        for (int i = box.begin; i < box.end; ++i)
            total += bins[order[i]].count;
        // Split at the population median, keeping at least one bin on each side.
        std::uint64_t running = 0;
        int split = box.begin + 1;
        // Stopping before the last bin leaves the upper half non-empty. Counts 5, 1, 1, 1 split
        // after the first bin (10 >= 8); counts 1, 1, 6 never reach half and split before the
        // last.
        for (int i = box.begin; i < box.end - 1; ++i) {
            running += bins[order[i]].count;
            split = i + 1;
            if (running * 2 >= total)
                break;
        }
        Box low{box.begin, split}, high{split, box.end};
        measure(low, order, bins);
        measure(high, order, bins);
        *it = low;
        // May reallocate boxes and invalidate the iterator, so the lower half has to be stored
        // through it first.
        boxes.push_back(high);
    }
    std::vector<QRgb> palette;
    for (const Box& box : boxes) {
        Bin s;
        for (int i = box.begin; i < box.end; ++i) {
            const Bin& bin = bins[order[i]];
            s.count += bin.count;
            s.r += bin.r;
            s.g += bin.g;
            s.b += bin.b;
        }
        // Adding half the count rounds to nearest: a sum of 10 over 4 pixels gives (10 + 2) / 4 =
        // 3.
        if (s.count)
            palette.push_back(opaque(unsigned((s.r + s.count / 2) / s.count), unsigned((s.g + s.count / 2) / s.count),
                                     unsigned((s.b + s.count / 2) / s.count)));
    }
    return palette;
}

// Squared RGB distance, at most 3 * 255 * 255 = 195075 and so below the starting value. Ties go to
// the lowest index, and an empty palette yields 0.
int nearest(const std::vector<QRgb>& palette, int r, int g, int b)
{
    int best = 0;
    int bestDistance = 1 << 30;
    for (int i = 0; i < int(palette.size()); ++i) {
        int dr = qRed(palette[i]) - r, dg = qGreen(palette[i]) - g, db = qBlue(palette[i]) - b;
        int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// Nearest palette entry; palettes larger than 16 go through a per-bin cache so that large
// images do not pay a full palette search per pixel.
class Matcher {
public:
    // Holds a reference, so the palette must outlive the matcher and stay unchanged while cached
    // indices are in use.
    explicit Matcher(const std::vector<QRgb>& palette) : palette_(palette)
    {
        if (palette_.size() > 16)
            cache_.assign(kBins, -1);
    }
    int operator()(int r, int g, int b)
    {
        if (cache_.empty())
            return nearest(palette_, r, g, b);
        int bin = binOf(r, g, b);
        if (cache_[bin] < 0) {
            constexpr int half = 1 << (7 - kBinBits);
            // Searches for the centre of the bin, not the pixel itself, so the result does not
            // depend on which pixel came first: 13 becomes 12 + 2 = 14. A pixel near a boundary
            // may therefore get a close entry that is not its very nearest.
            cache_[bin] = std::int16_t(nearest(palette_, (r & ~(2 * half - 1)) + half, (g & ~(2 * half - 1)) + half,
                                               (b & ~(2 * half - 1)) + half));
        }
        return cache_[bin];
    }

private:
    const std::vector<QRgb>& palette_;
    std::vector<std::int16_t> cache_;
};

// Needs a filled palette and indices already sized to width * height; index rows are packed
// without padding, unlike the picture's scan lines.
void mapPixels(const QImage& rgb, Palettized& out, bool dither)
{
    Matcher match(out.palette);
    const int w = out.width, h = out.height;
    if (!dither) {
        for (int y = 0; y < h; ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
            std::uint8_t* dst = out.indices.data() + std::size_t(y) * w;
            for (int x = 0; x < w; ++x)
                dst[x] = std::uint8_t(match(qRed(line[x]), qGreen(line[x]), qBlue(line[x])));
        }
        return;
    }
    // Errors in sixteenths, one row ahead, with a guard column on each side.
    std::vector<int> current(3 * (w + 2), 0), next(3 * (w + 2), 0);
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        std::uint8_t* dst = out.indices.data() + std::size_t(y) * w;
        // After the swap this buffer still holds the errors of the row just finished, which must
        // not leak into the next one.
        std::fill(next.begin(), next.end(), 0);
        for (int x = 0; x < w; ++x) {
            int* e = &current[3 * (x + 1)];
            int want[3] = {qRed(line[x]) + e[0] / 16, qGreen(line[x]) + e[1] / 16, qBlue(line[x]) + e[2] / 16};
            // Clamped before the error is taken, so error that no colour can express is dropped
            // and does not pile up across flat areas.
            for (int& v : want)
                v = std::clamp(v, 0, 255);
            int index = match(want[0], want[1], want[2]);
            dst[x] = std::uint8_t(index);
            const int got[3] = {qRed(out.palette[index]), qGreen(out.palette[index]), qBlue(out.palette[index])};
            for (int c = 0; c < 3; ++c) {
                int err = want[c] - got[c];
                // Column x sits at slot x + 1, so slot x + 2 is the right neighbour and, in next,
                // slots x to x + 2 are below left, below and below right. The weights 7, 3, 5 and
                // 1 add up to 16: an error of 10 hands on 70, 30, 50 and 10 sixteenths. The guard
                // columns take what falls off either edge.
                current[3 * (x + 2) + c] += err * 7;
                next[3 * x + c] += err * 3;
                next[3 * (x + 1) + c] += err * 5;
                next[3 * (x + 2) + c] += err;
            }
        }
        std::swap(current, next);
    }
}

} // namespace

const std::array<QRgb, 16>& vgaPalette()
{
    // The position is the index mapPixels writes, so reordering changes the output: 7 is the
    // lighter grey, 8 the darker.
    static const std::array<QRgb, 16> palette = {
        opaque(0, 0, 0),       opaque(128, 0, 0),   opaque(0, 128, 0),   opaque(128, 128, 0),
        opaque(0, 0, 128),     opaque(128, 0, 128), opaque(0, 128, 128), opaque(192, 192, 192),
        opaque(128, 128, 128), opaque(255, 0, 0),   opaque(0, 255, 0),   opaque(255, 255, 0),
        opaque(0, 0, 255),     opaque(255, 0, 255), opaque(0, 255, 255), opaque(255, 255, 255),
    };
    return palette;
}

QImage flattenOnWhite(const QImage& image)
{
    if (image.isNull())
        return {};
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB32);
    // The blend below needs colours not multiplied by alpha. If this conversion fails, its empty
    // size makes out null as well, and the check catches both.
    QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QImage out(argb.size(), QImage::Format_RGB32);
    if (out.isNull())
        return {};
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb* src = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            unsigned a = qAlpha(src[x]);
            // Rounded to nearest and never above 255: black at alpha 128 gives (0 + 255 * 127 +
            // 127) / 255 = 127, and alpha 0 gives 255.
            auto blend = [a](unsigned c) { return (c * a + 255 * (255 - a) + 127) / 255; };
            dst[x] = opaque(blend(qRed(src[x])), blend(qGreen(src[x])), blend(qBlue(src[x])));
        }
    }
    return out;
}

Palettized quantize(const QImage& image, int maxColours, bool dither)
{
    Palettized out;
    const QImage rgb = flattenOnWhite(image);
    if (rgb.isNull())
        return out;
    // The upper bound keeps every index within a byte and the colour table within its slots.
    maxColours = std::clamp(maxColours, 2, 256);
    out.width = rgb.width();
    out.height = rgb.height();
    out.indices.assign(std::size_t(out.width) * std::size_t(out.height), 0);

    // Few colours: keep them exactly.
    ColourTable table(maxColours);
    bool few = true;
    for (int y = 0; y < rgb.height() && few; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        std::uint8_t* dst = out.indices.data() + std::size_t(y) * out.width;
        for (int x = 0; x < rgb.width(); ++x) {
            int index = table.insert(line[x]);
            if (index < 0) {
                few = false;
                break;
            }
            dst[x] = std::uint8_t(index);
        }
    }
    // An exact palette needs no dithering, so dither is ignored here. Otherwise the indices
    // written so far are stale, and mapPixels overwrites them all.
    if (few) {
        out.palette = table.colours();
        return out;
    }

    // Reached only with more than 16 distinct colours; a picture with fewer keeps its own palette
    // even at this setting.
    if (maxColours == 16) {
        out.palette.assign(vgaPalette().begin(), vgaPalette().end());
    } else {
        std::vector<Bin> bins(kBins);
        for (int y = 0; y < rgb.height(); ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
            for (int x = 0; x < rgb.width(); ++x) {
                int r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
                Bin& bin = bins[binOf(r, g, b)];
                ++bin.count;
                bin.r += r;
                bin.g += g;
                bin.b += b;
            }
        }
        out.palette = medianCut(bins, maxColours);
    }
    mapPixels(rgb, out, dither);
    return out;
}

QImage pixelsToWrite(const QImage& image, int bitsPerPixel, bool dither, int& bits, QString& error)
{
    // Rounds up to a supported depth: 1 gives 4, 5 gives 8, 16 gives 24. It is set before the null
    // check, so the caller gets it on failure too.
    bits = bitsPerPixel <= 4 ? 4 : bitsPerPixel <= 8 ? 8 : 24;
    if (image.isNull()) {
        error = QStringLiteral("No picture to write");
        return {};
    }
    // Alpha is blended away before any reduction, so the palette is chosen from the colours as
    // seen on white.
    const QImage flat = flattenOnWhite(image);
    QImage pixels = bits == 24 ? flat : reduceDepth(flat, bits, dither);
    if (pixels.isNull())
        error = QStringLiteral("Out of memory");
    return pixels;
}

} // namespace imaging::codecs
