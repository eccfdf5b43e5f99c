// Bitmap, icon, metafile and the picture that holds one of them.
#include "imaging/graphics.h"

#include "imaging/codecs/codec.h"
#include "imaging/codecs/file_io.h"
#include "imaging/codecs/ico.h"
#include "imaging/codecs/pixels.h"
#include "imaging/codecs/quantize.h"
#include "imaging/codecs/wmf.h"
#include "platform/errors.h"
#include "platform/files.h"

#include <QApplication>
#include <QFileInfo>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>

namespace imaging {

namespace {

std::span<const std::uint8_t> bytesOf(const QByteArray& data)
{
    return {reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size())};
}

[[noreturn]] void raiseIo(int err)
{
    throw platform::EInOutError::fromErrno(err);
}

// Reads a whole file; open and read failures raise with their run-time I/O code, and anything
// but a regular file is not a picture.
QByteArray readWholeFile(const QString& path)
{
    QByteArray data;
    if (const int err = codecs::readFileBytes(path, data)) {
        if (err == EINVAL || err == EFBIG)
            throw platform::EInvalidGraphic(QStringLiteral("Not a picture file: %1").arg(path));
        raiseIo(err);
    }
    return data;
}

// MulDiv as the platform rounds it: the exact quotient rounded half away from zero.
int mulDiv(int number, int numerator, int denominator)
{
    const std::int64_t product = std::int64_t(number) * numerator;
    const std::int64_t half = std::abs(std::int64_t(denominator)) / 2;
    const bool negative = (product < 0) != (denominator < 0);
    const std::int64_t magnitude = (std::abs(product) + half) / std::abs(std::int64_t(denominator));
    return int(negative ? -magnitude : magnitude);
}

} // namespace

// ---- Bitmap ----

Bitmap::Bitmap(int width, int height)
{
    setSize(width, height);
}

Bitmap::Bitmap(QImage image, codecs::ColourSpace colours)
    : colours_(std::move(colours))
{
    // Transparent areas of a picture become white, the colour a thumbnail's mask removes, as
    // the writers flatten them.
    image_ = image.format() == QImage::Format_RGB32 ? std::move(image) : codecs::flattenOnWhite(image);
}

void Bitmap::setWidth(int width)
{
    setSize(width, height());
}

void Bitmap::setHeight(int height)
{
    setSize(width(), height);
}

void Bitmap::setSize(int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == this->width() && height == this->height())
        return;
    if (width == 0 || height == 0) {
        image_ = QImage();
        pendingWidth_ = width;
        pendingHeight_ = height;
        return;
    }
    QImage sized(width, height, QImage::Format_RGB32);
    if (sized.isNull())
        throw std::bad_alloc();
    sized.fill(Qt::white);
    if (!image_.isNull()) {
        // The old pixels stay at the top-left corner; the new area is white.
        const QImage old = image_.format() == QImage::Format_RGB32
            ? image_
            : image_.convertToFormat(QImage::Format_RGB32);
        const int rows = std::min(height, old.height());
        const std::size_t rowBytes = std::size_t(std::min(width, old.width())) * 4;
        for (int y = 0; y < rows; ++y)
            std::memcpy(sized.scanLine(y), old.constScanLine(y), rowBytes);
    }
    image_ = std::move(sized);
    pendingWidth_ = 0;
    pendingHeight_ = 0;
}

void Bitmap::draw(QPainter& painter, const QRect& target) const
{
    stretchDraw(painter, target, image_);
}

void Bitmap::saveToFile(const QString& path) const
{
    codecs::EncodeOptions options;
    options.bitsPerPixel = 24;
    QByteArray bytes;
    const codecs::EncodeResult encoded = codecs::codecFor(codecs::Format::Bmp).encode(image_, bytes, options);
    if (!encoded.ok)
        throw platform::EInvalidGraphic(encoded.error);
    platform::writeFileReplacing(path, bytes);
}

void Bitmap::loadFromFile(const QString& path)
{
    const QByteArray data = readWholeFile(path);
    codecs::DecodeResult decoded = codecs::codecFor(codecs::Format::Bmp).decode(bytesOf(data), {});
    if (!decoded.ok || decoded.image.isNull())
        throw platform::EInvalidGraphic(QStringLiteral("Bitmap image is not valid"));
    *this = Bitmap(std::move(decoded.image), std::move(decoded.colourSpace));
}

// ---- Icon ----

void Icon::draw(QPainter& painter, const QRect& target) const
{
    // Icons keep their own size and their transparency, whatever the rectangle.
    if (!image_.isNull())
        painter.drawImage(target.topLeft(), image_);
}

void Icon::loadFromFile(const QString& path)
{
    loadFromData(readWholeFile(path));
}

void Icon::loadFromData(const QByteArray& data)
{
    codecs::IconResult icon = codecs::readIcon(bytesOf(data), 32);
    if (!icon.ok || icon.image.isNull())
        throw platform::EInvalidGraphic(QStringLiteral("Icon image is not valid"));
    image_ = std::move(icon.image);
    depth_ = icon.depth;
}

// ---- Metafile ----

int Metafile::width() const
{
    return width_;
}

int Metafile::height() const
{
    return height_;
}

void Metafile::draw(QPainter& painter, const QRect& target) const
{
    if (data_.isEmpty() || target.isEmpty())
        return;
    // A damaged record ends playback and what was drawn so far stays; a file that asks for
    // more work than its size allows is a failure. The player leaves the painter as it found it.
    const codecs::WmfPlayback played = codecs::playWmf(bytesOf(data_), painter, QRectF(target));
    if (played.overBudget)
        throw platform::EInvalidGraphic(played.error);
}

void Metafile::loadFromFile(const QString& path)
{
    loadFromData(readWholeFile(path));
}

void Metafile::loadFromData(const QByteArray& data)
{
    const codecs::WmfParseResult parsed = codecs::parseWmf(bytesOf(data));
    // Units per inch of 0 would divide by zero in the size; no real file has it.
    if (!parsed.ok || parsed.header.unitsPerInch == 0)
        throw platform::EInvalidGraphic(QStringLiteral("Metafile is not valid"));
    const codecs::PlaceableHeader& h = parsed.header;
    data_ = data;
    width_ = mulDiv(int(h.right) - int(h.left), 96, h.unitsPerInch);
    height_ = mulDiv(int(h.bottom) - int(h.top), 96, h.unitsPerInch);
}

// ---- Picture ----

void Picture::loadFromFile(const QString& path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    std::unique_ptr<Graphic> loaded;
    if (ext == QLatin1String("bmp")) {
        auto bitmap = std::make_unique<Bitmap>();
        bitmap->loadFromFile(path);
        loaded = std::move(bitmap);
    } else if (ext == QLatin1String("ico")) {
        auto icon = std::make_unique<Icon>();
        icon->loadFromFile(path);
        loaded = std::move(icon);
    } else if (ext == QLatin1String("wmf")) {
        auto metafile = std::make_unique<Metafile>();
        metafile->loadFromFile(path);
        loaded = std::move(metafile);
    } else {
        throw platform::EInvalidGraphic(QStringLiteral("Unknown picture file extension (.%1)").arg(ext));
    }
    graphic_ = std::move(loaded);
}

// ---- drawing ----

void stretchDraw(QPainter& painter, const QRect& target, const QImage& source)
{
    if (source.isNull() || target.width() <= 0 || target.height() <= 0)
        return;
    // Only the device pixels that can show are made, so a picture stretched far past the edge
    // of a page or a window costs what is seen. Under a transform other than a shift, all are.
    QRect visible = target;
    const QTransform& toDevice = painter.deviceTransform();
    if (toDevice.type() <= QTransform::TxTranslate) {
        if (const QPaintDevice* device = painter.device())
            visible &= QRect(QPoint(-qRound(toDevice.dx()), -qRound(toDevice.dy())), QSize(device->width(), device->height()));
        if (painter.hasClipping())
            visible &= painter.clipBoundingRect().toAlignedRect();
    }
    if (visible.isEmpty())
        return;
    // Drawn at its natural size after the stretch, so that the painter never smooths it; a
    // picture already of the target's size is drawn as it is, without a copy.
    if (visible == target && source.size() == target.size())
        painter.drawImage(target.topLeft(), source);
    else
        painter.drawImage(visible.topLeft(),
                          codecs::stretchNearest(source, target.size(), visible.translated(-target.topLeft())));
}

void drawErrorMark(QImage& image)
{
    QPainter p(&image);
    p.setFont(QApplication::font());
    const QRect box = p.fontMetrics().boundingRect(QStringLiteral("Error"));
    p.fillRect(QRect(0, 0, box.width(), p.fontMetrics().height()), Qt::white);
    p.setPen(QApplication::palette().color(QPalette::WindowText));
    p.drawText(QRect(0, 0, image.width(), image.height()), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Error"));
}

QImage renderOnWhite(const Graphic& graphic, QSize size)
{
    Bitmap canvas(size.width(), size.height());
    if (canvas.empty())
        return {};
    {
        QPainter painter(&canvas.image());
        graphic.draw(painter, QRect(QPoint(0, 0), size));
    }
    return canvas.image();
}

} // namespace imaging
