#include "platform/image_list.h"

#include <QPainter>
#include <QPixmap>

namespace platform {

ImageList::ImageList(int width, int height, QObject* parent)
    : QObject(parent), width_(width), height_(height)
{
}

void ImageList::setWidth(int width)
{
    if (width == width_)
        return;
    width_ = width;
    Clear();
    emit sizeChanged();
}

void ImageList::setHeight(int height)
{
    if (height == height_)
        return;
    height_ = height;
    Clear();
    emit sizeChanged();
}

void ImageList::Clear()
{
    pixmaps_.clear();
}

namespace {

// The list's size, premultiplied, fully transparent; null when the size is not drawable.
QImage blankImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (!image.isNull())
        image.fill(Qt::transparent);
    return image;
}

// Whether an RGB32 picture holds the opaque colour rgb anywhere.
bool containsPixel(const QImage& image, QRgb rgb)
{
    const int w = image.width();
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            if ((row[x] | 0xFF000000u) == rgb)
                return true;
    }
    return false;
}

} // namespace

int ImageList::AddMasked(const QImage& bitmap, QColor maskColor)
{
    const QRgb mask = maskColor.rgb() | 0xFF000000u;
    // An opaque bitmap of the list's size without a pixel of the mask colour is stored as it
    // is: the conversions below would only come back to the same opaque pixmap.
    if (bitmap.format() == QImage::Format_RGB32 && bitmap.width() == width_ && bitmap.height() == height_
        && !containsPixel(bitmap, mask)) {
        pixmaps_.push_back(QPixmap::fromImage(bitmap));
        return count() - 1;
    }
    QImage masked = bitmap.convertToFormat(QImage::Format_ARGB32);
    const int w = masked.width();
    for (int y = 0; y < masked.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(masked.scanLine(y));
        for (int x = 0; x < w; ++x)
            if (row[x] == mask)
                row[x] = 0;
    }

    QImage image;
    if (masked.width() == width_ && masked.height() == height_) {
        image = masked.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    } else {
        image = blankImage(width_, height_);
        if (!image.isNull() && !masked.isNull()) {
            QPainter p(&image);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(0, 0, masked);
        }
    }
    pixmaps_.push_back(QPixmap::fromImage(std::move(image)));
    return count() - 1;
}

int ImageList::AddIcon(const QImage& icon)
{
    QImage image = blankImage(width_, height_);
    if (!image.isNull() && !icon.isNull()) {
        QPainter p(&image);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(0, 0, width_, height_), icon);
    }
    pixmaps_.push_back(QPixmap::fromImage(std::move(image)));
    return count() - 1;
}

QIcon ImageList::icon(int index) const
{
    if (index < 0 || index >= count())
        return {};
    return QIcon(pixmaps_[std::size_t(index)]);
}

} // namespace platform
