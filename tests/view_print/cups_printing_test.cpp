// Print Thumb and Print on a real CUPS queue (a daemon of the test's own): the same sheet and
// the same image on paper as from the PDF printer, at 300 device pixels an inch.
#include "view_print/print_fixture.h"

#include "support/cups_queue.h"

#include <gtest/gtest.h>

using namespace print_testing;
using namespace testing_support;

TEST(CupsPrinting, TheSheetAndTheImageComeOutOfAQueueAsOutOfThePdfPrinter)
{
    CupsQueue queue;
    if (!queue.unavailable().isEmpty())
        GTEST_SKIP() << "no CUPS daemon of our own: " << queue.unavailable().toStdString();
    PrintFixture p;
    for (int i = 0; i < 5; ++i)
        p.file(QStringLiteral("p%1.bmp").arg(i), bmp24(solid(40 + 10 * i, 30, colourOf(i))));
    p.build(ImageKind::Bmp);
    p.select({2});
    const QSize page(900, 1200);  // 3 by 4 inches

    int jobs = 0;
    for (void (TForm1::*command)() : {&TForm1::PrintButtonClick, &TForm1::Print2Click}) {
        p.print(command, page);
        p.f.modal().printer(true, [page](QPrinter& printer) {
            useCupsPrinter(printer, QLatin1String(CupsQueue::kName), page);
        });
        p.run(command);
        EXPECT_TRUE(p.f.modal().boxes().empty());
        const QString sent = queue.job(++jobs);
        ASSERT_FALSE(sent.isEmpty()) << "the queue's backend got no job";

        ASSERT_EQ(pdfPageCount(sent), pdfPageCount(p.pdf));
        const QImage onPaper = pdfPage(sent, 1);
        const QImage fromPdf = pdfPage(p.pdf, 1);
        EXPECT_EQ(onPaper.size(), page);
        EXPECT_EQ(inkBounds(onPaper), inkBounds(fromPdf));
        EXPECT_EQ(onPaper, fromPdf);
        const std::vector<PdfWord> words = pdfWords(sent);
        const std::vector<PdfWord> pdfWordsToo = pdfWords(p.pdf);
        ASSERT_EQ(words.size(), pdfWordsToo.size());
        for (std::size_t i = 0; i < words.size(); ++i)
            EXPECT_EQ(words[i].box, pdfWordsToo[i].box) << words[i].text.toStdString();
    }
    // A sheet of 120-pixel cells at a pitch of 220, captions 10 below them in 8 points.
    const std::vector<PdfWord> sheet = pdfWords(queue.job(1));
    ASSERT_EQ(sheet.size(), 5u);
    for (const PdfWord& word : sheet) {
        const int i = word.text.mid(1, 1).toInt();
        EXPECT_NEAR(word.box.left(), (i % 4) * 220, 3) << word.text.toStdString();
        EXPECT_NEAR(word.box.top(), (i / 4) * 220 + 130, 5) << word.text.toStdString();
        EXPECT_NEAR(word.box.height(), 8 * 300 / 72.0, 8);
    }
}
