// Bitmaps, icons, metafiles, the picture holder and the nearest-neighbour stretch.
#include "imaging/graphics.h"

#include "imaging/codecs/pixels.h"
#include "imaging_fixtures.h"
#include "platform/errors.h"
#include "support/fixtures.h"
#include "support/scripted_modal.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace imaging;
using namespace imaging_fixtures;
using testing_support::ScratchDir;
using testing_support::writeFile;

namespace {

// Runs graphics through loading, resizing, saving and drawing, and judges the results by pixels,
// sizes and exceptions. File bytes come from the fixtures or a scratch folder, go into a bitmap,
// icon, metafile or picture holder, and are drawn on a canvas of known colour, so that both the
// drawn area and its untouched surroundings can be read back. The application is set up before
// each test. Painters live in inner blocks, so painting has ended before the pixels are read.
class Graphics : public ::testing::Test {
protected:
    void SetUp() override { testing_support::ensureApplication(); }
};

// The default near-black is the background that later checks look for: a pixel still holding it
// was not painted over.
QImage canvas(int w, int h, QRgb colour = qRgb(9, 9, 9))
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QImage row(std::initializer_list<QRgb> pixels)
{
    QImage image(int(pixels.size()), 1, QImage::Format_RGB32);
    int x = 0;
    for (QRgb p : pixels)
        image.setPixel(x++, 0, p);
    return image;
}

} // namespace

TEST_F(Graphics, NewAndEnlargedBitmapsAreWhiteAndKeepTheirPixels)
{
    Bitmap bitmap(3, 2);
    EXPECT_EQ(bitmap.image().format(), QImage::Format_RGB32);
    EXPECT_TRUE(samePixels(bitmap.image(), canvas(3, 2, qRgb(255, 255, 255))));

    // The marked pixel is the bottom right corner of the 3 x 2 bitmap, so growing must add room to
    // the right and below without shifting or scaling what is there.
    bitmap.image().setPixel(2, 1, qRgb(1, 2, 3));
    bitmap.setWidth(5);
    bitmap.setHeight(4);
    ASSERT_EQ(bitmap.image().size(), QSize(5, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(bitmap.image().pixel(x, y), x == 2 && y == 1 ? qRgb(1, 2, 3) : qRgb(255, 255, 255))
                << x << "," << y;

    bitmap.setWidth(2);  // shrinking cuts off the right column, keeps the rest
    EXPECT_EQ(bitmap.width(), 2);
    // The marked pixel was in column 2 and is gone with it; (1, 1) is its white left neighbour.
    EXPECT_EQ(bitmap.image().pixel(1, 1), qRgb(255, 255, 255));
}

TEST_F(Graphics, BitmapSizedOneSideAtATimeFromEmpty)
{
    // A thumbnail bitmap is made by setting its width, then its height.
    Bitmap bitmap;
    bitmap.setWidth(40);
    // A QImage without height is null and reports width 0, so the 40 has to be remembered apart
    // from the pixels until a height arrives.
    EXPECT_EQ(bitmap.width(), 40);
    EXPECT_TRUE(bitmap.empty());
    bitmap.setHeight(30);
    EXPECT_EQ(bitmap.image().size(), QSize(40, 30));
    // The last pixel of the last row shows that the white fill reaches the far corner.
    EXPECT_EQ(bitmap.image().pixel(39, 29), qRgb(255, 255, 255));
}

TEST_F(Graphics, BitmapOfAnyImageIsInTheScreenFormat)
{
    // A new QImage holds undefined pixels, so both are set; full alpha keeps blending out of the
    // conversion and the colours exact.
    QImage argb(2, 1, QImage::Format_ARGB32);
    argb.setPixel(0, 0, qRgba(10, 20, 30, 255));
    argb.setPixel(1, 0, qRgba(200, 100, 50, 255));
    const Bitmap bitmap(argb);
    EXPECT_EQ(bitmap.image().format(), QImage::Format_RGB32);
    EXPECT_EQ(bitmap.image().pixel(1, 0), qRgb(200, 100, 50));
}

TEST_F(Graphics, StretchDrawDropsAndRepeatsPixelsExactly)
{
    const QRgb a = qRgb(255, 0, 0), b = qRgb(0, 255, 0), c = qRgb(0, 0, 255), d = qRgb(255, 255, 0);
    const QRgb bg = qRgb(9, 9, 9);
    // Target column i takes source column (2i+1) * source width / (2 * target width), rounded
    // down. For 3 -> 5 that is 3/10, 9/10, 15/10, 21/10 and 27/10, so columns 0, 0, 1, 2, 2.
    struct Case {
        QImage source;
        QRect target;
        std::vector<QRgb> expected;  // the target's row, left to right
    } cases[] = {
        {row({a, b, c, d}), QRect(3, 1, 2, 1), {b, d}},        // 4 -> 2 takes columns 1 and 3
        {row({a, b}), QRect(1, 1, 4, 1), {a, a, b, b}},        // 2 -> 4 repeats each twice
        {row({a, b, c}), QRect(0, 1, 5, 1), {a, a, b, c, c}},  // 3 -> 5: (2i+1)*3/10
    };
    for (const Case& test : cases) {
        // The targets lie in the middle row of three, so drawing that spills up or down shows in
        // rows 0 and 2.
        QImage image = canvas(8, 3, bg);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);  // must not smooth anyway
            stretchDraw(painter, test.target, test.source);
        }
        for (int x = 0; x < image.width(); ++x) {
            // Outside the target, i is negative or past the expected row: with left 1 and width 4,
            // x = 0 gives -1 and x = 5 gives 4, and both must show background.
            const int i = x - test.target.left();
            const QRgb want = i >= 0 && i < int(test.expected.size()) ? test.expected[std::size_t(i)] : bg;
            EXPECT_EQ(image.pixel(x, 1), want) << "x=" << x << " target " << test.target.width();
            EXPECT_EQ(image.pixel(x, 0), bg);
            EXPECT_EQ(image.pixel(x, 2), bg);
        }
    }
}

TEST_F(Graphics, BitmapDrawIsTheNearestStretchAtTheTarget)
{
    const Bitmap bitmap(pattern(7, 5));
    QImage image = canvas(40, 30);
    // Going from 7 x 5 to 23 x 11 is uneven both ways, so any difference in rounding from the
    // codec's stretch shows up.
    const QRect target(4, 3, 23, 11);
    {
        QPainter painter(&image);
        bitmap.draw(painter, target);
    }
    EXPECT_TRUE(samePixels(image.copy(target), codecs::stretchNearest(bitmap.image(), target.size())));
    // The target covers x 4..26 and y 3..13, so these two points lie just outside its left and
    // right edges.
    EXPECT_EQ(image.pixel(3, 3), qRgb(9, 9, 9));
    EXPECT_EQ(image.pixel(27, 13), qRgb(9, 9, 9));
}

TEST_F(Graphics, BitmapFileRoundTripAndFailures)
{
    ScratchDir dir;
    const QImage picture = pattern(9, 4);
    Bitmap(picture).saveToFile(dir.file("a.bmp"));

    Bitmap loaded;
    loaded.loadFromFile(dir.file("a.bmp"));
    EXPECT_TRUE(samePixels(loaded.image(), picture));

    try {
        // The same bitmap, still holding the picture, takes both failing loads, so that its pixels
        // can be compared afterwards. FAIL() leaves the test when nothing is thrown.
        loaded.loadFromFile(dir.file("missing.bmp"));
        FAIL() << "no exception";
    } catch (const platform::EInOutError& e) {
        EXPECT_EQ(e.errorCode(), 2);
        EXPECT_EQ(e.message(), QStringLiteral("File not found"));
    }

    // The text starts with the BMP signature, so a check of the first two bytes alone would let it
    // through.
    writeFile(dir.file("bad.bmp"), "BM this is not a bitmap at all");
    try {
        loaded.loadFromFile(dir.file("bad.bmp"));
        FAIL() << "no exception";
    } catch (const platform::EInvalidGraphic& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Bitmap image is not valid"));
    }
    EXPECT_TRUE(samePixels(loaded.image(), picture)) << "a failed load keeps the old pixels";

    EXPECT_THROW(Bitmap(picture).saveToFile(dir.file("no/such/folder/a.bmp")), platform::EInOutError);
}

TEST_F(Graphics, IconDrawsAtItsOwnSizeWithItsTransparency)
{
    ScratchDir dir;
    writeFile(dir.file("a.ico"), icoFile(iconPicture(16)));
    Icon icon;
    icon.loadFromFile(dir.file("a.ico"));
    ASSERT_EQ(icon.width(), 16);
    ASSERT_EQ(icon.height(), 16);

    QImage image = canvas(50, 50);
    {
        QPainter painter(&image);
        // The target is larger than the 16 x 16 icon; only its top left corner should matter.
        icon.draw(painter, QRect(10, 20, 40, 30));
    }
    EXPECT_EQ(image.pixel(10, 20), qRgb(9, 9, 9)) << "the transparent pixel shows what lies beneath";
    EXPECT_EQ(image.pixel(10 + 5, 20 + 7), iconPicture(16).pixel(5, 7));
    EXPECT_EQ(image.pixel(10 + 15, 20 + 15), iconPicture(16).pixel(15, 15));
    // Column 26 and, below, row 36 are the first ones past the icon but still inside the target,
    // so a stretched icon would cover them.
    EXPECT_EQ(image.pixel(10 + 16, 20 + 3), qRgb(9, 9, 9)) << "not stretched to the target";
    EXPECT_EQ(image.pixel(10 + 3, 20 + 16), qRgb(9, 9, 9));

    Icon bad;
    EXPECT_THROW(bad.loadFromData("not an icon"), platform::EInvalidGraphic);
}

TEST_F(Graphics, MetafileSizeAt96PixelsPerInchRounded)
{
    // The expected size is the extent * 96 / inch: 720 * 96 / 1440 = 48. At 96 units per inch the
    // extent is the size.
    struct Case {
        int right, bottom, inch;
        int width, height;
    } cases[] = {
        {1440, 720, 1440, 96, 48},
        {100, 70, 1440, 7, 5},   // 6.67 rounds up, 4.67 rounds up
        {110, 75, 1440, 7, 5},   // 7.33 and exactly 5
        {15, 45, 96, 15, 45},
    };
    for (const Case& c : cases) {
        Metafile metafile;
        metafile.loadFromData(wmfFile(c.right, c.bottom, c.inch));
        EXPECT_EQ(metafile.width(), c.width) << c.right << "/" << c.inch;
        EXPECT_EQ(metafile.height(), c.height) << c.bottom << "/" << c.inch;
    }
}

TEST_F(Graphics, MetafilePlaysStretchedIntoTheTarget)
{
    Metafile metafile;
    metafile.loadFromData(wmfFile(200, 100, 96, qRgb(255, 0, 0)));
    QImage image = canvas(120, 60, qRgb(255, 255, 255));
    {
        QPainter painter(&image);
        metafile.draw(painter, QRect(10, 10, 100, 40));
    }
    // The rectangle covers the right half of the box: x 60..110 of the target.
    EXPECT_EQ(image.pixel(85, 30), qRgb(255, 0, 0));
    // x 30 is in the target but in the empty left half of the box. The next two points lie past
    // the target's right edge (110) and bottom edge (50).
    EXPECT_EQ(image.pixel(30, 30), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(115, 30), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(85, 55), qRgb(255, 255, 255));
}

TEST_F(Graphics, PictureChoosesByExtensionAndKeepsItsGraphicOnFailure)
{
    ScratchDir dir;
    // The mixed-case names here and below require the extension to be matched without regard to
    // case.
    writeFile(dir.file("A.BMP"), testing_support::bmp24(pattern(5, 3)));
    writeFile(dir.file("b.Ico"), icoFile(iconPicture(16)));
    writeFile(dir.file("c.wmf"), wmfFile(960, 480, 96 * 10));
    writeFile(dir.file("bad.wmf"), wmfFile(960, 480, 960, qRgb(1, 1, 1), false));
    // The PNG is well formed, so its refusal rests on the extension and not on the content.
    writeFile(dir.file("d.png"), encoded(codecs::Format::Png, pattern(5, 3)));

    Picture picture;
    picture.loadFromFile(dir.file("A.BMP"));
    ASSERT_NE(picture.bitmap(), nullptr);
    EXPECT_TRUE(samePixels(picture.bitmap()->image(), pattern(5, 3)));

    picture.loadFromFile(dir.file("b.Ico"));
    EXPECT_NE(dynamic_cast<Icon*>(picture.graphic()), nullptr);

    picture.loadFromFile(dir.file("c.wmf"));
    ASSERT_NE(dynamic_cast<Metafile*>(picture.graphic()), nullptr);
    // 960 units at 960 per inch make one inch, so 96 pixels; 480 make 48.
    EXPECT_EQ(picture.width(), 96);
    EXPECT_EQ(picture.height(), 48);

    // The three failures differ in kind: a wrong checksum, a file that does not exist and an
    // extension that is not accepted. All come while the metafile is held.
    EXPECT_THROW(picture.loadFromFile(dir.file("bad.wmf")), platform::EInvalidGraphic);
    EXPECT_THROW(picture.loadFromFile(dir.file("missing.ico")), platform::EInOutError);
    try {
        picture.loadFromFile(dir.file("d.png"));
        FAIL() << "no exception";
    } catch (const platform::EInvalidGraphic& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Unknown picture file extension (.png)"));
    }
    EXPECT_NE(dynamic_cast<Metafile*>(picture.graphic()), nullptr) << "failed loads left the metafile in place";
}
