// Print (one image) and Print Set Up, into a PDF read back.
#include "view_print/print_fixture.h"

#include "imaging/imaging_fixtures.h"
#include "platform/printer.h"
#include "platform/status_bar.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace print_testing;
using namespace testing_support;

// One picture printed on one page size. The ink rectangle is where colour lands on the page, while
// printed is the pixel size of the image stored in the PDF, so a case can tell a picture that is
// cut before sending from one that is merely clipped on paper.
struct ImageCase {
    const char* name;
    ImageKind kind;
    const char* file;
    QSize picture;
    QSize page;
    QRect ink;        // on paper
    QSize printed;    // the image that reaches the printer
};

// Test names and failures show the case's name.
void PrintTo(const ImageCase& c, std::ostream* os)
{
    *os << c.name;
}

class ImagePrinting : public testing::TestWithParam<ImageCase> {};

TEST_P(ImagePrinting, ThePictureAtThreeDevicePixelsAPixelFromTheCorner)
{
    const ImageCase& c = GetParam();
    PrintFixture p;
    const QString name = QLatin1String(c.file);
    // An icon needs an icon file, the other case a 24-bit bitmap. qRgb gives full alpha, so the
    // whole icon is opaque and its ink must fill the full rectangle.
    if (c.kind == ImageKind::Icon) {
        QImage icon(c.picture, QImage::Format_ARGB32);
        icon.fill(qRgb(0, 0, 255));
        p.file(name, imaging_fixtures::icoFile(icon));
    } else {
        p.file(name, bmp24(solid(c.picture.width(), c.picture.height(), Qt::red)));
    }
    // The files are written first so that the catalogue can list them, and the selection comes
    // last because it picks items out of the list view that build fills.
    p.build(c.kind);
    p.select({0});
    p.print(&TForm1::Print2Click, c.page);

    EXPECT_TRUE(p.f.modal().boxes().empty());
    EXPECT_EQ(p.form().StatusBar1->panelText(0), QStringLiteral("Finished Printing"));
    EXPECT_TRUE(p.form().isEnabled());
    ASSERT_EQ(pdfPageCount(p.pdf), 1);
    EXPECT_TRUE(coversExactly(inkBounds(pdfPage(p.pdf, 1)), c.ink));
    const std::vector<PdfImage> images = pdfImages(p.pdf);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].size, c.printed);
}

// 200 x 100 tripled is 600 x 300, which fits a page 1000 wide. On a page 500 wide the last 100
// columns are lost, leaving 500 x 300 with the height untouched.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImagePrinting,
    testing::Values(
        ImageCase{"ThreeTimesItsSize", ImageKind::Bmp, "a.bmp", {200, 100}, {1000, 1000}, {0, 0, 600, 300}, {600, 300}},
        // Wider than a third of the page: cut at the edge, not scaled down; only what shows is sent.
        ImageCase{"CutAtThePageEdge", ImageKind::Bmp, "a.bmp", {200, 100}, {500, 1000}, {0, 0, 500, 300}, {500, 300}},
        // An icon keeps its natural size.
        ImageCase{"IconAtNaturalSize", ImageKind::Icon, "a.ico", {32, 32}, {1000, 1000}, {0, 0, 32, 32}, {32, 32}}),
    [](const testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.name); });

TEST(ImagePrinting, OnlyTheFirstSelectedItemInListOrderAndNothingWithoutASelection)
{
    PrintFixture p;
    for (int i = 0; i < 3; ++i)
        p.file(QStringLiteral("f%1.bmp").arg(i), bmp24(solid(10, 10, colourOf(i))));
    p.build(ImageKind::Bmp);
    // A marker text: it survives only if the command leaves the status bar alone.
    p.form().StatusBar1->setPanelText(0, QStringLiteral("  hint"));

    // Called through run, not print, so no dialog answer is queued for a dialog that must not
    // open.
    p.run(&TForm1::Print2Click);
    EXPECT_TRUE(p.f.modal().printDialogs().empty()) << "no dialog without a selection";
    EXPECT_EQ(p.form().StatusBar1->panelText(0), QStringLiteral("  hint"));
    EXPECT_FALSE(QFile::exists(p.pdf));

    // Selected in reverse, yet item 1 must win because it stands before item 2 in the list. Its 10
    // x 10 picture prints as 30 x 30, so (15, 15) is its middle.
    p.select({2, 1});
    p.print(&TForm1::Print2Click, QSize(1000, 1000));
    EXPECT_TRUE(nearColour(pdfPage(p.pdf, 1).pixel(15, 15), colourOf(1)));
    EXPECT_TRUE(coversExactly(inkBounds(pdfPage(p.pdf, 1)), QRect(0, 0, 30, 30)));
}

TEST(ImagePrinting, TheSetUpChoiceServesEveryLaterJobAndACancelChangesNothing)
{
    PrintFixture p;
    p.file(QStringLiteral("a.bmp"), bmp24(solid(10, 10, Qt::red)));
    p.build(ImageKind::Bmp);
    p.select({0});
    const QString chosen = p.f.start().file(QStringLiteral("chosen.pdf"));
    const QString other = p.f.start().file(QStringLiteral("other.pdf"));

    p.f.modal().printer(true, [&](QPrinter& printer) { usePdfPrinter(printer, chosen, QSize(600, 600)); });
    p.run(&TForm1::PrintsetUp1Click);
    // Confirmed without touching the settings, so the job can reach chosen.pdf only through what
    // the set up dialog left behind.
    p.f.modal().printer(true);
    p.run(&TForm1::Print2Click);
    ASSERT_TRUE(QFile::exists(chosen));
    EXPECT_EQ(pdfPage(chosen, 1).size(), QSize(600, 600));
    // Removed so that finding it again below proves the second job wrote it.
    QFile::remove(chosen);

    // A cancelled set up with another file and page size; neither may reach the next job, which is
    // a sheet this time to show that both commands share the settings.
    p.f.modal().printer(false, [&](QPrinter& printer) { usePdfPrinter(printer, other, QSize(900, 900)); });
    p.run(&TForm1::PrintsetUp1Click);
    p.f.modal().printer(true);
    p.run(&TForm1::PrintButtonClick);
    EXPECT_TRUE(QFile::exists(chosen));
    EXPECT_FALSE(QFile::exists(other));
    EXPECT_EQ(p.f.modal().printDialogs(), (std::vector<QString>{QStringLiteral("setup"), QStringLiteral("print"),
                                                                QStringLiteral("setup"), QStringLiteral("print")}));
    EXPECT_TRUE(p.f.modal().allUsed());
}

TEST(ImagePrinting, ALoadThatRaisesEndsInTheErrorReportWithNoJob)
{
    PrintFixture p;
    p.file(QStringLiteral("bad.ico"), "not an icon");
    p.f.modal().answer(platform::mrOk);  // the catalogue's own box for it
    p.build(ImageKind::Icon);
    p.select({0});
    // Forgets the box shown while building, so the single box counted below belongs to the print
    // command.
    p.f.modal().clearRecord();
    p.f.modal().answer(platform::mrOk);
    p.print(&TForm1::Print2Click, QSize(1000, 1000));

    ASSERT_EQ(p.f.modal().boxes().size(), 1u);
    EXPECT_EQ(p.f.modal().boxes()[0].title, QStringLiteral("Pictavo"));
    EXPECT_EQ(p.f.modal().boxes()[0].text, QStringLiteral("Icon image is not valid."));
    // The closing status text and the enabled window show that the command tidies up even when the
    // load raises.
    EXPECT_EQ(p.form().StatusBar1->panelText(0), QStringLiteral("Finished Printing"));
    EXPECT_TRUE(p.form().isEnabled());
    EXPECT_FALSE(QFile::exists(p.pdf));
}

TEST(ImagePrinting, EveryPrintCommandRefusesWhileAJobHoldsThePrinter)
{
    PrintFixture p;
    p.file(QStringLiteral("a.bmp"), bmp24(solid(10, 10, Qt::red)));
    p.build(ImageKind::Bmp);
    p.select({0});
    platform::Printer& printer = platform::printer();
    // Sets the shared printer directly, without a dialog, so the held job has a file of its own
    // apart from out.pdf.
    usePdfPrinter(printer.settings(), p.f.start().file(QStringLiteral("held.pdf")), QSize(600, 600));
    p.form().StatusBar1->setPanelText(0, QStringLiteral("  hint"));

    // A job of another window, waiting on a box of its own: its settings must not change under it.
    printer.BeginDoc();
    // Each command gets one answer for its refusal box. No print dialog answer is queued, since
    // the refusal has to come before any dialog could alter the settings.
    for (void (TForm1::*command)() : {&TForm1::PrintButtonClick, &TForm1::Print2Click, &TForm1::PrintsetUp1Click}) {
        p.f.modal().answer(platform::mrOk);
        p.run(command);
    }
    EXPECT_TRUE(p.f.modal().printDialogs().empty());
    EXPECT_EQ(p.f.modal().texts(),
              std::vector<QString>(3, QStringLiteral("The printer is busy with another job. Try again when it has finished.")));
    EXPECT_EQ(p.f.modal().boxes()[0].type, platform::MsgDlgType::mtInformation);
    EXPECT_EQ(p.form().StatusBar1->panelText(0), QStringLiteral("  hint"));
    EXPECT_TRUE(p.form().isEnabled());
    // The refusals must leave the held job running; ending it then still produces its file.
    EXPECT_TRUE(printer.Printing());
    printer.EndDoc();
    EXPECT_TRUE(QFile::exists(p.f.start().file(QStringLiteral("held.pdf"))));

    // Free again: the next command prints.
    p.print(&TForm1::Print2Click, QSize(1000, 1000));
    EXPECT_EQ(pdfPageCount(p.pdf), 1);
}
