// The metafile player's text: TextOut and ExtTextOut with their fonts, alignment, spacing,
// opaque and clipped rectangles and escapement.
#include "imaging/codecs/wmf_player.h"

#include <QFont>
#include <QFontMetricsF>
#include <QStringList>

namespace imaging::codecs::wmf {

// 0x80..0x9F differ from Latin-1.
QString decodeText(std::span<const std::uint8_t> bytes)
{
    // Indexed by the byte minus 0x80, so 0x80 gives U+20AC. The five 0xFFFD entries are bytes
    // without a character; they keep the text at one UTF-16 unit per byte, which drawText needs to
    // pair characters with spacing entries.
    static constexpr char16_t high[32] = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    QString text;
    text.reserve(qsizetype(bytes.size()));
    for (std::uint8_t b : bytes)
        text.append(QChar(b >= 0x80 && b < 0xA0 ? high[b - 0x80] : char16_t(b)));
    return text;
}

void Player::drawText(QPointF logical, std::span<const std::uint8_t> bytes, int options,
                      std::optional<QRectF> rect, const Record* dxRecord, std::uint64_t dxWord)
{
    if (!drawable())
        return;
    // With TA_UPDATECP the point passed in is ignored: the text starts at the current position,
    // and the end of this method moves that position along.
    const bool updateCp = dc_.textAlign & TA_UPDATECP;
    if (updateCp)
        logical = dc_.position;

    // Filled ahead of the checks below, so a call with an empty string or without fonts still
    // paints its rectangle. A refused charge skips only this fill; the text is charged separately.
    if (rect && (options & ETO_OPAQUE) && spend(kShapeWork + clipRects() * kClipDrawWork + pixelsOf(*rect) * kFillWork)) {
        painter_.setWorldTransform(toTarget() * base_);
        painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter_.fillRect(*rect, dc_.bkColor);
    }
    // Fonts need the application's font database; without it text is left out.
    if (!guiFonts_ || bytes.empty() || (options & ETO_GLYPH_INDEX))
        return;

    const LogFont& lf = dc_.font;
    // Negative heights give the character height, positive ones the cell height (with the
    // internal leading), 0 a default size.
    const double logicalHeight = lf.height == 0 ? 12.0 : std::abs(double(lf.height));
    // Charged before the font is made: a font other than the last one, and every glyph by the
    // pixels it may cover (large glyphs are drawn as paths, one by one).
    const double glyphPixels = std::clamp(logicalHeight * scaleY(), 1.0, 4096.0);
    // The font system keeps the fonts it has made, so only a font this playback has not used yet
    // costs the making.
    const auto used = std::find(fontsUsed_.begin(), fontsUsed_.end(), std::pair(lf, glyphPixels));
    const bool newFont = used == fontsUsed_.end();
    // Spacing counts only when the record holds an entry for every byte from dxWord on; otherwise
    // the font's own advances are used. The same test is made again below on the decoded text.
    const bool spaced = dxRecord && dxWord + std::uint64_t(bytes.size()) <= dxRecord->count();
    // The visible area caps the price of a glyph, which at 4096 pixels would otherwise be charged
    // for over 16 million.
    const double glyphWork = kGlyphWork + (spaced ? kTextWork : 0)
        + std::min(glyphPixels * glyphPixels, visible_.width() * visible_.height()) * kFillWork;
    // The whole string is paid for at once. When the charge is refused, none of it is drawn and
    // the current position stays where it was.
    if (!spend(kTextWork + clipRects() * kClipDrawWork + (newFont ? kFontWork + glyphPixels * glyphPixels * kFontPixelWork : 0) + double(bytes.size()) * glyphWork))
        return;
    // Once the list is full, a font that is not in it is charged as new each time it is used.
    if (newFont && fontsUsed_.size() < kMaxFontsRemembered)
        fontsUsed_.emplace_back(lf, glyphPixels);
    QFont font;
    QStringList families;
    if (!lf.face.isEmpty())
        families << lf.face;
    const QString face = lf.face.toLower();
    const int family = lf.pitchAndFamily & 0xF0;
    // The serif test comes first, so a face that matches it stays serif whatever the pitch bits
    // say. The generic family goes after the requested face and serves as its fallback.
    if (face.contains(u"times") || face.contains(u"roman") || face.contains(u"georgia") || family == 0x10) {
        font.setStyleHint(QFont::Serif);
        families << QStringLiteral("serif");
    } else if (face.contains(u"courier") || face.contains(u"mono") || face.contains(u"console")
               || family == 0x30 || (lf.pitchAndFamily & 3) == 1) {
        font.setStyleHint(QFont::Monospace);
        families << QStringLiteral("monospace");
    } else {
        font.setStyleHint(QFont::SansSerif);
        families << QStringLiteral("sans-serif");
    }
    font.setFamilies(families);
    font.setWeight(QFont::Weight(std::clamp(lf.weight == 0 ? 400 : lf.weight, 100, 900)));
    font.setItalic(lf.italic);
    font.setUnderline(lf.underline);
    font.setStrikeOut(lf.strikeOut);

    double pixels = glyphPixels;
    font.setPixelSize(std::max(1, int(std::lround(pixels))));
    // The font is measured once and resized by the ratio: asked for 20 pixels and measuring 25, it
    // becomes 20 * 20 / 25 = 16, whose cell is about 20.
    if (lf.height > 0) {
        const double cell = QFontMetricsF(font, painter_.device()).height();
        if (cell > 0) {
            pixels = std::clamp(pixels * pixels / cell, 1.0, 4096.0);
            font.setPixelSize(std::max(1, int(std::lround(pixels))));
        }
    }
    const QFontMetricsF metrics(font, painter_.device());

    const QString text = decodeText(bytes);
    std::vector<double> advances;
    double width = 0;
    if (dxRecord && dxWord + std::uint64_t(text.size()) <= dxRecord->count()) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            advances.push_back(dxRecord->s(dxWord + std::uint64_t(i)) * scaleX());
            width += advances.back();
        }
    } else {
        width = metrics.horizontalAdvance(text);
    }

    double x = 0, y = 0;
    // TA_CENTER includes the bit of TA_RIGHT, so it doubles as the mask. With a width of 100, x is
    // -50 when centred and -100 when right-aligned.
    switch (dc_.textAlign & TA_CENTER) {
    case TA_CENTER: x = -width / 2; break;
    case TA_RIGHT: x = -width; break;
    default: break;
    }
    // y is the offset of the baseline from the anchor: by default the text hangs below the anchor,
    // with TA_BOTTOM it stands above it.
    switch (dc_.textAlign & TA_BASELINE) {
    case TA_BASELINE: break;
    case TA_BOTTOM: y = -metrics.descent(); break;
    default: y = metrics.ascent(); break;
    }

    painter_.save();
    // The clip rectangle is in logical units, so it must be set under this transform; the painter
    // keeps it in place when the transform changes below.
    painter_.setWorldTransform(toTarget() * base_);
    if (rect && (options & ETO_CLIPPED))
        painter_.setClipRect(*rect, Qt::IntersectClip);
    QTransform frame = base_;
    const QPointF anchor = mapPoint(logical);
    frame.translate(anchor.x(), anchor.y());
    // Escapement counts tenths of a degree counter-clockwise, while rotate() turns clockwise: 900
    // becomes -90 and the text runs upwards.
    frame.rotate(-lf.escapement / 10.0);
    painter_.setWorldTransform(frame);
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Painted in the rotated frame, so the background turns with the text.
    if (dc_.bkMode == OPAQUE)
        painter_.fillRect(QRectF(x, y - metrics.ascent(), width, metrics.ascent() + metrics.descent()), dc_.bkColor);
    painter_.setFont(font);
    painter_.setPen(dc_.textColor);
    painter_.setBackgroundMode(Qt::TransparentMode);
    if (advances.empty()) {
        painter_.drawText(QPointF(x, y), text);
    } else {
        double at = x;
        for (qsizetype i = 0; i < text.size(); ++i) {
            painter_.drawText(QPointF(at, y), QString(text[i]));
            at += advances[std::size_t(i)];
        }
    }
    painter_.restore();

    if (updateCp) {
        // The width is in pixels and the position in logical units. Left-aligned text moves the
        // position right, right-aligned text moves it left, and centred text leaves it alone.
        const double logicalWidth = width / scaleX();
        if ((dc_.textAlign & TA_CENTER) == 0)
            dc_.position.rx() += logicalWidth;
        else if ((dc_.textAlign & TA_CENTER) == TA_RIGHT)
            dc_.position.rx() -= logicalWidth;
    }
}

} // namespace imaging::codecs::wmf
