// Graphics: bitmap, icon and metafile, and the picture that holds one of them.
#pragma once

#include "imaging/codecs/colour_profile.h"

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>
#include <memory>

class QPainter;

namespace imaging {

class Graphic {
public:
    virtual ~Graphic() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    bool empty() const { return width() <= 0 || height() <= 0; }
    // Draws the graphic stretched into target (an icon keeps its natural size at the
    // target's top-left corner, as the platform draws icons).
    virtual void draw(QPainter& painter, const QRect& target) const = 0;
    virtual std::unique_ptr<Graphic> clone() const = 0;
};

// A bitmap in the screen's pixel format (Format_RGB32), white when created or enlarged. A
// bitmap loaded from a file keeps the file's numbers and the colour space they are in, so that
// a save writes them unchanged with their profile, and a showing converts them.
class Bitmap : public Graphic {
public:
    Bitmap() = default;
    Bitmap(int width, int height);
    explicit Bitmap(QImage image, codecs::ColourSpace colours = {});

    // A bitmap may have one side set while the other is still 0 (set the width, then the
    // height); it has no pixels until both are positive.
    int width() const override { return image_.isNull() ? pendingWidth_ : image_.width(); }
    int height() const override { return image_.isNull() ? pendingHeight_ : image_.height(); }
    void setWidth(int width);
    void setHeight(int height);
    void setSize(int width, int height);

    QImage& image() { return image_; }
    const QImage& image() const { return image_; }
    // What the pixels' numbers mean; Unstated (shown as sRGB) unless the bitmap was given one.
    const codecs::ColourSpace& colourSpace() const { return colours_; }
    void setColourSpace(codecs::ColourSpace colours) { colours_ = std::move(colours); }

    // Drawn by dropping or repeating pixels, never smoothed.
    void draw(QPainter& painter, const QRect& target) const override;
    std::unique_ptr<Graphic> clone() const override { return std::make_unique<Bitmap>(*this); }

    // A 24-bit Windows bitmap file; raise platform::EInOutError or EInvalidGraphic on failure.
    void saveToFile(const QString& path) const;
    void loadFromFile(const QString& path);

private:
    QImage image_;
    codecs::ColourSpace colours_;
    int pendingWidth_ = 0;
    int pendingHeight_ = 0;
};

// An icon from an .ico file; its natural size is the entry a 32 x 32 standard icon picks.
class Icon : public Graphic {
public:
    int width() const override { return image_.width(); }
    int height() const override { return image_.height(); }
    const QImage& image() const { return image_; }
    int depth() const { return depth_; }  // bits per pixel of the entry loaded
    void draw(QPainter& painter, const QRect& target) const override;
    std::unique_ptr<Graphic> clone() const override { return std::make_unique<Icon>(*this); }
    // Raises on a missing or unreadable file or one that is not an icon.
    void loadFromFile(const QString& path);
    void loadFromData(const QByteArray& data);

private:
    QImage image_;
    int depth_ = 0;
};

// A placeable Windows metafile, played stretched into any rectangle.
class Metafile : public Graphic {
public:
    int width() const override;   // at 96 pixels per inch, from the bounding box
    int height() const override;
    void draw(QPainter& painter, const QRect& target) const override;
    std::unique_ptr<Graphic> clone() const override { return std::make_unique<Metafile>(*this); }
    // Raises unless the file is a placeable metafile with a good header and checksum.
    void loadFromFile(const QString& path);
    void loadFromData(const QByteArray& data);
    const QByteArray& data() const { return data_; }

private:
    QByteArray data_;
    int width_ = 0;
    int height_ = 0;
};

// Holds one graphic or nothing.
class Picture {
public:
    Graphic* graphic() const { return graphic_.get(); }
    Bitmap* bitmap() const { return dynamic_cast<Bitmap*>(graphic_.get()); }
    void setGraphic(std::unique_ptr<Graphic> graphic) { graphic_ = std::move(graphic); }
    void clear() { graphic_.reset(); }
    // Hands the graphic over, leaving the picture empty.
    std::unique_ptr<Graphic> release() { return std::move(graphic_); }
    bool empty() const { return !graphic_ || graphic_->empty(); }
    int width() const { return graphic_ ? graphic_->width() : 0; }
    int height() const { return graphic_ ? graphic_->height() : 0; }

    // Chooses the graphic by extension (.bmp, .ico, .wmf, any case); raises on failure, with
    // the picture left as it was.
    void loadFromFile(const QString& path);

private:
    std::unique_ptr<Graphic> graphic_;
};

// Draws source stretched into target of the painter's device, nearest neighbour.
void stretchDraw(QPainter& painter, const QRect& target, const QImage& source);

// Writes "Error" at the top-left corner in the default font, window-text colour, on white:
// the mark of a picture that could not be made.
void drawErrorMark(QImage& image);

// The graphic drawn into a white bitmap of the given size (Format_RGB32): how an icon or a
// metafile becomes pixels for a writer. Null for an empty size.
QImage renderOnWhite(const Graphic& graphic, QSize size);

} // namespace imaging
