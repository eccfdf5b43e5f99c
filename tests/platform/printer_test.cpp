// The program's printer on the PDF printer: device pixels at 300 per inch from the printable
// area's corner, and jobs that fail or are aborted leave nothing under the chosen name.
#include "platform/printer.h"
#include "platform/printer_setup_dialog.h"
#include "support/fixtures.h"
#include "support/cups_queue.h"
#include "support/pdf_pages.h"
#include "support/scripted_modal.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRandomGenerator>
#include <cups/cups.h>
#include <gtest/gtest.h>

using namespace testing_support;
using platform::EPrinter;
using platform::Printer;
using platform::PrintJob;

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
    EXPECT_TRUE(othersIn(dir.path(), {}).isEmpty()) << "a job in progress has no name in the folder";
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

TEST(Printer, ACupsPrinterThatCannotTakeTheJobRaisesWithTheReason)
{
    ensureApplication();
    ScratchDir dir;
    const QString pdf = dir.file(QStringLiteral("job.pdf"));
    writeFile(pdf, "%PDF-1.4\n");
    const QString prefix = QStringLiteral("Unable to print to pictavo-no-such-queue: ");
    auto refusal = [&] {
        try {
            platform::submitToCups(QStringLiteral("pictavo-no-such-queue"), pdf, QStringLiteral("t"),
                                   {QStringLiteral("copies"), QStringLiteral("2")});
            ADD_FAILURE() << "a job to a queue that does not exist was taken";
        } catch (const EPrinter& e) {
            EXPECT_TRUE(e.message().startsWith(prefix)) << e.message().toStdString();
            return e.message().mid(prefix.size());
        }
        return QString();
    };

    // No service where CUPS is looked for: said in so many words, not as a file that is missing.
    {
        const QByteArray nowhere = QFile::encodeName(dir.file(QStringLiteral("cups.sock")));
        cupsSetServer(nowhere.constData());
        struct Restore {
            ~Restore() { cupsSetServer(nullptr); }
        } restore;
        EXPECT_EQ(refusal(), QStringLiteral("the printing service (CUPS) is not running or cannot be reached"));
    }
    // The machine's own: with no daemon that is the case above, with one the queue does not exist.
    const QString reason = refusal();
    EXPECT_TRUE(reason == QStringLiteral("the printing service (CUPS) is not running or cannot be reached") ||
                reason == QStringLiteral("the printing service (CUPS) has no such printer"))
        << reason.toStdString();
}

TEST(PrinterSetup, OffersAFileForThePdfPrinterAndKeepsItsFullName)
{
    ensureApplication();
    ScratchDir dir;  // current while it lives
    QDir(dir.path()).mkpath(QStringLiteral("home/pictures"));
    const QByteArray home = qgetenv("HOME");
    struct Restore {
        QByteArray home;
        ~Restore() { qputenv("HOME", home); }
    } restore{home};
    // The PDF printer with no file chosen yet, whatever printer the system offers first.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFileName(QString());
    printer.setOutputFormat(QPrinter::PdfFormat);
    ASSERT_EQ(printer.outputFormat(), QPrinter::PdfFormat);

    // Where the print dialog would put it until one is chosen: the folder browsed when that is
    // in the home folder, else the home folder.
    struct Offer {
        const char* current;
        const char* offered;
    };
    for (const Offer& o : {Offer{"home/pictures", "home/pictures/print.pdf"}, Offer{".", "home/print.pdf"}}) {
        qputenv("HOME", QFile::encodeName(dir.file(QStringLiteral("home"))));
        QDir::setCurrent(dir.file(QLatin1String(o.current)));
        const platform::PrinterSetupDialog offering(printer, nullptr);
        EXPECT_EQ(offering.findChild<QLineEdit*>(QStringLiteral("file"))->text(),
                  QDir::cleanPath(dir.file(QLatin1String(o.offered))))
            << o.current;
    }
    QDir::setCurrent(dir.path());

    platform::PrinterSetupDialog dialog(printer, nullptr);
    auto* file = dialog.findChild<QLineEdit*>(QStringLiteral("file"));
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_TRUE(file && buttons);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    file->setText(QStringLiteral("  "));
    EXPECT_FALSE(ok->isEnabled()) << "the PDF printer needs a file";
    // A name typed relative to the folder browsed now stays there when another is browsed.
    file->setText(QStringLiteral("sheets/out.pdf"));
    EXPECT_TRUE(ok->isEnabled());
    dialog.applyTo(printer);
    EXPECT_EQ(printer.outputFormat(), QPrinter::PdfFormat);
    EXPECT_EQ(printer.outputFileName(), dir.file(QStringLiteral("sheets/out.pdf")));
}

TEST(Printer, ACupsQueueGetsItsJobAt300DevicePixelsAnInchAsThePdfPrinterDoes)
{
    ensureApplication();
    CupsQueue queue;
    if (!queue.unavailable().isEmpty())
        GTEST_SKIP() << "no CUPS daemon of our own: " << queue.unavailable().toStdString();
    ScratchDir dir;
    const QString pdf = dir.file(QStringLiteral("job.pdf"));
    Printer& printer = platform::printer();
    auto draw = [&] {
        EXPECT_EQ(printer.resolution(), 300);
        EXPECT_EQ(printer.PageWidth(), 1500);
        EXPECT_EQ(printer.PageHeight(), 2100);
        printer.Font.setPointSize(8);
        PrintJob job(printer);
        printer.Canvas().fillRect(QRect(300, 600, 300, 150), Qt::red);  // an inch across, two down
        printer.TextOut(300, 900, QStringLiteral("Caption"));
        job.End();
    };
    usePdfPrinter(printer.settings(), pdf, QSize(1500, 2100));
    draw();
    useCupsPrinter(printer.settings(), QLatin1String(CupsQueue::kName), QSize(1500, 2100));
    ASSERT_EQ(printer.settings().printerName(), QLatin1String(CupsQueue::kName)) << "Qt does not see the queue";
    draw();

    const QString sent = queue.job(1);
    ASSERT_FALSE(sent.isEmpty()) << "the queue's backend got no job";
    for (const QString& file : {pdf, sent}) {
        SCOPED_TRACE(file.toStdString());
        ASSERT_EQ(pdfPageCount(file), 1);
        const QImage page = pdfPage(file, 1);
        EXPECT_EQ(page.size(), QSize(1500, 2100));
        EXPECT_TRUE(coversExactly(inkBounds(page, QRect(0, 0, 1500, 850)), QRect(300, 600, 300, 150)));
        const std::vector<PdfWord> words = pdfWords(file);
        ASSERT_EQ(words.size(), 1u);
        EXPECT_NEAR(words[0].box.left(), 300, 3);
        EXPECT_NEAR(words[0].box.height(), 8 * 300 / 72.0, 8) << "8 points on paper";
    }
}
