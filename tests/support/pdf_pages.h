// What really reached a PDF file, read back with poppler's command-line tools: the page count,
// the pages rendered at the printer's resolution, the images it holds and where its words are.
#pragma once

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>
#include <vector>

class QPrinter;

namespace testing_support {

// Makes printer the PDF printer writing file, with a page of exactly this many device pixels
// at 300 per inch and no margins, so that the printable area is the whole page.
void usePdfPrinter(QPrinter& printer, const QString& file, QSize devicePixels);
// The same page on a CUPS queue.
void useCupsPrinter(QPrinter& printer, const QString& queue, QSize devicePixels);

int pdfPageCount(const QString& file);
// Page 1, 2, ... rendered at 300 dots per inch without smoothing: one pixel a device pixel.
QImage pdfPage(const QString& file, int page);

struct PdfImage {
    int page;
    QSize size;
};
// Every image object in page order, as pdfimages lists them.
std::vector<PdfImage> pdfImages(const QString& file);

struct PdfWord {
    int page;
    QString text;
    QRectF box;  // in device pixels at 300 per inch
};
std::vector<PdfWord> pdfWords(const QString& file);

// Whether rendered ink covers expected: the same top-left corner, and at most one pixel more
// each way, which the renderer may add at the far edges of an image or a clip.
bool coversExactly(const QRect& ink, const QRect& expected);
// Whether two colours differ by at most tolerance in each channel: the PDF holds pictures
// JPEG-compressed.
bool nearColour(QRgb a, QRgb b, int tolerance = 4);

// The smallest rectangle holding every pixel of image that is not white, within area (the
// whole image when area is empty); an empty rectangle when there is none.
QRect inkBounds(const QImage& image, QRect area = {});

} // namespace testing_support
