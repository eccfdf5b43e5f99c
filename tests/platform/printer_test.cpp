// The program's printer on the PDF printer: device pixels at 300 per inch from the printable
// area's corner, and jobs that fail or are aborted leave nothing under the chosen name.
#include "platform/printer.h"
#include "support/fixtures.h"
#include "support/pdf_pages.h"
#include "support/scripted_modal.h"

#include <QDir>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace testing_support;
using platform::EPrinter;
using platform::Printer;

namespace {

// What the folder holds besides the files named.
QStringList othersIn(const QString& dir, const QStringList& named)
{
    QStringList others = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    for (const QString& n : named)
        others.removeAll(n);
    return others;
}

QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, QRandomGenerator::global()->generate() | 0xff000000u);
    return image;
}

} // namespace

TEST(Printer, DrawsInDevicePixelsOfThePrintableAreaAndWritesTheFileAtTheEnd)
{
    ensureApplication();
    ScratchDir dir;
    const QString pdf = dir.file(QStringLiteral("job.pdf"));
    Printer& printer = platform::printer();
    usePdfPrinter(printer.settings(), pdf, QSize(900, 1200));
    // Margins of a third of an inch: 100 device pixels each way.
    printer.settings().setPageMargins(QMarginsF(1.0 / 3, 1.0 / 3, 1.0 / 3, 1.0 / 3), QPageLayout::Inch);
    EXPECT_EQ(printer.resolution(), 300);
    EXPECT_EQ(printer.PageWidth(), 700);
    EXPECT_EQ(printer.PageHeight(), 1000);

    printer.Font.setPointSize(8);
    printer.Title = QStringLiteral("Test job");
    printer.BeginDoc();
    EXPECT_TRUE(printer.Printing());
    EXPECT_FALSE(QFile::exists(pdf)) << "the chosen name is written only when the job ends";
    printer.Canvas().fillRect(QRect(-50, -50, 100, 100), Qt::blue);   // half in the margin
    printer.Canvas().fillRect(QRect(200, 300, 40, 30), Qt::red);
    printer.TextOut(10, 400, QStringLiteral("Caption"));
    printer.NewPage();
    printer.Canvas().fillRect(QRect(650, 950, 100, 100), Qt::green);  // cut at the far corner
    printer.EndDoc();
    EXPECT_FALSE(printer.Printing());

    ASSERT_EQ(pdfPageCount(pdf), 2);
    const QImage first = pdfPage(pdf, 1);
    EXPECT_EQ(first.size(), QSize(900, 1200));
    EXPECT_EQ(inkBounds(first, QRect(0, 0, 300, 300)), QRect(100, 100, 50, 50)) << "clipped to the printable area";
    EXPECT_EQ(inkBounds(first, QRect(250, 350, 200, 100)), QRect(300, 400, 40, 30));
    EXPECT_EQ(first.pixel(310, 410), qRgb(255, 0, 0));
    // The renderer may take one more pixel at a clip's far edge.
    const QRect cut = inkBounds(pdfPage(pdf, 2));
    EXPECT_EQ(cut.topLeft(), QPoint(750, 1050));
    EXPECT_NEAR(cut.right(), 799, 1);
    EXPECT_NEAR(cut.bottom(), 1099, 1);

    const std::vector<PdfWord> words = pdfWords(pdf);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].text, QStringLiteral("Caption"));
    EXPECT_NEAR(words[0].box.left(), 110, 3);
    EXPECT_NEAR(words[0].box.top(), 500, 5) << "the text's top is at the point given";
    // 8 points at 300 per inch are 33 device pixels.
    EXPECT_NEAR(words[0].box.height(), 8 * 300 / 72.0, 8);
    EXPECT_TRUE(othersIn(dir.path(), {QStringLiteral("job.pdf")}).isEmpty());
}

TEST(Printer, AJobThatFailsOrIsAbortedLeavesTheChosenFileAsItWas)
{
    ensureApplication();
    ScratchDir dir;
    const QString pdf = dir.file(QStringLiteral("sheet.pdf"));
    Printer& printer = platform::printer();

    // A folder that is not there: the job cannot begin.
    usePdfPrinter(printer.settings(), dir.file(QStringLiteral("missing/sheet.pdf")), QSize(600, 600));
    try {
        printer.BeginDoc();
        ADD_FAILURE() << "a job began on a file that cannot be made";
    } catch (const EPrinter& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Unable to print to ") + dir.file(QStringLiteral("missing/sheet.pdf"))))
            << e.message().toStdString();
    }
    EXPECT_FALSE(printer.Printing());

    writeFile(pdf, "the old sheet");
    usePdfPrinter(printer.settings(), pdf, QSize(600, 600));
    printer.BeginDoc();
    printer.Canvas().fillRect(QRect(0, 0, 100, 100), Qt::black);
    printer.Abort();
    EXPECT_FALSE(printer.Printing());
    EXPECT_EQ(readFile(pdf), QByteArray("the old sheet"));

    // The output failing mid-job, as on a full disk: a file size limit makes the writes fail.
    bool raised = false;
    try {
        const FileSizeLimit full(64 * 1024);
        printer.BeginDoc();
        for (int page = 0; page < 20; ++page) {
            printer.Canvas().drawImage(0, 0, noise(300, 300));
            printer.NewPage();
        }
        printer.EndDoc();
    } catch (const EPrinter& e) {
        raised = true;
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Unable to print to ") + pdf)) << e.message().toStdString();
    }
    printer.Abort();
    EXPECT_TRUE(raised);
    EXPECT_FALSE(printer.Printing());
    EXPECT_EQ(readFile(pdf), QByteArray("the old sheet"));
    EXPECT_TRUE(othersIn(dir.path(), {QStringLiteral("sheet.pdf")}).isEmpty()) << "no spool file is left";
}

TEST(Printer, ACupsPrinterThatRefusesTheJobRaisesWithCupssReason)
{
    ensureApplication();
    ScratchDir dir;
    const QString pdf = dir.file(QStringLiteral("job.pdf"));
    writeFile(pdf, "%PDF-1.4\n");
    // With no CUPS daemon the connection fails, with one the queue does not exist: refused either way.
    try {
        platform::submitToCups(QStringLiteral("pictavo-no-such-queue"), pdf, QStringLiteral("t"),
                               {QStringLiteral("copies"), QStringLiteral("2")});
        ADD_FAILURE() << "a job to a queue that does not exist was taken";
    } catch (const EPrinter& e) {
        const QString prefix = QStringLiteral("Unable to print to pictavo-no-such-queue: ");
        EXPECT_TRUE(e.message().startsWith(prefix)) << e.message().toStdString();
        EXPECT_GT(e.message().size(), prefix.size());
    }
}
