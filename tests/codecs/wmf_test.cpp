// The placeable metafile header checks and the metafile player, on metafiles written here.
#include "imaging/codecs/wmf.h"
#include "file_writers.h"
#include "support/scripted_modal.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

using namespace imaging::codecs;
using namespace codec_fixtures;

namespace {

// Builds small metafiles in memory with WmfWriter, plays them through playWmf onto a QImage and
// compares single pixels, so a test fails when a record is read or drawn wrongly. Header tests
// also call parseWmf directly. The tests share no state, but order counts inside a file: objects
// take slots in the order they are created, and select() names a slot by that number. Colours go
// into records with red in the lowest byte, as built here, and come back from the image with red
// in the highest, so rgb(255, 0, 0) is compared with kRed, 0xFF0000.
std::uint32_t rgb(int r, int g, int b) { return std::uint32_t(r | (g << 8) | (b << 16)); }

// Gives a view on the array's own bytes without copying, so the array must outlive the call that
// uses it.
std::span<const std::uint8_t> span(const QByteArray& b)
{
    return {reinterpret_cast<const std::uint8_t*>(b.constData()), std::size_t(b.size())};
}

// The playback result together with the image it left, so a test can check the pixels even after
// playback failed.
struct Played {
    bool ok = false;
    QString error;
    QImage image;
    bool overBudget = false;
    std::int64_t work = 0, budget = 0;
};

// Plays into a white 100 x 100 image.
Played play(const QByteArray& wmf, QSize size = QSize(100, 100))
{
    Played p;
    p.image = QImage(size, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels. The fill makes white mean "not drawn on", which the
    // pixel checks and inked() rely on.
    p.image.fill(Qt::white);
    QPainter painter(&p.image);
    // The target covers the whole image, so the scale is the image size divided by the metafile's
    // window.
    const WmfPlayback played = playWmf(span(wmf), painter, QRectF(QPointF(0, 0), QSizeF(size)));
    p.ok = played.ok;
    p.error = played.error;
    p.overBudget = played.overBudget;
    p.work = played.work;
    p.budget = played.budget;
    return p;
}

// QImage::pixel returns an opaque alpha byte for this format. Masking it off lets the result be
// compared with the 24-bit constants below.
QRgb at(const Played& p, int x, int y) { return p.image.pixel(x, y) & 0xFFFFFF; }
constexpr QRgb kWhite = 0xFFFFFF, kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00, kBlack = 0;

// --- placeable header ------------------------------------------------------------------

struct HeaderCase {
    const char* name;
    // Changes one detail of a file that was valid until then, so a refusal can only come from that
    // detail.
    void (*damage)(QByteArray&);
    bool ok;
};

TEST(WmfHeader, PlaceableAndMetaHeaderChecks)
{
    // The placeable header takes bytes 0 to 21, with the box at 6 to 13 and the checksum at 20.
    // The 18-byte metafile header follows at 22. So truncate(21) cuts one byte from the first and
    // 22 + 17 one from the second, while b[10] turns the right edge from 300 into 301 under an
    // unchanged checksum.
    const HeaderCase cases[] = {
        {"good", [](QByteArray&) {}, true},
        {"wrong key", [](QByteArray& b) { b[0] = char(0xD8); }, false},
        {"wrong checksum", [](QByteArray& b) { b[20] = char(b[20] ^ 1); }, false},
        {"box changed, checksum kept", [](QByteArray& b) { b[10] = char(b[10] + 1); }, false},
        {"truncated placeable header", [](QByteArray& b) { b.truncate(21); }, false},
        {"truncated metafile header", [](QByteArray& b) { b.truncate(22 + 17); }, false},
        {"metafile type 3", [](QByteArray& b) { b[22] = 3; }, false},
        {"header size 8 words", [](QByteArray& b) { b[24] = 8; }, false},
        {"version 2.0", [](QByteArray& b) { b[27] = 2; }, false},
        {"empty", [](QByteArray& b) { b.clear(); }, false},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is written anew in each round, because the damage is done in place.
        QByteArray wmf = WmfWriter(-10, 20, 300, 220).finish();
        c.damage(wmf);
        const WmfParseResult r = parseWmf(span(wmf));
        EXPECT_EQ(r.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(r.header.left, -10);
            EXPECT_EQ(r.header.top, 20);
            EXPECT_EQ(r.header.right, 300);
            EXPECT_EQ(r.header.bottom, 220);
            // The writer is given no resolution here, so 1440 is the value it writes by itself.
            EXPECT_EQ(r.header.unitsPerInch, 1440);
        } else {
            EXPECT_TRUE(r.error.startsWith("Invalid metafile: ")) << r.error.toStdString();
            // The player refuses the same files.
            EXPECT_FALSE(play(wmf).ok);
        }
    }
}

// --- mapping and figures -----------------------------------------------------------------

TEST(WmfPlayer, WindowMapsOntoTarget)
{
    // Window 1000..1400 x 2000..2400 onto 100 x 100: a quarter pixel per unit.
    WmfWriter w(0, 0, 50, 50);
    // Creation order gives the null pen slot 0 and the brush slot 1, hence select(1).
    w.window(1000, 2000, 400, 400).nullPen().brush(0, rgb(255, 0, 0)).select(1);
    // The left edge lands at (1200 - 1000) * 100 / 400 = 50 and the bottom at (2200 - 2000) / 4 =
    // 50. The checks at x 52 and 47 stand close to either side of that edge.
    w.rect(1200, 2000, 1400, 2200);  // top-right quarter
    const Played p = play(w.finish());
    ASSERT_TRUE(p.ok) << p.error.toStdString();
    EXPECT_EQ(at(p, 75, 25), kRed);
    EXPECT_EQ(at(p, 25, 25), kWhite);
    EXPECT_EQ(at(p, 75, 75), kWhite);
    EXPECT_EQ(at(p, 52, 2), kRed);
    EXPECT_EQ(at(p, 47, 2), kWhite);
}

TEST(WmfPlayer, BoundingBoxIsTheInitialWindow)
{
    WmfWriter w(100, 100, 300, 300);
    // No window is set, so the box 100..300 spans 100 pixels at half a pixel per unit. The
    // rectangle then covers x 0 to 50 and y 50 to 100.
    w.nullPen().brush(0, rgb(0, 0, 255)).select(1).rect(100, 200, 200, 300);  // bottom-left quarter
    const Played p = play(w.finish());
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(at(p, 25, 75), kBlue);
    EXPECT_EQ(at(p, 75, 75), kWhite);
    EXPECT_EQ(at(p, 25, 25), kWhite);
}

TEST(WmfPlayer, EllipseFillsItsInsideOnly)
{
    WmfWriter w(0, 0, 100, 100);
    // Record parameters are stored in reverse: bottom, right, top, left. The ellipse has its
    // centre at 50, 50 and a radius of 40.
    w.nullPen().brush(0, rgb(0, 0, 255)).select(1).rec(ELLIPSE, {90, 90, 10, 10});
    const Played p = play(w.finish());
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(at(p, 50, 50), kBlue);
    EXPECT_EQ(at(p, 15, 15), kWhite);  // inside the box, outside the ellipse
    // This pixel is 38 from the centre and so inside the radius of 40, while 15, 15 is about 49
    // away.
    EXPECT_EQ(at(p, 50, 12), kBlue);
}

TEST(WmfPlayer, PolygonAndPolyPolygonFillModes)
{
    struct Case {
        const char* name;
        int mode;  // 1 alternate, 2 winding
        bool centreFilled;
    };
    for (const Case c : {Case{"alternate", 1, false}, Case{"winding", 2, true}}) {
        SCOPED_TRACE(c.name);
        // A five-pointed star: its centre is wound twice.
        WmfWriter star(0, 0, 100, 100);
        star.nullPen().brush(0, rgb(255, 0, 0)).select(1).rec(SETPOLYFILLMODE, {c.mode});
        // A count of 5, then the points as x, y pairs in reading order, unlike the reversed
        // parameters of the box records. The outline joins every second tip, so it goes round the
        // centre twice: an even count, which alternate mode leaves empty and winding mode fills.
        star.rec(POLYGON, {5, 50, 5, 76, 90, 8, 36, 92, 36, 24, 90});
        const Played s = play(star.finish());
        ASSERT_TRUE(s.ok);
        EXPECT_EQ(at(s, 50, 50), c.centreFilled ? kRed : kWhite);
        // The tip is narrow: ten units below the point at 50, 5 it is only about six pixels wide.
        EXPECT_EQ(at(s, 50, 15), kRed);  // the top point, wound once

        // Two squares of the same turning: the inner one is a hole in alternate mode.
        WmfWriter squares(0, 0, 100, 100);
        squares.nullPen().brush(0, rgb(0, 255, 0)).select(1).rec(SETPOLYFILLMODE, {c.mode});
        // Two polygons, then their point counts 4 and 4, then the points of both in one run. Both
        // squares turn the same way, so the inner area is wound 1 + 1 = 2 times. With opposite
        // turning it would be 0 and stay empty in winding mode too.
        squares.rec(POLYPOLYGON, {2, 4, 4, 10, 10, 90, 10, 90, 90, 10, 90, 30, 30, 70, 30, 70, 70, 30, 70});
        const Played q = play(squares.finish());
        ASSERT_TRUE(q.ok);
        EXPECT_EQ(at(q, 50, 50), c.centreFilled ? kGreen : kWhite);
        EXPECT_EQ(at(q, 20, 50), kGreen);
        EXPECT_EQ(at(q, 95, 50), kWhite);
    }
}

TEST(WmfPlayer, PensAndLines)
{
    WmfWriter w(0, 0, 100, 100);
    w.pen(0, 6, rgb(0, 255, 0)).select(0);
    // MOVETO only sets the current position, and LINETO draws from there. Both store y before x.
    w.rec(MOVETO, {20, 10}).rec(LINETO, {20, 90});  // horizontal at y 20
    w.pen(5, 0, 0).select(1).brush(1, 0).select(2);   // null pen, hollow brush
    w.rect(10, 40, 90, 90);                            // draws nothing
    w.pen(0, 0, rgb(0, 0, 255)).select(3);            // cosmetic one-pixel pen
    w.rect(10, 60, 90, 80);                            // outline only: hollow brush still in
    const Played p = play(w.finish());
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(at(p, 50, 20), kGreen);
    // The pen is centred on the line, so six units reach from about y 17 to 23: row 18 is inside
    // and row 25 outside.
    EXPECT_EQ(at(p, 50, 18), kGreen);  // six units wide
    EXPECT_EQ(at(p, 50, 25), kWhite);
    EXPECT_EQ(at(p, 50, 45), kWhite);
    EXPECT_EQ(at(p, 50, 60), kBlue);
    EXPECT_EQ(at(p, 50, 70), kWhite);
}

TEST(WmfPlayer, HatchedBrushPaintsLinesAndBackground)
{
    WmfWriter w(0, 0, 100, 100);
    w.nullPen().brush(2, rgb(255, 0, 0), 4).select(1);  // cross hatch
    // A colour takes two words, low word first. Blue is 0xFF0000 in record order, which gives 0
    // and then 0xFF.
    w.rec(SETBKCOLOR, {int(rgb(0, 0, 255) & 0xFFFF), int(rgb(0, 0, 255) >> 16)});
    w.rect(0, 0, 100, 100);
    const Played p = play(w.finish());
    ASSERT_TRUE(p.ok);
    int red = 0, blue = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            red += at(p, x, y) == kRed, blue += at(p, x, y) == kBlue;
    EXPECT_GT(red, 500);
    EXPECT_GT(blue, 2000);  // an opaque background fills the gaps
    // Each pixel must be exactly one of the two colours. This catches both white gaps and blended
    // edges, while the two limits above leave the hatch spacing open.
    EXPECT_EQ(red + blue, 100 * 100);
}

TEST(WmfPlayer, PieSweepsCounterClockwiseFromStartToEnd)
{
    // From the 3 o'clock point to the 12 o'clock point: the top-right quarter.
    WmfWriter w(0, 0, 100, 100);
    w.nullPen().brush(0, rgb(255, 0, 0)).select(1);
    // Stored in reverse: end point y 0, x 50, start point y 50, x 100, then bottom, right, top,
    // left. Both points lie outside the ellipse and serve only as directions from its centre.
    w.rec(PIE, {0, 50, 50, 100, 90, 90, 10, 10});
    const Played p = play(w.finish());
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(at(p, 65, 35), kRed);
    EXPECT_EQ(at(p, 35, 35), kWhite);
    EXPECT_EQ(at(p, 65, 65), kWhite);
    EXPECT_EQ(at(p, 35, 65), kWhite);
}

// --- device context and objects --------------------------------------------------------

TEST(WmfPlayer, SaveAndRestoreBringBackBrushWindowAndClip)
{
    WmfWriter w(0, 0, 100, 100);
    w.nullPen().brush(0, rgb(255, 0, 0)).select(1).brush(0, rgb(0, 0, 255));
    w.rec(SAVEDC, {});
    // The window of 200 units halves the scale, so the clip of 100 units ends at pixel 50.
    w.select(2).window(0, 0, 200, 200).rec(INTERSECTCLIPRECT, {100, 100, 0, 0});
    w.rect(0, 0, 200, 200);  // blue, clipped to the top-left quarter
    // 0xFFFF is -1 as a signed word, a relative count that means the most recent save.
    w.rec(RESTOREDC, {0xFFFF});
    // One rectangle tests all three parts: the saved brush makes it red, the saved window makes it
    // reach pixel 100, and the dropped clip lets it show below row 50.
    w.rect(0, 50, 100, 100);  // red again, in the old window, no clip: the bottom half
    const Played p = play(w.finish());
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(at(p, 25, 25), kBlue);
    EXPECT_EQ(at(p, 75, 25), kWhite);
    EXPECT_EQ(at(p, 25, 75), kRed);
    EXPECT_EQ(at(p, 75, 75), kRed);
}

TEST(WmfPlayer, DeletedSlotIsReusedByTheNextObject)
{
    WmfWriter w(0, 0, 100, 100, 3);
    w.nullPen();                                  // slot 0
    w.brush(0, rgb(255, 0, 0));                   // slot 1
    // Blue is the selected brush while slot 1 is emptied and filled again, so the green at the end
    // must come from the later select(1).
    w.brush(0, rgb(0, 0, 255)).select(2);         // slot 2, selected
    w.rec(DELETEOBJECT, {1});
    w.brush(0, rgb(0, 255, 0));                   // takes slot 1 again
    w.select(1).rect(0, 0, 100, 100);
    const Played p = play(w.finish());
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(at(p, 50, 50), kGreen);
}

TEST(WmfPlayer, ClipRectanglesIntersectAndExclude)
{
    WmfWriter w(0, 0, 100, 100);
    w.nullPen().brush(0, rgb(255, 0, 0)).select(1);
    w.rec(INTERSECTCLIPRECT, {100, 50, 0, 0});   // left half
    // Bottom 60, right 40, top 40, left 10. A strip ten pixels wide stays to the left of the hole,
    // and the check at 5, 50 falls in it.
    w.rec(EXCLUDECLIPRECT, {60, 40, 40, 10});     // a hole in it
    w.rect(0, 0, 100, 100);
    const Played p = play(w.finish());
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(at(p, 25, 80), kRed);
    EXPECT_EQ(at(p, 75, 50), kWhite);
    EXPECT_EQ(at(p, 25, 50), kWhite);
    EXPECT_EQ(at(p, 5, 50), kRed);
}

TEST(WmfPlayer, Rop2Modes)
{
    struct Case {
        const char* name;
        int rop2;
        QRgb expected;  // over red, drawing with a white brush
    };
    // The mode combines the brush with what is already there, bit by bit. White xor red is
    // 0xFFFFFF ^ 0xFF0000 = 0x00FFFF. Inverting red gives the same value without using the brush.
    const Case cases[] = {
        {"copy", 13, kWhite},
        {"xor", 7, 0x00FFFF},
        {"not", 6, 0x00FFFF},
        {"nop", 11, kRed},
        {"black", 1, kBlack},
        {"white", 16, kWhite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WmfWriter w(0, 0, 100, 100);
        w.nullPen().brush(0, rgb(255, 0, 0)).select(1).rect(0, 0, 100, 100);
        w.brush(0, rgb(255, 255, 255)).select(2).rec(SETROP2, {c.rop2}).rect(20, 20, 80, 80);
        const Played p = play(w.finish());
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(at(p, 50, 50), c.expected);
        // Outside the second square, where the red drawn before the mode was set must remain.
        EXPECT_EQ(at(p, 10, 10), kRed);
    }
}

// --- bitmaps and pixels ------------------------------------------------------------------

// A bottom-up 24-bit 2 x 2 DIB: top row red, green; bottom row blue, white.
std::vector<std::uint16_t> dib2x2()
{
    QByteArray d;
    // Writes a 32-bit value as two words, low word first, as the bitmap header needs.
    auto p32 = [&](std::uint32_t v) {
        WmfWriter::put16(d, v & 0xFFFF);
        WmfWriter::put16(d, v >> 16);
    };
    // A 40-byte header: size, width, height, one plane, 24 bits per pixel and six more fields left
    // at 0. The positive height is what makes the rows run from the bottom up.
    p32(40);
    p32(2);
    p32(2);
    WmfWriter::put16(d, 1);
    WmfWriter::put16(d, 24);
    for (int i = 0; i < 6; ++i)
        p32(0);
    // Pixels are stored blue, green, red. Two of them take 6 bytes, and each row is padded with
    // two zeros to a multiple of 4.
    const unsigned char rows[] = {255, 0, 0, 255, 255, 255, 0, 0,  // bottom: blue, white
                                  0, 0, 255, 0, 255, 0, 0, 0};     // top: red, green
    d.append(reinterpret_cast<const char*>(rows), sizeof rows);
    std::vector<std::uint16_t> words;
    // Records are made of 16-bit words. The bitmap has 40 + 16 = 56 bytes, an even number, so d[i
    // + 1] always exists. The cast to an unsigned byte keeps values such as 255 from being
    // sign-extended into the other half.
    for (qsizetype i = 0; i < d.size(); i += 2)
        words.push_back(std::uint16_t(std::uint8_t(d[i]) | (std::uint8_t(d[i + 1]) << 8)));
    return words;
}

TEST(WmfPlayer, DibBlitsStretchTheBitmap)
{
    const std::uint32_t srccopy = 0x00CC0020;
    // Both records hold the same fields, except that STRETCHDIB has one more word for the colour
    // usage after the raster operation. Leaving it out or adding it to the other would shift all
    // the fields behind it.
    for (const std::uint16_t function : {STRETCHDIB, DIBSTRETCHBLT}) {
        SCOPED_TRACE(function);
        std::vector<std::uint16_t> words = {std::uint16_t(srccopy & 0xFFFF), std::uint16_t(srccopy >> 16)};
        if (function == STRETCHDIB)
            words.push_back(0);  // DIB_RGB_COLORS
        // Source 2 x 2 from 0, 0; destination 20, 20, 60 x 60.
        for (int v : {2, 2, 0, 0, 60, 60, 20, 20})
            words.push_back(std::uint16_t(v));
        const auto dib = dib2x2();
        words.insert(words.end(), dib.begin(), dib.end());
        WmfWriter w(0, 0, 100, 100);
        w.raw(function, words);
        const Played p = play(w.finish());
        ASSERT_TRUE(p.ok) << p.error.toStdString();
        // Each bitmap pixel becomes a 30 x 30 block, with the borders at 20, 50 and 80. The checks
        // at 35 and 65 are the block centres, and red at the top shows that the bottom-up rows
        // were turned over.
        EXPECT_EQ(at(p, 35, 35), kRed);
        EXPECT_EQ(at(p, 65, 35), kGreen);
        EXPECT_EQ(at(p, 35, 65), kBlue);
        EXPECT_EQ(at(p, 65, 65), kWhite);
        EXPECT_EQ(at(p, 15, 15), kWhite);
        // One pixel inside the corner the colour must still be pure, so the enlargement may not
        // blend here.
        EXPECT_EQ(at(p, 21, 21), kRed);
    }
}

TEST(WmfPlayer, PatBltRasterOperations)
{
    struct Case {
        const char* name;
        std::uint32_t rop;
        QRgb expected;  // over red, with a blue brush selected
    };
    const Case cases[] = {
        {"PATCOPY", 0x00F00021, kBlue},
        {"BLACKNESS", 0x00000042, kBlack},
        {"WHITENESS", 0x00FF0062, kWhite},
        {"DSTINVERT", 0x00550009, 0x00FFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WmfWriter w(0, 0, 100, 100);
        w.nullPen().brush(0, rgb(255, 0, 0)).select(1).rect(0, 0, 100, 100);
        w.brush(0, rgb(0, 0, 255)).select(2);
        // The operation goes low word first, so PATCOPY is stored as 0x0021, 0x00F0. The square
        // covers 30 to 70, which leaves 75, 50 outside.
        w.rec(PATBLT, {int(c.rop & 0xFFFF), int(c.rop >> 16), 40, 40, 30, 30});  // h, w, y, x
        const Played p = play(w.finish());
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(at(p, 50, 50), c.expected);
        EXPECT_EQ(at(p, 75, 50), kRed);
    }
}

TEST(WmfPlayer, SetPixelSetsOnePixel)
{
    WmfWriter w(0, 0, 100, 100);
    // The colour's low word is 0x00FF and its high word 0, followed by y 40 and x 30.
    w.rec(SETPIXEL, {int(rgb(255, 0, 0) & 0xFFFF), 0, 40, 30});
    const Played p = play(w.finish());
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(at(p, 30, 40), kRed);
    EXPECT_EQ(at(p, 31, 40), kWhite);
    EXPECT_EQ(at(p, 30, 41), kWhite);
}

// --- text --------------------------------------------------------------------------------

// The bounding box of the pixels that are not white.
QRect inked(const QImage& image)
{
    // Starts as a null rectangle. Uniting it with a pixel gives that pixel, and if the image is
    // all white it stays empty, which callers can test.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != kWhite)
                box |= QRect(x, y, 1, 1);
    return box;
}

// Returns an unfinished metafile with the font selected, to which the caller adds its text. The
// box is 200 x 100, so playing at that size gives one pixel per unit.
WmfWriter textFixture(int align)
{
    WmfWriter w(0, 0, 200, 100);
    // Font: height -30 (character height), weight 700, face "Arial".
    std::vector<std::uint16_t> font = {std::uint16_t(-30), 0, 0, 0, 700, 0, 0, 0, 0};
    const char face[] = "Arial";
    // Packs two characters into a word, the first in the low byte. The size of 6 includes the
    // closing zero, and the inner test keeps an array of odd length from being read past its end.
    for (std::size_t i = 0; i < sizeof face; i += 2)
        font.push_back(std::uint16_t(face[i] | (i + 1 < sizeof face ? face[i + 1] << 8 : 0)));
    // The record has a fixed length: 9 words of numbers and flags, then a face name of 32 bytes,
    // or 16 words.
    while (font.size() < 9 + 16)
        font.push_back(0);
    w.raw(CREATEFONTINDIRECT, font).select(0);
    // Mode 1 is transparent. An opaque background would colour a box around the text, and inked()
    // would then measure that box and not the glyphs.
    w.rec(SETBKMODE, {1}).rec(SETTEXTALIGN, {align});
    return w;
}

TEST(WmfPlayer, TextOutHonoursAlignment)
{
    testing_support::ensureApplication();  // text needs the font database
    struct Case {
        const char* name;
        int align;
        bool rightOfAnchor;
        bool belowAnchor;
    };
    for (const Case c : {Case{"left top", 0, true, true}, Case{"right baseline", 2 | 24, false, false}}) {
        SCOPED_TRACE(c.name);
        WmfWriter w = textFixture(c.align);
        // The count, the characters padded to whole words, then y and x. Three characters take two
        // words, the second with an empty high byte.
        w.rec(TEXTOUT, {3, 'W' | ('W' << 8), 'W', 50, 100});  // "WWW" at 100, 50
        const Played p = play(w.finish(), QSize(200, 100));
        ASSERT_TRUE(p.ok);
        const QRect box = inked(p.image);
        ASSERT_FALSE(box.isEmpty());
        EXPECT_GT(box.width(), 30);
        if (c.rightOfAnchor) {
            // The few pixels of tolerance leave room for the space a font puts beside a glyph.
            EXPECT_GE(box.left(), 99);
            EXPECT_LT(box.left(), 106);
        } else {
            EXPECT_LE(box.right(), 101);
            EXPECT_GT(box.right(), 94);
        }
        if (c.belowAnchor) {
            EXPECT_GE(box.top(), 49);
            EXPECT_LT(box.bottom(), 50 + 36);
        } else {
            // The letter W has nothing below the baseline, so its lowest row must lie at the
            // anchor.
            EXPECT_LE(box.bottom(), 51);
            EXPECT_GT(box.top(), 50 - 36);
        }
    }
}

TEST(WmfPlayer, ExtTextOutFillsOpaqueRectangleAndClips)
{
    testing_support::ensureApplication();  // text needs the font database
    WmfWriter w = textFixture(0);
    w.rec(SETBKCOLOR, {0xFFFF, 0});  // yellow
    // ETO_OPAQUE | ETO_CLIPPED, rectangle 10,10 - 60,40; text starts left of the rectangle.
    w.rec(EXTTEXTOUT, {10, 0, 3, 6, 10, 10, 60, 40, 'W' | ('W' << 8), 'W'});
    const Played p = play(w.finish(), QSize(200, 100));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(at(p, 58, 38), 0xFFFF00u);
    // The fill colours the whole rectangle, so the box must match exactly: the right and bottom
    // edges 60 and 40 are exclusive, which leaves 50 x 30.
    EXPECT_EQ(inked(p.image), QRect(10, 10, 50, 30));  // nothing drawn outside the rectangle
    bool dark = false;
    for (int y = 10; y < 40; ++y)
        for (int x = 10; x < 60; ++x)
            dark = dark || qGray(p.image.pixel(x, y)) < 100;
    // Yellow has a grey value of 215, so a value below 100 can only come from the text. Without
    // this check, a fill that hid the glyphs would pass.
    EXPECT_TRUE(dark);
}

// --- damaged and unknown records ----------------------------------------------------------

TEST(WmfPlayer, DamagedRecordsEndPlaybackWithAnError)
{
    struct Case {
        const char* name;
        QByteArray tail;
    };
    auto words = [](std::initializer_list<unsigned> ws) {
        QByteArray b;
        for (unsigned v : ws)
            WmfWriter::put16(b, v);
        return b;
    };
    // A record starts with its size in words, as 32 bits, and then its function. This one claims
    // 50 words where only 5 are left.
    const QByteArray runsPast = words({50, 0, RECTANGLE, 1, 2});
    // The smallest possible size is 3, the record header itself. With 0 the reader would never
    // move forward.
    const QByteArray zeroSize = words({0, 0, RECTANGLE});
    const QByteArray halfHeader = words({7});
    for (const Case& c : {Case{"runs past the end", runsPast}, Case{"size 0", zeroSize}, Case{"half a header", halfHeader}}) {
        SCOPED_TRACE(c.name);
        WmfWriter w(0, 0, 100, 100);
        w.nullPen().brush(0, rgb(255, 0, 0)).select(1).rect(0, 0, 50, 50).bytes(c.tail);
        const Played p = play(w.finish(false));
        EXPECT_FALSE(p.ok);
        EXPECT_FALSE(p.error.isEmpty());
        EXPECT_EQ(at(p, 25, 25), kRed);  // what came before was played
    }
}

TEST(WmfPlayer, UnknownRecordsAreSkipped)
{
    WmfWriter w(0, 0, 100, 100);
    // The unknown record must be stepped over by its size and must not use up an object slot, or
    // select(1) would miss the brush.
    w.nullPen().rec(0x0999, {1, 2, 3, 4, 5}).brush(0, rgb(255, 0, 0)).select(1).rect(0, 0, 100, 100);
    w.rec(0x0626, {0x000F, 2, 0xFFFF});  // an escape
    // An empty rectangle is not an error and leaves the red as it was.
    w.rect(0, 0, 0, 0);
    const Played p = play(w.finish());
    EXPECT_TRUE(p.ok) << p.error.toStdString();
    EXPECT_EQ(at(p, 50, 50), kRed);
}

TEST(WmfPlayer, HostileCountsStayInsideTheirRecords)
{
    // Point and polygon counts larger than the record: nothing read past it, no crash.
    WmfWriter w(0, 0, 100, 100);
    // The record claims 30000 points but holds two.
    w.rec(POLYGON, {30000, 1, 2, 3, 4});
    w.rec(POLYPOLYGON, {0xFFFF, 0xFFFF, 3});
    w.rec(TEXTOUT, {5000, 'A'});
    w.rec(SELECTOBJECT, {60000}).rec(DELETEOBJECT, {60000}).rec(RESTOREDC, {-5});
    // The bitmap header breaks off after the width, which is 0x7FFFFFFF, the largest signed 32-bit
    // value.
    w.rec(STRETCHDIB, {0x20, 0xCC, 0, 2, 2, 0, 0, 10, 10, 0, 0, 40, 0, 0xFFFF, 0x7FFF});
    const Played p = play(w.finish());
    // The record sizes are right and only the contents are wrong, so playback goes on to the end,
    // unlike after a damaged size.
    EXPECT_TRUE(p.ok);
}

// --- hostile files ------------------------------------------------------------------------

// A clip region of several hundred rectangles on a 40 x 40 target showing a 1000 x 1000 box:
// a hole of one pixel every other pixel.
WmfWriter& fragmentedClip(WmfWriter& w)
{
    // 400 holes. At 40 pixels for 1000 units, 25 units are one pixel, so the holes fall on pixels
    // 0, 2, 4 and so on in both directions.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            w.rec(EXCLUDECLIPRECT, {y * 50 + 25, x * 50 + 25, y * 50, x * 50});
    return w;
}

TEST(WmfPlayer, HostileFilesEndAsAFailureWithinTheirBudget)
{
    testing_support::ensureApplication();  // text is charged only where it is drawn
    struct Case {
        const char* name;
        std::function<void(WmfWriter&)> make;
    };
    const Case cases[] = {
        {"a million records", [](WmfWriter& w) {
             w.pen(0, 0, 0).select(0);
             for (int i = 0; i < 1'000'000; ++i)
                 w.rec(i % 2 ? LINETO : MOVETO, {i % 2 ? 1000 : 0, i % 1000});
         }},
        {"a polygon of a million points", [](WmfWriter& w) {
             w.pen(0, 0, 0).select(0);
             // 16 polygons of 62500 points make the million, because one point count has to fit
             // into a 16-bit word.
             std::vector<std::uint16_t> words = {16};
             words.insert(words.end(), 16, 62500);
             for (int i = 0; i < 1'000'000; ++i)
                 words.insert(words.end(), {std::uint16_t(i % 1000), std::uint16_t(i % 2 ? 1000 : 0)});
             w.raw(POLYPOLYGON, words);
         }},
        {"a huge text run", [](WmfWriter& w) {
             // Height 20000, turned by 450 tenths of a degree, which is 45 degrees.
             std::vector<std::uint16_t> font = {std::uint16_t(-20000), 0, 450, 0, 700};
             font.resize(9 + 16, 0);
             w.raw(CREATEFONTINDIRECT, font).select(0);
             std::vector<std::uint16_t> text = {65000};
             text.insert(text.end(), 32500, 'W' | ('M' << 8));
             text.insert(text.end(), {500, 0});
             for (int i = 0; i < 4; ++i)
                 w.raw(TEXTOUT, text);
         }},
        {"deep save and restore", [](WmfWriter& w) {
             fragmentedClip(w);
             for (int i = 0; i < 1024; ++i)
                 w.rec(SAVEDC, {});
             // Each pair takes one saved state off and puts one back. The depth stays the same
             // while the broken-up clip has to be restored and saved again and again.
             for (int i = 0; i < 300'000; ++i)
                 w.rec(RESTOREDC, {-1}).rec(SAVEDC, {});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WmfWriter w(0, 0, 1000, 1000);
        c.make(w);
        // Last, a red square that playback never reaches (its brush takes the lowest slot, 0).
        w.rec(DELETEOBJECT, {0}).brush(0, rgb(255, 0, 0)).select(0).rect(0, 0, 1000, 1000);
        const QByteArray file = w.finish();
        // The million records come close to this limit: 5 words each make 10,000,000 bytes of the
        // 10,485,760 allowed.
        ASSERT_LE(file.size(), 10 << 20);
        const Played p = play(file, QSize(40, 40));
        EXPECT_FALSE(p.ok);
        EXPECT_TRUE(p.overBudget);
        EXPECT_FALSE(p.error.isEmpty());
        // The work is counted beyond the limit, so the total shows that the budget ended playback
        // and not some other error.
        EXPECT_GT(p.work, p.budget);
        EXPECT_NE(at(p, 20, 20), kRed);
    }
}

} // namespace
