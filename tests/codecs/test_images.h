// Pictures painted in code and the comparisons the codec tests share.
#pragma once

#include "imaging/codecs/codec.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <span>
#include <vector>

namespace codec_fixtures {

// Smooth ramps with a checkerboard of 8-pixel squares: edges for the lossy codecs, and every
// pixel different from its neighbours' so a misplaced row or column shows.
inline QImage painted(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int r = width > 1 ? x * 255 / (width - 1) : 0;
            const int g = height > 1 ? y * 255 / (height - 1) : 0;
            const int b = ((x / 8 + y / 8) % 2) ? 200 : 40;
            line[x] = qRgb(r, g, b);
        }
    }
    return image;
}

// A picture of exactly `colours` distinct colours (2..256), spread in a pattern.
inline QImage fewColours(int width, int height, int colours)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int i = (x * 7 + y * 3 + (x * y) % 5) % colours;
            line[x] = qRgb((i * 37) & 0xff, (i * 91 + 17) & 0xff, (i * 53 + 200) & 0xff);
        }
    }
    return image;
}

inline std::span<const std::uint8_t> bytesOf(const QByteArray& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())};
}

// Pixels as 0xAARRGGBB, transparent ones all 0, so formats with and without alpha compare.
inline QImage normalised(const QImage& image)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if (qAlpha(line[x]) == 0)
                line[x] = 0;
    }
    return out;
}

// The number of pixels that differ (after normalising), or -1 when the sizes differ.
inline std::int64_t differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    const QImage na = normalised(a), nb = normalised(b);
    std::int64_t count = 0;
    for (int y = 0; y < na.height(); ++y)
        for (int x = 0; x < na.width(); ++x)
            count += na.pixel(x, y) != nb.pixel(x, y);
    return count;
}

// Every pixel, row by row from the top.
inline std::vector<QRgb> pixelsOf(const QImage& image)
{
    std::vector<QRgb> out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            out.push_back(image.pixel(x, y));
    return out;
}

// Pixels drawn at random from colours (any opaque colour when it is empty), the same for the
// same seed.
inline QImage randomImage(int width, int height, const std::vector<QRgb>& colours, unsigned seed)
{
    std::mt19937 random(seed);
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, colours.empty() ? (random() | 0xFF000000u) : colours[random() % colours.size()]);
    return image;
}

// Mean absolute difference per colour channel, 0..255; a large value when the sizes differ.
inline double meanError(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 1e9;
    const QImage na = a.convertToFormat(QImage::Format_RGB32), nb = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < na.height(); ++y)
        for (int x = 0; x < na.width(); ++x) {
            const QRgb p = na.pixel(x, y), q = nb.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * na.width() * na.height());
}

// Pseudo-random pixels, the same for the same seed: a picture that does not compress.
inline QImage noisy(int width, int height, std::uint32_t seed = 1)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            line[x] = 0xff000000u | (seed >> 8);
        }
    }
    return image;
}

// Ramps only, no edges: what a reduced decode can be compared on with a small error.
inline QImage smooth(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb(x * 255 / std::max(1, width - 1), y * 255 / std::max(1, height - 1),
                           (x + y) * 255 / std::max(1, width + height - 2));
    }
    return image;
}

// The size ImageMagick reads from the bytes, as "WxH", or an empty string when it cannot read
// them; "skip" when ImageMagick is not installed.
inline QString sizeSeenByImageMagick(const QByteArray& bytes, const QString& suffix)
{
    const QString convert = QStringLiteral("/usr/bin/convert");
    if (!QFile::exists(convert))
        return QStringLiteral("skip");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("picture.") + suffix);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    file.close();
    QProcess process;
    process.start(convert, {path + QStringLiteral("[0]"), QStringLiteral("-format"), QStringLiteral("%wx%h"),
                            QStringLiteral("info:")});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QString::fromLatin1(process.readAllStandardOutput()).trimmed();
}

} // namespace codec_fixtures
