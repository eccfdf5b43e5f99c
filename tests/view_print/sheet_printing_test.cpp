// Print Thumb into a PDF, read back: cells, captions, page breaks and the bitmap of each kind.
#include "view_print/print_fixture.h"

#include "imaging/imaging_fixtures.h"
#include "platform/status_bar.h"

#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace print_testing;
using namespace testing_support;
using imaging_fixtures::icoFile;
using imaging_fixtures::wmfFile;

namespace {

// The ink of a cell at (left, top) of 120 x 120 at the default thumbnail size, with a margin
// around it that stops short of its caption.
QRect cellInk(const QImage& page, QPoint cell, QSize size = {120, 120})
{
    return inkBounds(page, QRect(cell - QPoint(5, 5), size + QSize(10, 8)));
}

} // namespace

TEST(SheetPrinting, EveryItemInItsCellWithItsCaptionUnderIt)
{
    PrintFixture p;
    const QString longName = QStringLiteral("p5_name_past_its_cell.bmp");
    QStringList names;
    for (int i = 0; i < 6; ++i) {
        names << (i == 5 ? longName : QStringLiteral("p%1.bmp").arg(i));
        p.file(names.back(), bmp24(solid(400, 300, colourOf(i))));
    }
    p.build(ImageKind::Bmp);
    p.select({1});  // the selection plays no part
    p.form().StatusBar1->setPanelText(0, QStringLiteral("  hint"));
    p.print(&TForm1::PrintButtonClick, QSize(800, 1000));

    EXPECT_TRUE(p.f.modal().boxes().empty());
    EXPECT_EQ(p.f.modal().printDialogs(), std::vector<QString>{QStringLiteral("print")});
    EXPECT_EQ(p.form().StatusBar1->panelText(0), QStringLiteral("Finished Printing Images"));
    EXPECT_TRUE(p.form().isEnabled());
    EXPECT_EQ(platform::app().screenCursor(), platform::crDefault);

    // 120-pixel cells at a pitch of 220: four to a row on a page 800 wide.
    ASSERT_EQ(pdfPageCount(p.pdf), 1);
    const QImage page = pdfPage(p.pdf, 1);
    const std::vector<PdfWord> words = pdfWords(p.pdf);
    ASSERT_EQ(words.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        const QPoint cell((i % 4) * 220, (i / 4) * 220);
        EXPECT_TRUE(coversExactly(cellInk(page, cell), QRect(cell, QSize(120, 120)))) << i;
        EXPECT_TRUE(nearColour(page.pixel(cell + QPoint(60, 60)), colourOf(i))) << i;
        EXPECT_EQ(words[i].text.toStdString(), names[i].toStdString());
        EXPECT_NEAR(words[i].box.left(), cell.x(), 3) << i;
        EXPECT_NEAR(words[i].box.top(), cell.y() + 130, 5) << i;
    }
    // The long name in full, running under the next cell's place.
    EXPECT_GT(words[5].box.right(), 220 + 220);
    // What reached the printer: pictures reduced to the cell's device pixels.
    const std::vector<PdfImage> images = pdfImages(p.pdf);
    ASSERT_EQ(images.size(), 6u);
    for (const PdfImage& image : images)
        EXPECT_EQ(image.size, QSize(120, 120));
}

struct PageCase {
    const char* name;
    QSize page;
    int items;
    int pages;
    int lastPage;     // where the last item goes
    QPoint lastCell;
    int cellWidth;    // its width on paper, cut by a narrow page
};

// Test names and failures show the case's name.
void PrintTo(const PageCase& c, std::ostream* os)
{
    *os << c.name;
}

class SheetPages : public testing::TestWithParam<PageCase> {};

TEST_P(SheetPages, RowsAndPagesBreakAsTheSpaceAllows)
{
    const PageCase& c = GetParam();
    PrintFixture p;
    for (int i = 0; i < c.items; ++i)
        p.file(QStringLiteral("f%1.bmp").arg(i, 2, 10, QLatin1Char('0')), bmp24(solid(8, 8, colourOf(i))));
    p.build(ImageKind::Bmp);
    p.print(&TForm1::PrintButtonClick, c.page);

    ASSERT_EQ(pdfPageCount(p.pdf), c.pages);
    if (c.items == 0) {
        EXPECT_TRUE(inkBounds(pdfPage(p.pdf, 1)).isEmpty()) << "one blank page";
        return;
    }
    const QImage last = pdfPage(p.pdf, c.lastPage);
    EXPECT_TRUE(coversExactly(cellInk(last, c.lastCell), QRect(c.lastCell, QSize(c.cellWidth, 120))));
    EXPECT_TRUE(nearColour(last.pixel(c.lastCell + QPoint(10, 10)), colourOf(c.items - 1)));
    const std::vector<PdfWord> words = pdfWords(p.pdf);
    ASSERT_EQ(int(words.size()), c.items);
    EXPECT_EQ(words.back().page, c.lastPage);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SheetPages,
    testing::Values(
        // 4 cells a row, 4 rows a page on 800 x 1000.
        PageCase{"ExactlyOnePage", {800, 1000}, 16, 1, 1, {660, 660}, 120},
        PageCase{"OneMoreStartsAPage", {800, 1000}, 17, 2, 2, {0, 0}, 120},
        // Narrower than a cell: one cell a row, cut at the page's edge.
        PageCase{"NarrowPage", {100, 1000}, 3, 1, 1, {0, 440}, 100},
        // Shorter than a cell and the bottom reserve: one cell a page.
        PageCase{"ShortPage", {800, 300}, 3, 3, 3, {0, 0}, 120},
        PageCase{"EmptyCatalogue", {800, 1000}, 0, 1, 1, {0, 0}, 0}),
    [](const testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

struct KindCase {
    const char* name;
    ImageKind kind;
    int thumb;
    QSize bitmap;   // the image that reaches the printer
    // Points of the cell and their colours on paper.
    std::vector<std::pair<QPoint, QRgb>> probes;
};

// Test names and failures show the case's name.
void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << c.name;
}

class SheetKinds : public testing::TestWithParam<KindCase> {};

TEST_P(SheetKinds, EachKindMakesItsOwnBitmapForTheCell)
{
    const KindCase& c = GetParam();
    // An icon of 32 x 32 in blue with a red square in its bottom-right corner.
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(qRgb(0, 0, 255));
    for (int y = 28; y < 32; ++y)
        for (int x = 28; x < 32; ++x)
            icon.setPixel(x, y, qRgb(255, 0, 0));
    PrintFixture p;
    p.file(QStringLiteral("a.ico"), icoFile(icon));
    // A metafile whose right half is red.
    p.file(QStringLiteral("a.wmf"), wmfFile(1000, 500, 1000));
    p.build(c.kind);
    p.form().catalogue().ThumbWidth = c.thumb;
    p.form().catalogue().ThumbHeight = c.thumb;
    p.print(&TForm1::PrintButtonClick, QSize(1000, 1000));

    ASSERT_EQ(pdfPageCount(p.pdf), 1);
    const std::vector<PdfImage> images = pdfImages(p.pdf);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].size, c.bitmap);
    const QImage page = pdfPage(p.pdf, 1);
    for (const auto& [at, colour] : c.probes)
        EXPECT_TRUE(nearColour(page.pixel(at), colour)) << at.x() << "," << at.y();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SheetKinds,
    testing::Values(
        // 47 - 15 = 32: the whole icon, its red corner at the cell's corner.
        KindCase{"IconAt47", ImageKind::Icon, 47, {141, 141},
                 {{{5, 5}, qRgb(0, 0, 255)}, {{138, 138}, qRgb(255, 0, 0)}}},
        // 40 - 15 = 25: the icon's right and bottom seven pixels, the red ones, are cut off.
        KindCase{"IconAt40", ImageKind::Icon, 40, {120, 120},
                 {{{5, 5}, qRgb(0, 0, 255)}, {{118, 118}, qRgb(0, 0, 255)}}},
        // Played at the full cell size.
        KindCase{"WmfAtCellSize", ImageKind::Wmf, 40, {120, 120},
                 {{{30, 60}, qRgb(255, 255, 255)}, {{90, 60}, qRgb(255, 0, 0)}}}),
    [](const testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

struct BadItemCase {
    const char* name;
    ImageKind kind;
    const char* extension;
    std::vector<QString> boxes;
};

// Test names and failures show the case's name.
void PrintTo(const BadItemCase& c, std::ostream* os)
{
    *os << c.name;
}

class SheetBadItem : public testing::TestWithParam<BadItemCase> {};

TEST_P(SheetBadItem, GetsTheErrorPictureInItsCellAndTheJobGoesOn)
{
    const BadItemCase& c = GetParam();
    PrintFixture p;
    const QString ext = QLatin1String(c.extension);
    const bool wmf = c.kind == ImageKind::Wmf;
    for (int i : {0, 2})
        p.file(QStringLiteral("f%1.%2").arg(i).arg(ext),
               wmf ? wmfFile(100, 100, 100, colourOf(i)) : bmp24(solid(50, 50, colourOf(i))));
    const QString bad = QStringLiteral("f1.") + ext;
    if (wmf)
        p.file(bad, wmfFile(100, 100, 100, colourOf(1), false));  // a bad header checksum
    else
        QFile::link(p.f.start().file(QStringLiteral("nowhere")), p.f.start().file(bad));  // gone
    p.f.modal().tolerateBoxes();  // the catalogue's own boxes for the bad item
    p.build(c.kind);
    p.f.modal().clearRecord();
    p.print(&TForm1::PrintButtonClick, QSize(1000, 1000));

    EXPECT_EQ(p.f.modal().texts(), c.boxes);
    const QImage page = pdfPage(p.pdf, 1);
    // "Error" at the top-left of the cell, white elsewhere; the neighbours whole.
    const QRect mark = cellInk(page, {220, 0});
    EXPECT_FALSE(mark.isEmpty());
    EXPECT_TRUE(QRect(220, 0, 60, 30).contains(mark)) << mark.x() << "," << mark.y() << " " << mark.width() << "x"
                                                      << mark.height();
    EXPECT_FALSE(cellInk(page, {0, 0}).isEmpty());
    EXPECT_FALSE(cellInk(page, {440, 0}).isEmpty());
    EXPECT_EQ(pdfWords(p.pdf).size(), 3u);
    EXPECT_EQ(p.form().StatusBar1->panelText(0), QStringLiteral("Finished Printing Images"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SheetBadItem,
    testing::Values(
        BadItemCase{"DamagedMetafile", ImageKind::Wmf, "wmf", {QStringLiteral("Error Creating Thumb Nail For f1.wmf")}},
        // The component reports nothing for a file that has gone; its save has nothing to
        // write, says so, and reading the bitmap back fails.
        BadItemCase{"VanishedBitmap", ImageKind::Bmp, "bmp",
                    {QStringLiteral("There is no image to save"), QStringLiteral("Writing bmp file failed"),
                     QStringLiteral("Error Creating Thumb Nail For f1.bmp")}}),
    [](const testing::TestParamInfo<BadItemCase>& info) { return std::string(info.param.name); });

TEST(SheetPrinting, APrinterFailingMidJobEndsItWithAnErrorAndLeavesNoFile)
{
    PrintFixture p;
    for (int i = 0; i < 40; ++i) {
        QImage noise(200, 200, QImage::Format_RGB32);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x)
                noise.setPixel(x, y, QRandomGenerator::global()->generate() | 0xff000000u);
        p.file(QStringLiteral("n%1.bmp").arg(i, 2, 10, QLatin1Char('0')), bmp24(noise));
    }
    p.file(QStringLiteral("out.pdf"), "the old sheet");
    p.build(ImageKind::Bmp);

    p.f.modal().answer(platform::mrOk);
    {
        const FileSizeLimit full(64 * 1024);
        p.print(&TForm1::PrintButtonClick, QSize(800, 1000));
    }

    ASSERT_EQ(p.f.modal().boxes().size(), 1u);
    const RecordedBox& box = p.f.modal().boxes()[0];
    EXPECT_EQ(box.title, QStringLiteral("Pictavo"));
    EXPECT_TRUE(box.text.startsWith(QStringLiteral("Unable to print to ") + p.pdf)) << box.text.toStdString();
    EXPECT_EQ(readFile(p.pdf), QByteArray("the old sheet"));
    EXPECT_EQ(p.form().StatusBar1->panelText(0), QStringLiteral("Finished Printing Images"));
    EXPECT_TRUE(p.form().isEnabled());
    EXPECT_EQ(platform::app().screenCursor(), platform::crDefault);
}

TEST(SheetPrinting, ACancelledDialogPrintsNothingAndChangesNothing)
{
    PrintFixture p;
    p.file(QStringLiteral("a.bmp"), bmp24(solid(4, 4, Qt::red)));
    p.build(ImageKind::Bmp);
    p.form().StatusBar1->setPanelText(0, QStringLiteral("  hint"));
    p.f.modal().printer(false);
    p.run(&TForm1::PrintButtonClick);
    EXPECT_FALSE(QFile::exists(p.pdf));
    EXPECT_EQ(p.form().StatusBar1->panelText(0), QStringLiteral("  hint"));
}
