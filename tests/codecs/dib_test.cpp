// One bitmap, three framings: every header version and depth decodes to the same pixels as a
// bitmap file, as an icon entry and as a metafile's stretch-DIB record.
#include "imaging/codecs/dib.h"
#include "imaging/codecs/ico.h"
#include "imaging/codecs/registry.h"
#include "imaging/codecs/wmf.h"
#include "file_writers.h"
#include "test_images.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace imaging::codecs;
using namespace codec_fixtures;

namespace {

constexpr int kWidth = 5, kHeight = 3;  // rows need padding at every depth

enum class Pixels { Bits1, Bits4, Bits8, Rgb555, Bitfields565, Bits24, Bits32, Bits32Alpha };

struct Case {
    std::uint32_t header;
    Pixels pixels;
};

std::string nameOf(const Case& c)
{
    static const char* const names[] = {"1", "4", "8", "16_555", "16_565", "24", "32", "32_alpha"};
    return "header" + std::to_string(c.header) + "_bits" + names[int(c.pixels)];
}

int bitsOf(Pixels p)
{
    switch (p) {
    case Pixels::Bits1: return 1;
    case Pixels::Bits4: return 4;
    case Pixels::Bits8: return 8;
    case Pixels::Rgb555:
    case Pixels::Bitfields565: return 16;
    case Pixels::Bits24: return 24;
    default: return 32;
    }
}

// A field of n bits widened to 8 by repeating its bits, as the system draws 16-bit pixels.
unsigned widen(unsigned v, int n)
{
    return n == 5 ? (v << 3) | (v >> 2) : (v << 2) | (v >> 4);
}

// A bitmap stored at one header version and depth, with the colours it stands for.
struct Bitmap {
    QByteArray dib;                 // the bitmap from its header on
    std::uint32_t tableAndMasks;    // bytes between the header and the pixel bits
    std::vector<QRgb> expected;     // top row first, 0xAARRGGBB
};

Bitmap makeBitmap(const Case& c)
{
    const int bits = bitsOf(c.pixels);
    const bool core = c.header == 12;
    std::mt19937 random(c.header * 31 + unsigned(c.pixels));
    std::uint32_t compression = 0;
    std::vector<std::uint32_t> masks;
    if (c.pixels == Pixels::Bitfields565) {
        compression = 3;
        masks = {0xF800, 0x07E0, 0x001F};
    } else if (c.pixels == Pixels::Bits32Alpha) {
        // Four masks: inside a header of 56 bytes or more, else alpha bit fields behind it.
        compression = c.header >= 56 ? 3 : 6;
        masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    }
    // A full table for 1 and 4 bits, a short one (colours used) for 8 bits.
    const int colours = bits > 8 ? 0 : bits == 8 && !core ? 100 : 1 << bits;
    std::vector<QRgb> palette;
    for (int i = 0; i < colours; ++i)
        palette.push_back(qRgb(int(random() & 0xFF), int(random() & 0xFF), int(random() & 0xFF)));

    Bitmap b;
    QByteArray& d = b.dib;
    put32(d, c.header);
    if (core) {
        put16(d, kWidth);
        put16(d, kHeight);
        put16(d, 1);
        put16(d, unsigned(bits));
    } else {
        put32(d, kWidth);
        put32(d, kHeight);
        put16(d, 1);
        put16(d, unsigned(bits));
        put32(d, compression);
        put32(d, 0);
        put32(d, 2835);
        put32(d, 2835);
        put32(d, bits == 8 ? std::uint32_t(colours) : 0);
        put32(d, 0);
    }
    // Masks stand 40 bytes into the header, inside it as far as it reaches and after it for the rest.
    for (std::uint32_t m : masks)
        put32(d, m);
    while (d.size() < qsizetype(c.header))
        put8(d, 0);
    for (QRgb p : palette) {
        put8(d, unsigned(qBlue(p)));
        put8(d, unsigned(qGreen(p)));
        put8(d, unsigned(qRed(p)));
        if (!core)
            put8(d, 0);
    }
    b.tableAndMasks = std::uint32_t(d.size()) - c.header;

    const int stride = (kWidth * bits + 31) / 32 * 4;
    std::vector<std::vector<QRgb>> rows(kHeight);
    for (int y = kHeight - 1; y >= 0; --y) {  // bottom-up
        QByteArray row(stride, '\0');
        for (int x = 0; x < kWidth; ++x) {
            const std::uint32_t v = random();
            QRgb colour;
            switch (c.pixels) {
            case Pixels::Bits1:
            case Pixels::Bits4:
            case Pixels::Bits8: {
                const unsigned index = v % unsigned(colours);
                const int bit = x * bits;
                row[bit / 8] = char(row[bit / 8] | (index << (8 - bits - bit % 8)));
                colour = palette[index];
                break;
            }
            case Pixels::Rgb555:
            case Pixels::Bitfields565: {
                const unsigned p = v & 0xFFFF;
                row[2 * x] = char(p);
                row[2 * x + 1] = char(p >> 8);
                colour = c.pixels == Pixels::Rgb555
                    ? qRgb(int(widen((p >> 10) & 31, 5)), int(widen((p >> 5) & 31, 5)), int(widen(p & 31, 5)))
                    : qRgb(int(widen(p >> 11, 5)), int(widen((p >> 5) & 63, 6)), int(widen(p & 31, 5)));
                break;
            }
            case Pixels::Bits24:
                for (int i = 0; i < 3; ++i)
                    row[3 * x + i] = char(v >> (8 * i));
                colour = qRgb(int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF));
                break;
            default: {
                // Without alpha the fourth byte is 0, which no framing reads as a colour.
                const std::uint32_t p = c.pixels == Pixels::Bits32Alpha ? v : v & 0xFFFFFF;
                for (int i = 0; i < 4; ++i)
                    row[4 * x + i] = char(p >> (8 * i));
                colour = c.pixels == Pixels::Bits32Alpha ? p : p | 0xFF000000u;
                break;
            }
            }
            rows[std::size_t(y)].push_back(colour);
        }
        d += row;
    }
    for (const auto& row : rows)
        b.expected.insert(b.expected.end(), row.begin(), row.end());
    return b;
}

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (std::uint32_t header : {12u, 40u, 52u, 56u, 108u, 124u})
        for (Pixels p : {Pixels::Bits1, Pixels::Bits4, Pixels::Bits8, Pixels::Rgb555, Pixels::Bitfields565,
                         Pixels::Bits24, Pixels::Bits32, Pixels::Bits32Alpha})
            if (header != 12 || (p != Pixels::Bitfields565 && p != Pixels::Bits32Alpha))  // no bit fields there
                cases.push_back({header, p});
    return cases;
}

std::vector<QRgb> opaque(std::vector<QRgb> pixels)
{
    for (QRgb& p : pixels)
        p |= 0xFF000000u;
    return pixels;
}

class DibFramings : public testing::TestWithParam<Case> {};

TEST_P(DibFramings, SamePixelsThroughEachCaller)
{
    const Case c = GetParam();
    const Bitmap b = makeBitmap(c);
    const bool alpha = c.pixels == Pixels::Bits32Alpha;

    // A bitmap file: the file header before it.
    QByteArray file;
    put8(file, 'B');
    put8(file, 'M');
    put32(file, std::uint32_t(14 + b.dib.size()));
    put32(file, 0);
    put32(file, 14 + c.header + b.tableAndMasks);
    file += b.dib;
    const DecodeResult bmp = bmpCodec().decode(bytesOf(file), {});
    ASSERT_TRUE(bmp.ok) << bmp.error.toStdString();
    EXPECT_EQ(bmp.image.format(), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    EXPECT_EQ(pixelsOf(bmp.image), b.expected) << "bitmap file";

    // An icon entry: the height doubled, an AND mask that hides nothing behind the colours.
    QByteArray entry = b.dib;
    if (c.header == 12)
        entry[6] = char(2 * kHeight);
    else
        entry[8] = char(2 * kHeight);
    entry += QByteArray((kWidth + 31) / 32 * 4 * kHeight, '\0');
    const IconResult icon = readIcon(bytesOf(iconFile({{kWidth, kHeight, bitsOf(c.pixels), entry}})), kWidth);
    ASSERT_TRUE(icon.ok) << icon.error.toStdString();
    EXPECT_EQ(icon.depth, bitsOf(c.pixels));
    EXPECT_EQ(pixelsOf(icon.image), alpha ? b.expected : opaque(b.expected)) << "icon";

    // A metafile record drawing it one to one: colours only.
    std::vector<std::uint16_t> words = {0x0020, 0x00CC, 0,  // SRCCOPY, DIB_RGB_COLORS
                                        kHeight, kWidth, 0, 0, kHeight, kWidth, 0, 0};
    for (qsizetype i = 0; i < b.dib.size(); i += 2)
        words.push_back(std::uint16_t(std::uint8_t(b.dib[i]) | (i + 1 < b.dib.size() ? std::uint8_t(b.dib[i + 1]) << 8 : 0)));
    WmfWriter w(0, 0, kWidth, kHeight);
    w.raw(STRETCHDIB, words);
    const QByteArray wmf = w.finish();
    QImage played(kWidth, kHeight, QImage::Format_RGB32);
    played.fill(Qt::white);
    {
        QPainter painter(&played);
        const WmfPlayback p = playWmf(bytesOf(wmf), painter, QRectF(0, 0, kWidth, kHeight));
        ASSERT_TRUE(p.ok) << p.error.toStdString();
    }
    EXPECT_EQ(pixelsOf(played), opaque(b.expected)) << "metafile";
}

INSTANTIATE_TEST_SUITE_P(Versions, DibFramings, testing::ValuesIn(allCases()),
                         [](const auto& info) { return nameOf(info.param); });

} // namespace
