/*
 * Sets printers up with pages measured in device pixels and reads the resulting PDF back through
 * poppler's tools. The readers pass their arguments to run() and parse its text output, except
 * pdfPage(), which loads the image file the tool wrote. Sizes and positions meet at kDpi, so what
 * was drawn at a pixel can be compared with what is found there. The last functions do that
 * comparing with small tolerances.
 */
#include "support/pdf_pages.h"

#include <QPageLayout>
#include <cstdlib>
#include <QPageSize>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <gtest/gtest.h>

namespace testing_support {

namespace {

constexpr double kDpi = 300.0;

// Runs a poppler tool and gives its standard output; a tool that is missing or fails fails
// the running test, since install-deps puts poppler-utils on every machine.
QByteArray run(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    process.start(tool, arguments);
    // Waiting also fails when the tool never started or takes more than 60 seconds.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << tool.toStdString() << " " << arguments.join(QLatin1Char(' ')).toStdString()
                      << " failed: " << process.readAllStandardError().toStdString();
        // The failure recorded above does not stop the test, so callers go on with empty output: a
        // page count of -1, a null image or an empty list.
        return {};
    }
    return process.readAllStandardOutput();
}

} // namespace

namespace {

QPageLayout pageOf(QSize devicePixels)
{
    // 600 x 300 pixels become 2 x 1 inches. Without ExactMatch Qt may put a standard paper size of
    // nearly the same measure in its place, and the page would be some pixels off.
    const QPageSize size(QSizeF(devicePixels.width() / kDpi, devicePixels.height() / kDpi), QPageSize::Inch,
                         QStringLiteral("test"), QPageSize::ExactMatch);
    return QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Inch);
}

} // namespace

void usePdfPrinter(QPrinter& printer, const QString& file, QSize devicePixels)
{
    printer.setOutputFileName(file);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageLayout(pageOf(devicePixels));
}

void useCupsPrinter(QPrinter& printer, const QString& queue, QSize devicePixels)
{
    printer.setOutputFormat(QPrinter::NativeFormat);
    printer.setPrinterName(queue);
    printer.setPageLayout(pageOf(devicePixels));
}

int pdfPageCount(const QString& file)
{
    const QString info = QString::fromUtf8(run(QStringLiteral("pdfinfo"), {file}));
    // The multiline option lets ^ match at the start of a line inside the output, where the page
    // count stands.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"),
                                                         QRegularExpression::MultilineOption).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QImage pdfPage(const QString& file, int page)
{
    const QString n = QString::number(page);
    QTemporaryDir out;
    const QString root = out.filePath(QStringLiteral("page"));
    // The same number as first and last page renders that page alone, and -singlefile keeps the
    // page number out of the file name, so the result is root plus ".png".
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QString::number(int(kDpi)), QStringLiteral("-f"), n, QStringLiteral("-l"), n,
         QStringLiteral("-aa"), QStringLiteral("no"), QStringLiteral("-aaVector"), QStringLiteral("no"),
         QStringLiteral("-png"), QStringLiteral("-singlefile"), file, root});
    QImage image;
    image.load(root + QStringLiteral(".png"), "PNG");
    return image.convertToFormat(QImage::Format_RGB32);
}

std::vector<PdfImage> pdfImages(const QString& file)
{
    std::vector<PdfImage> images;
    const QStringList lines = QString::fromUtf8(run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), file}))
                                  .split(QLatin1Char('\n'));
    // page num type width height ...; soft masks of transparent images are not pictures.
    for (const QString& line : lines.mid(2)) {
        // Collapsing the column padding makes the fields countable: "1 0 image 600 300" gives page
        // 1 and 600 x 300. The two heading lines are skipped above, and the empty last line has
        // too few fields.
        const QStringList f = line.simplified().split(QLatin1Char(' '));
        if (f.size() > 4 && f[2] != QLatin1String("smask"))
            images.push_back({f[0].toInt(), QSize(f[3].toInt(), f[4].toInt())});
    }
    return images;
}

std::vector<PdfWord> pdfWords(const QString& file)
{
    std::vector<PdfWord> words;
    const QString html = QString::fromUtf8(run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), file, QStringLiteral("-")}));
    static const QRegularExpression tag(QStringLiteral(
        "<page |<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    // Page tags and words are matched in document order, so a word belongs to the number of page
    // tags passed so far.
    int page = 0;
    // The boxes come in points, 72 to the inch: 72 points become 300 pixels.
    const double scale = kDpi / 72.0;
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(0).startsWith(QLatin1String("<page"))) {
            ++page;
            continue;
        }
        // The captured word is still HTML, with & written as an entity, hence the pass through
        // fromHtml() below.
        const QRectF box(QPointF(m.captured(1).toDouble() * scale, m.captured(2).toDouble() * scale),
                         QPointF(m.captured(3).toDouble() * scale, m.captured(4).toDouble() * scale));
        // Compatibility forms undo the ligatures the text was set with ("fi").
        words.push_back({page, QTextDocumentFragment::fromHtml(m.captured(5)).toPlainText().normalized(QString::NormalizationForm_KC), box});
    }
    return words;
}

bool coversExactly(const QRect& ink, const QRect& expected)
{
    // For an expected width of 100, ink 100 or 101 wide passes, 99 or 102 does not.
    const int dw = ink.width() - expected.width();
    const int dh = ink.height() - expected.height();
    return ink.topLeft() == expected.topLeft() && dw >= 0 && dw <= 1 && dh >= 0 && dh <= 1;
}

bool nearColour(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

QRect inkBounds(const QImage& image, QRect area)
{
    if (area.isEmpty())
        area = image.rect();
    // Keeps pixel() within the image; an area wholly outside leaves nothing to scan and gives an
    // empty result.
    area &= image.rect();
    QRect bounds;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((image.pixel(x, y) & 0xffffff) != 0xffffff)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

} // namespace testing_support
