// An image list: images of one size, addressed by index, drawn with a mask colour.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <vector>

namespace platform {

class ImageList : public QObject {
    Q_OBJECT
public:
    explicit ImageList(int width = 32, int height = 32, QObject* parent = nullptr);

    int width() const { return width_; }
    int height() const { return height_; }
    // A change of size removes every image, as it does on the platform we follow.
    void setWidth(int width);
    void setHeight(int height);

    int count() const { return int(pixmaps_.size()); }
    void Clear();

    // Appends a bitmap; its pixels of exactly maskColor become transparent. A bitmap of another
    // size is cut or padded (transparent) to the list's size. Returns the new index.
    int AddMasked(const QImage& bitmap, QColor maskColor);
    // Appends an image with its own alpha (an icon), drawn at the list's size.
    int AddIcon(const QImage& icon);
    // Reserves room for n more images; no effect on what the list holds.
    void reserve(int n)
    {
        pixmaps_.reserve(pixmaps_.size() + std::size_t(n));
    }

    // Format_ARGB32_Premultiplied, the list's size.
    QImage image(int index) const { return pixmaps_.at(std::size_t(index)).toImage(); }
    // The image as an icon over the stored pixmap (no copy of its pixels); a null icon for an
    // index outside the list.
    QIcon icon(int index) const;

signals:
    void sizeChanged();

private:
    int width_;
    int height_;
    // One pixmap per image and nothing else: a catalogue of ten thousand thumbnails holds each
    // once. Icons share the pixmap's pixels.
    std::vector<QPixmap> pixmaps_;
};

} // namespace platform
