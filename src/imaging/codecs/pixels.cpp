/*
 * Resamples and palettizes QImages. The stretch copies whole 8-bit or 32-bit pixels, converting
 * other depths first, and the depth reduction copies the quantizer's indices and palette into an
 * indexed image.
 */
#include "imaging/codecs/pixels.h"

#include "imaging/codecs/quantize.h"

#include <algorithm>
#include <vector>

namespace imaging::codecs {

QImage stretchNearest(const QImage& source, QSize size, QRect part)
{
    if (source.isNull() || size.width() <= 0 || size.height() <= 0)
        return {};
    // An invalid part, such as the default, means the whole picture; others are clipped, so x 90,
    // width 20 in a size 100 wide yields 10 columns.
    part = part.isValid() ? part & QRect(QPoint(0, 0), size) : QRect(QPoint(0, 0), size);
    if (part.isEmpty())
        return {};
    QImage src = source;
    if (src.depth() != 32 && src.depth() != 8)
        src = src.convertToFormat(src.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QImage out(part.size(), src.format());
    if (out.isNull())
        return {};
    if (src.depth() == 8)
        out.setColorTable(src.colorTable());
    const int sw = src.width(), sh = src.height(), dw = part.width(), dh = part.height();
    std::vector<int> columns(dw);
    // Indices count from the full stretched picture's edge, so a part matches the same area of a
    // whole stretch; 4 columns to 2 takes columns 1 and 3.
    for (int x = 0; x < dw; ++x)
        columns[x] = nearestIndex(part.left() + x, sw, size.width());
    for (int y = 0; y < dh; ++y) {
        const uchar* line = src.constScanLine(nearestIndex(part.top() + y, sh, size.height()));
        if (src.depth() == 32) {
            const quint32* from = reinterpret_cast<const quint32*>(line);
            quint32* to = reinterpret_cast<quint32*>(out.scanLine(y));
            for (int x = 0; x < dw; ++x)
                to[x] = from[columns[x]];
        } else {
            uchar* to = out.scanLine(y);
            for (int x = 0; x < dw; ++x)
                to[x] = line[columns[x]];
        }
    }
    return out;
}

QImage reduceDepth(const QImage& image, int bitsPerPixel, bool dither)
{
    if (image.isNull())
        return {};
    if (bitsPerPixel > 8)
        return flattenOnWhite(image);
    const Palettized p = quantize(image, bitsPerPixel <= 4 ? 16 : 256, dither);
    QImage out(p.width, p.height, QImage::Format_Indexed8);
    if (out.isNull())
        return {};
    out.setColorTable(QList<QRgb>(p.palette.begin(), p.palette.end()));
    // Rows are copied singly because QImage pads scan lines to 4 bytes, while the indices lie
    // p.width apart.
    for (int y = 0; y < p.height; ++y)
        std::copy_n(p.indices.data() + std::size_t(y) * p.width, p.width, out.scanLine(y));
    return out;
}

} // namespace imaging::codecs
