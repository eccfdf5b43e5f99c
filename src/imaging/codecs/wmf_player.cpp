// The metafile player: walks the records of a placeable metafile and draws them with QPainter.
//
// Mapping: the logical window (SetWindowOrg/SetWindowExt, first the placeable bounding box)
// always maps onto the target rectangle, whatever the map mode: the picture is shown
// stretched to the caller's rectangle, so the target plays the part of the viewport and the
// file's own viewport records are ignored.
// Played: the device context state with SaveDC/RestoreDC; the object table (pens, brushes,
// fonts, palettes, pattern brushes, regions; the lowest free slot); lines, polylines, polygons
// (both fill modes), poly-polygons, rectangles, round rectangles, ellipses, arcs, pies, chords;
// TextOut and ExtTextOut (opaque and clipped rectangles, character spacing, alignment, the
// current position, escapement); background, text and fill modes; ROP2 through QPainter's
// composition modes; PatBlt, DibBitBlt, DibStretchBlt, StretchDIB (bitmaps decoded by dib.h);
// SetPixel; clipping by rectangles and regions.
// Skipped: records without a drawing meaning here (palette animation, escapes, mapper flags),
// flood fills, region painting, and the old device-dependent bitmap records.
// Bounded: a file can ask for endless work while staying small (a record that fills the
// target, a polygon of a million points, a text run of huge glyphs, save and restore of a
// clip of a thousand rectangles). Every record and drawing operation is charged against a
// work budget before it runs (see kBaseWork); a file that asks for more ends as a failure.
#include "imaging/codecs/wmf.h"

#include "imaging/codecs/bytes.h"
#include "imaging/codecs/codec.h"
#include "imaging/codecs/dib.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <set>
#include <variant>
#include <vector>

namespace imaging::codecs {
namespace {

// Record functions.
enum : std::uint16_t {
    META_EOF = 0x0000,
    META_REALIZEPALETTE = 0x0035,
    META_SETPALENTRIES = 0x0037,
    META_SETBKMODE = 0x0102,
    META_SETMAPMODE = 0x0103,
    META_SETROP2 = 0x0104,
    META_SETRELABS = 0x0105,
    META_SETPOLYFILLMODE = 0x0106,
    META_SETSTRETCHBLTMODE = 0x0107,
    META_SETTEXTCHAREXTRA = 0x0108,
    META_RESTOREDC = 0x0127,
    META_SELECTCLIPREGION = 0x012C,
    META_SELECTOBJECT = 0x012D,
    META_SETTEXTALIGN = 0x012E,
    META_DIBCREATEPATTERNBRUSH = 0x0142,
    META_DELETEOBJECT = 0x01F0,
    META_CREATEPATTERNBRUSH = 0x01F9,
    META_SETBKCOLOR = 0x0201,
    META_SETTEXTCOLOR = 0x0209,
    META_SETWINDOWORG = 0x020B,
    META_SETWINDOWEXT = 0x020C,
    META_SETVIEWPORTORG = 0x020D,
    META_SETVIEWPORTEXT = 0x020E,
    META_OFFSETWINDOWORG = 0x020F,
    META_OFFSETVIEWPORTORG = 0x0211,
    META_LINETO = 0x0213,
    META_MOVETO = 0x0214,
    META_OFFSETCLIPRGN = 0x0220,
    META_SELECTPALETTE = 0x0234,
    META_CREATEPALETTE = 0x00F7,
    META_SAVEDC = 0x001E,
    META_CREATEPENINDIRECT = 0x02FA,
    META_CREATEFONTINDIRECT = 0x02FB,
    META_CREATEBRUSHINDIRECT = 0x02FC,
    META_POLYGON = 0x0324,
    META_POLYLINE = 0x0325,
    META_SCALEWINDOWEXT = 0x0410,
    META_SCALEVIEWPORTEXT = 0x0412,
    META_EXCLUDECLIPRECT = 0x0415,
    META_INTERSECTCLIPRECT = 0x0416,
    META_ELLIPSE = 0x0418,
    META_RECTANGLE = 0x041B,
    META_SETPIXEL = 0x041F,
    META_TEXTOUT = 0x0521,
    META_POLYPOLYGON = 0x0538,
    META_ROUNDRECT = 0x061C,
    META_PATBLT = 0x061D,
    META_CREATEREGION = 0x06FF,
    META_ARC = 0x0817,
    META_PIE = 0x081A,
    META_CHORD = 0x0830,
    META_DIBBITBLT = 0x0940,
    META_EXTTEXTOUT = 0x0A32,
    META_DIBSTRETCHBLT = 0x0B41,
    META_STRETCHDIB = 0x0F43,
};

enum { TRANSPARENT = 1, OPAQUE = 2 };
enum { ALTERNATE = 1, WINDING = 2 };
enum { PS_SOLID = 0, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT, PS_NULL, PS_INSIDEFRAME };
enum { BS_SOLID = 0, BS_NULL = 1, BS_HATCHED = 2, BS_PATTERN = 3, BS_DIBPATTERN = 5 };
enum {
    R2_BLACK = 1, R2_NOTMERGEPEN, R2_MASKNOTPEN, R2_NOTCOPYPEN, R2_MASKPENNOT, R2_NOT,
    R2_XORPEN, R2_NOTMASKPEN, R2_MASKPEN, R2_NOTXORPEN, R2_NOP, R2_MERGENOTPEN, R2_COPYPEN,
    R2_MERGEPENNOT, R2_MERGEPEN, R2_WHITE
};
enum { TA_UPDATECP = 1, TA_RIGHT = 2, TA_CENTER = 6, TA_BOTTOM = 8, TA_BASELINE = 24 };
enum { ETO_OPAQUE = 2, ETO_CLIPPED = 4, ETO_GLYPH_INDEX = 0x10 };
enum { DIB_RGB_COLORS = 0, DIB_PAL_COLORS = 1 };

// Ternary raster operations that the blits and PatBlt tell apart.
constexpr std::uint32_t SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6,
                        SRCINVERT = 0x00660046, SRCERASE = 0x00440328, NOTSRCCOPY = 0x00330008,
                        NOTSRCERASE = 0x001100A6, MERGEPAINT = 0x00BB0226, PATCOPY = 0x00F00021,
                        PATINVERT = 0x005A0049, DSTINVERT = 0x00550009, BLACKNESS = 0x00000042,
                        WHITENESS = 0x00FF0062;

constexpr int kMaxSavedStates = 1024;
// Embedded bitmaps are limited well below the raster decoders' limit, one by one and in all
// (run-length data can make large bitmaps out of a few bytes).
constexpr std::int64_t kMaxDibPixels = std::int64_t(1) << 24;
constexpr std::int64_t kMaxAllDibPixels = std::int64_t(1) << 27;
// Clip regions and region objects cost time in their number of rectangles; past this the
// clipping operation is dropped.
constexpr int kMaxRegionRects = 1024;

// The work of playing, in units of about a nanosecond of this player on a desktop machine.
// Every record and every drawing operation is charged before it runs, by what makes it slow:
// painter set-up, the pixels its figure may cover on the visible target, the points, edges and
// rectangles it hands to the rasterizer, the glyphs of its text, the bitmap pixels it decodes.
constexpr double kRecordWork = 100;        // reading and dispatching one record
constexpr double kShapeWork = 3000;        // painter set-up and one drawing call
constexpr double kCurveWork = 12000;       // an ellipse, arc, pie, chord or rounded rectangle
constexpr double kFillWork = 2;            // a pixel filled or copied
constexpr double kLineWork = 60;           // a pixel of a one-pixel line
constexpr double kEdgeWork = 10;           // a pixel of a one-pixel rectangle's edge
constexpr double kWideSegmentWork = 8000;  // a straight piece of an outline drawn with a wide pen
constexpr double kCurveSegments = 64;      // the straight pieces a curve is drawn with
constexpr double kPointWork = 200;         // a point of a polygon or polyline
constexpr double kCrossingWork = 60;       // an edge crossing one scan line
constexpr double kClipWork = 2000;         // one clipping operation
constexpr double kRegionRectWork = 40;     // a rectangle of a region clipped with or made the clip
constexpr double kClipDrawWork = 60;       // a rectangle of the clip, for each drawing call
constexpr double kRegionBuildWork = 200;   // a rectangle added to a region object
constexpr double kTextWork = 5000;         // one text drawing call
constexpr double kFontWork = 400000;       // making a font this playback has not used before
constexpr double kFontPixelWork = 16;      // ... for each pixel of its glyph size, squared
constexpr std::size_t kMaxFontsRemembered = 256;
constexpr double kGlyphWork = 3000;        // a glyph laid out and drawn
constexpr double kDecodeWork = 30;         // a bitmap pixel decoded
constexpr double kScaleWork = 4;           // a pixel of a stretched bitmap
constexpr double kPixelWork = 300;         // SetPixel
// The budget: a metafile may ask for this much work, more as its file and its target grow,
// so that no file of up to 10 MB keeps the player busy for much more than a second however
// it is made. A file that asks for more ends playback as a failure. Most of it is given to
// every file alike: a real drawing costs a few microseconds a figure for records of a dozen
// bytes or two, so a budget made mostly of bytes would refuse dense drawings of a megabyte
// that play in well under a second.
constexpr double kBaseWork = 800e6;
constexpr double kWorkPerByte = 20;
constexpr double kWorkPerPixel = 192;

struct LogPen {
    int style = PS_SOLID;
    int width = 0;
    QColor color = Qt::black;
};

struct LogBrush {
    int style = BS_SOLID;
    QColor color = Qt::white;
    int hatch = 0;
    QImage pattern;  // BS_PATTERN / BS_DIBPATTERN
};

struct LogFont {
    int height = 0;
    int escapement = 0;  // tenths of a degree, counter-clockwise
    int weight = 400;
    bool italic = false, underline = false, strikeOut = false;
    int pitchAndFamily = 0;
    QString face;
    bool operator==(const LogFont&) const = default;
};

// Shared, since a selected palette is copied into every saved state.
using PaletteColors = std::shared_ptr<const std::vector<QRgb>>;

struct LogPalette {
    PaletteColors colors;
};

struct LogRegion {
    QRegion region;  // logical units
};

using GdiObject = std::variant<LogPen, LogBrush, LogFont, LogPalette, LogRegion>;

struct DcState {
    LogPen pen;
    LogBrush brush;
    LogFont font;
    PaletteColors palette;
    QColor textColor = Qt::black;
    QColor bkColor = Qt::white;
    int bkMode = OPAQUE;
    int rop2 = R2_COPYPEN;
    int polyFillMode = ALTERNATE;
    int textAlign = 0;
    QPointF windowOrg, windowExt;
    QPointF position;
    std::optional<QRegion> clip;  // in target coordinates; none: the whole surface
};

// The parameters of one record, read as 16-bit words after the 6-byte record header.
class Record {
public:
    Record(const ByteReader& file, std::uint64_t offset, std::uint64_t words, std::uint16_t function)
        : file_(file), params_(offset + 6), count_(words - 3), function_(function)
    {
    }
    std::uint16_t function() const { return function_; }
    std::uint64_t count() const { return count_; }
    std::int16_t s(std::uint64_t i) const { return std::int16_t(u(i)); }
    std::uint16_t u(std::uint64_t i) const { return i < count_ ? file_.u16le(params_ + 2 * i) : 0; }
    std::uint32_t u32(std::uint64_t i) const { return std::uint32_t(u(i)) | (std::uint32_t(u(i + 1)) << 16); }
    std::uint64_t byteCount() const { return 2 * count_; }
    // Parameter bytes from byte offset `from`, clipped to the record.
    std::span<const std::uint8_t> bytes(std::uint64_t from) const
    {
        if (from >= byteCount())
            return {};
        return file_.bytes().subspan(params_ + from, byteCount() - from);
    }

private:
    const ByteReader& file_;
    std::uint64_t params_;
    std::uint64_t count_;
    std::uint16_t function_;
};

QColor colorRef(std::uint32_t v, const std::vector<QRgb>& palette)
{
    if ((v >> 24) == 1) {  // an index into the selected palette
        const std::uint32_t index = v & 0xFFFF;
        return index < palette.size() ? QColor(palette[index]) : QColor(Qt::black);
    }
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

// Windows code page 1252, which text records use for Western fonts; 0x80..0x9F differ from
// Latin-1.
QString decodeText(std::span<const std::uint8_t> bytes)
{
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

QPainter::CompositionMode rop2Mode(int rop2)
{
    switch (rop2) {
    case R2_NOTMERGEPEN: return QPainter::RasterOp_NotSourceAndNotDestination;
    case R2_MASKNOTPEN: return QPainter::RasterOp_NotSourceAndDestination;
    case R2_NOTCOPYPEN: return QPainter::RasterOp_NotSource;
    case R2_MASKPENNOT: return QPainter::RasterOp_SourceAndNotDestination;
    case R2_NOT: return QPainter::RasterOp_NotDestination;
    case R2_XORPEN: return QPainter::RasterOp_SourceXorDestination;
    case R2_NOTMASKPEN: return QPainter::RasterOp_NotSourceOrNotDestination;
    case R2_MASKPEN: return QPainter::RasterOp_SourceAndDestination;
    case R2_NOTXORPEN: return QPainter::RasterOp_NotSourceXorDestination;
    case R2_MERGENOTPEN: return QPainter::RasterOp_NotSourceOrDestination;
    case R2_MERGEPENNOT: return QPainter::RasterOp_SourceOrNotDestination;
    case R2_MERGEPEN: return QPainter::RasterOp_SourceOrDestination;
    default: return QPainter::CompositionMode_SourceOver;  // COPYPEN, BLACK, WHITE
    }
}

QPainter::CompositionMode blitMode(std::uint32_t rop)
{
    switch (rop) {
    case SRCPAINT: return QPainter::RasterOp_SourceOrDestination;
    case SRCAND: return QPainter::RasterOp_SourceAndDestination;
    case SRCINVERT: return QPainter::RasterOp_SourceXorDestination;
    case SRCERASE: return QPainter::RasterOp_SourceAndNotDestination;
    case NOTSRCCOPY: return QPainter::RasterOp_NotSource;
    case NOTSRCERASE: return QPainter::RasterOp_NotSourceAndNotDestination;
    case MERGEPAINT: return QPainter::RasterOp_NotSourceOrDestination;
    default: return QPainter::CompositionMode_SourceOver;  // SRCCOPY and the rest
    }
}

bool usesSource(std::uint32_t rop)
{
    // A ternary operation depends on the source when its result differs with S (bits of
    // the operation index: P = 0xF0, S = 0xCC, D = 0xAA).
    const unsigned index = (rop >> 16) & 0xFF;
    return ((index >> 2) & 0x33) != (index & 0x33);
}

class Player {
public:
    Player(const ByteReader& file, QPainter& painter, const QRectF& target, const PlaceableHeader& header)
        : file_(file), painter_(painter), target_(target),
          guiFonts_(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
    {
        base_ = painter.worldTransform();
        if (painter.hasClipping())
            outerClip_ = painter.clipRegion();
        visible_ = base_.mapRect(target.normalized());
        if (const QPaintDevice* device = painter.device())
            visible_ &= QRectF(0, 0, device->width(), device->height());
        if (!visible_.isValid())
            visible_ = QRectF();
        visibleDiagonal_ = std::hypot(visible_.width(), visible_.height());
        workLeft_ = wmfWorkBudget(file.size(), visible_.width() * visible_.height());
        dc_.windowOrg = QPointF(header.left, header.top);
        dc_.windowExt = QPointF(double(header.right) - header.left, double(header.bottom) - header.top);
    }

    bool play(std::uint64_t offset, QString* error);
    bool overBudget() const { return workLeft_ < 0; }
    std::int64_t workLeft() const { return workLeft_; }

private:
    // --- mapping -----------------------------------------------------------------------
    QTransform toTarget() const
    {
        const double sx = target_.width() / dc_.windowExt.x();
        const double sy = target_.height() / dc_.windowExt.y();
        return QTransform(sx, 0, 0, sy, target_.left() - dc_.windowOrg.x() * sx, target_.top() - dc_.windowOrg.y() * sy);
    }
    bool drawable() const
    {
        const double sx = target_.width() / dc_.windowExt.x();
        const double sy = target_.height() / dc_.windowExt.y();
        return std::isfinite(sx) && std::isfinite(sy) && sx != 0 && sy != 0;
    }
    QPointF mapPoint(QPointF p) const { return toTarget().map(p); }
    double scaleX() const { return std::abs(target_.width() / dc_.windowExt.x()); }
    double scaleY() const { return std::abs(target_.height() / dc_.windowExt.y()); }
    // Whole target units for regions, kept far inside int's range.
    static int whole(double v) { return int(std::lround(std::clamp(v, -double(1 << 24), double(1 << 24)))); }
    QRect targetRect(const QRectF& logical) const
    {
        const QRectF r = toTarget().mapRect(logical.normalized());
        return QRect(QPoint(whole(r.left()), whole(r.top())), QPoint(whole(r.right()) - 1, whole(r.bottom()) - 1));
    }
    static QRectF rectFromEdges(double left, double top, double right, double bottom)
    {
        return QRectF(QPointF(left, top), QPointF(right, bottom)).normalized();
    }

    // --- painter set-up ----------------------------------------------------------------
    void applyClip()
    {
        painter_.setWorldTransform(base_);
        if (outerClip_) {
            painter_.setClipRegion(*outerClip_);
            if (dc_.clip)
                painter_.setClipRegion(*dc_.clip, Qt::IntersectClip);
        } else if (dc_.clip) {
            painter_.setClipRegion(*dc_.clip);
        } else {
            painter_.setClipping(false);
        }
    }
    QRegion currentClip() const
    {
        // No clip means the whole surface; a rectangle far beyond any target stands for it.
        static const QRect everything(-(1 << 24), -(1 << 24), 1 << 25, 1 << 25);
        return dc_.clip ? *dc_.clip : QRegion(everything);
    }
    void setClip(QRegion region)
    {
        if (region.rectCount() > kMaxRegionRects)
            return;
        dc_.clip = std::move(region);
        applyClip();
    }
    // Charges a clipping operation on the current clip and a region of `rects` rectangles.
    bool spendOnClip(double rects)
    {
        return spend(kClipWork + (clipRects() + rects) * kRegionRectWork);
    }
    double clipRects() const { return dc_.clip ? double(dc_.clip->rectCount()) : 0.0; }

    // --- work ----------------------------------------------------------------------------
    // Takes units from the budget; false, and playback ends as a failure, when it is spent.
    bool spend(double units)
    {
        // Figures mapped far outside any target can make a figure's work endless or undefined.
        workLeft_ -= units < 1e15 ? std::int64_t(units) : std::int64_t(1e15);
        return workLeft_ >= 0;
    }
    // The target pixels a figure with these logical bounds may touch.
    double pixelsOf(const QRectF& logical) const
    {
        const QRectF r = (toTarget() * base_).mapRect(logical.normalized()) & visible_;
        return r.isValid() ? r.width() * r.height() : 0.0;
    }
    double fillWork(const QRectF& logical) const
    {
        // Patterns and raster operations cost more per pixel than a plain fill.
        const bool plain = dc_.rop2 == R2_COPYPEN && dc_.brush.style == BS_SOLID;
        return pixelsOf(logical) * kFillWork * (plain ? 1 : 4);
    }
    // Stroking an outline of `length` logical units in `segments` straight pieces.
    double penWork(double length, double segments, bool upright = false) const
    {
        const LogPen& p = dc_.pen;
        if ((p.style & 0x0F) == PS_NULL)
            return 0;
        const double scale = std::sqrt(scaleX() * scaleY());
        const double pixels = std::min(length * scale, segments * visibleDiagonal_);
        const double width = std::abs(p.width) * scale;
        if (p.width == 0 || width <= 1.0)
            return pixels * (upright ? kEdgeWork : kLineWork);
        return segments * kWideSegmentWork + pixels * std::min(width, visibleDiagonal_) * kFillWork;
    }
    // A figure's work: set-up, clipping, its fill and its outline.
    double shapeWork(bool withPen, bool withBrush, const QRectF& bounds, double length, double segments,
                     bool upright = false) const
    {
        double work = kShapeWork + clipRects() * kClipDrawWork;
        if (withBrush && dc_.brush.style != BS_NULL)
            work += fillWork(bounds);
        if (withPen)
            work += penWork(length, segments, upright);
        return work;
    }
    // Polygon and polyline points: each point, and each edge by the scan lines it crosses.
    double pointsWork(const QPolygonF& points) const
    {
        const double sy = scaleY(), height = visible_.height();
        double work = double(points.size()) * kPointWork;
        for (qsizetype i = 1; i < points.size(); ++i)
            work += std::min(std::abs(points[i].y() - points[i - 1].y()) * sy, height) * kCrossingWork;
        return work;
    }
    static double lengthOf(const QPolygonF& points, bool closed)
    {
        double length = 0;
        for (qsizetype i = 1; i < points.size(); ++i)
            length += QLineF(points[i - 1], points[i]).length();
        if (closed && points.size() > 1)
            length += QLineF(points.back(), points.front()).length();
        return length;
    }
    static double perimeterOf(const QRectF& r) { return 2 * (r.width() + r.height()); }

    QPen makePen() const
    {
        const LogPen& p = dc_.pen;
        const int style = p.style & 0x0F;
        if (style == PS_NULL)
            return QPen(Qt::NoPen);
        QColor colour = p.color;
        if (dc_.rop2 == R2_BLACK)
            colour = Qt::black;
        else if (dc_.rop2 == R2_WHITE)
            colour = Qt::white;
        QPen pen(colour);
        const double deviceWidth = std::abs(p.width) * std::sqrt(scaleX() * scaleY());
        if (p.width == 0 || deviceWidth <= 1.0) {
            // Never thinner than one pixel, like the device pens.
            pen.setCosmetic(true);
            pen.setWidth(0);
            pen.setCapStyle(Qt::FlatCap);
            switch (style) {
            case PS_DASH: pen.setStyle(Qt::DashLine); break;
            case PS_DOT: pen.setStyle(Qt::DotLine); break;
            case PS_DASHDOT: pen.setStyle(Qt::DashDotLine); break;
            case PS_DASHDOTDOT: pen.setStyle(Qt::DashDotDotLine); break;
            default: break;
            }
        } else {
            // Wide pens are drawn solid whatever their style, as the device draws them.
            pen.setWidthF(std::abs(p.width));
            switch (p.style & 0x0F00) {
            case 0x0100: pen.setCapStyle(Qt::SquareCap); break;
            case 0x0200: pen.setCapStyle(Qt::FlatCap); break;
            default: pen.setCapStyle(Qt::RoundCap); break;
            }
            switch (p.style & 0xF000) {
            case 0x1000: pen.setJoinStyle(Qt::BevelJoin); break;
            case 0x2000: pen.setJoinStyle(Qt::MiterJoin); break;
            default: pen.setJoinStyle(Qt::RoundJoin); break;
            }
        }
        return pen;
    }

    QBrush makeBrush() const
    {
        const LogBrush& b = dc_.brush;
        QColor colour = b.color;
        if (dc_.rop2 == R2_BLACK)
            colour = Qt::black;
        else if (dc_.rop2 == R2_WHITE)
            colour = Qt::white;
        switch (b.style) {
        case BS_NULL: return QBrush(Qt::NoBrush);
        case BS_HATCHED: {
            static constexpr Qt::BrushStyle hatches[6] = {Qt::HorPattern, Qt::VerPattern, Qt::FDiagPattern,
                                                          Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
            return QBrush(colour, b.hatch >= 0 && b.hatch < 6 ? hatches[b.hatch] : Qt::SolidPattern);
        }
        case BS_PATTERN:
        case BS_DIBPATTERN:
            if (!b.pattern.isNull() && dc_.rop2 != R2_BLACK && dc_.rop2 != R2_WHITE) {
                // Patterns tile in device pixels, as hatches do, not in logical units.
                QBrush brush(b.pattern);
                const QTransform t = toTarget();
                if (t.m11() != 0 && t.m22() != 0)
                    brush.setTransform(QTransform::fromScale(1 / t.m11(), 1 / t.m22()));
                return brush;
            }
            return QBrush(colour);
        default: return QBrush(colour);
        }
    }

    // Prepares the painter for a figure in logical units, charging its work; false when nothing
    // is to be drawn.
    bool beginShape(bool withPen, bool withBrush, double work)
    {
        if (!drawable() || dc_.rop2 == R2_NOP || !spend(work))
            return false;
        painter_.setWorldTransform(toTarget() * base_);
        painter_.setCompositionMode(rop2Mode(dc_.rop2));
        painter_.setPen(withPen ? makePen() : QPen(Qt::NoPen));
        painter_.setBrush(withBrush ? makeBrush() : QBrush(Qt::NoBrush));
        painter_.setBackgroundMode(dc_.bkMode == TRANSPARENT ? Qt::TransparentMode : Qt::OpaqueMode);
        painter_.setBackground(dc_.bkColor);
        return true;
    }

    QPolygonF readPoints(const Record& r, std::uint64_t firstWord, std::uint64_t n) const
    {
        QPolygonF points;
        points.reserve(qsizetype(n));
        for (std::uint64_t i = 0; i < n; ++i)
            points.append(QPointF(r.s(firstWord + 2 * i), r.s(firstWord + 2 * i + 1)));
        return points;
    }

    // --- objects -----------------------------------------------------------------------
    // An object takes the lowest free slot: the lowest deleted one, or else the first never
    // used. Kept in two parts so that a file of many objects does not scan the table each time.
    void addObject(GdiObject object)
    {
        if (!freed_.empty()) {
            const std::size_t slot = *freed_.begin();
            freed_.erase(freed_.begin());
            objects_[slot] = std::move(object);
            return;
        }
        if (unused_ < objects_.size()) {
            objects_[unused_++] = std::move(object);
            return;
        }
        // The table grows as objects come, whatever the header counts (some writers count
        // short, and a false large count must not cost memory).
        if (objects_.size() < 65535) {
            objects_.push_back(std::move(object));
            unused_ = objects_.size();
        }
    }

    void deleteObject(std::size_t index)
    {
        if (index < objects_.size() && objects_[index]) {
            objects_[index].reset();
            freed_.insert(index);
        }
    }

    const std::vector<QRgb>& palette() const
    {
        static const std::vector<QRgb> none;
        return dc_.palette ? *dc_.palette : none;
    }

    void selectObject(std::uint16_t index)
    {
        if (index >= objects_.size() || !objects_[index])
            return;
        const GdiObject& o = *objects_[index];
        if (auto* pen = std::get_if<LogPen>(&o))
            dc_.pen = *pen;
        else if (auto* brush = std::get_if<LogBrush>(&o))
            dc_.brush = *brush;
        else if (auto* font = std::get_if<LogFont>(&o))
            dc_.font = *font;
        else if (auto* region = std::get_if<LogRegion>(&o))
            selectClipRegion(region);
    }

    void selectClipRegion(const LogRegion* region)
    {
        if (!region) {
            dc_.clip.reset();
            applyClip();
        } else if (drawable() && spendOnClip(region->region.rectCount())) {
            setClip(toTarget().map(region->region));
        }
    }

    LogPen readPen(const Record& r) const
    {
        LogPen pen;
        pen.style = r.u(0);
        pen.width = r.s(1);
        pen.color = colorRef(r.u32(3), palette());
        return pen;
    }

    LogBrush readBrush(const Record& r) const
    {
        LogBrush brush;
        brush.style = r.u(0);
        brush.color = colorRef(r.u32(1), palette());
        brush.hatch = r.u(3);
        if (brush.style == BS_PATTERN || brush.style == BS_DIBPATTERN)
            brush.style = BS_SOLID;  // no bitmap in this record to make a pattern from
        return brush;
    }

    LogFont readFont(const Record& r) const
    {
        LogFont font;
        font.height = r.s(0);
        font.escapement = r.s(2);
        font.weight = r.s(4);
        const auto bytes = r.bytes(10);
        auto byteAt = [&](std::size_t i) { return i < bytes.size() ? bytes[i] : std::uint8_t(0); };
        font.italic = byteAt(0) != 0;
        font.underline = byteAt(1) != 0;
        font.strikeOut = byteAt(2) != 0;
        font.pitchAndFamily = byteAt(7);
        QByteArray face;
        for (std::size_t i = 8; i < bytes.size() && i < 8 + 32 && bytes[i] != 0; ++i)
            face.append(char(bytes[i]));
        font.face = decodeText(std::span(reinterpret_cast<const std::uint8_t*>(face.constData()), std::size_t(face.size())));
        return font;
    }

    LogRegion readRegion(const Record& r)
    {
        LogRegion result;
        const int scans = r.s(5);
        const QRect box(QPoint(r.s(7), r.s(8)), QPoint(r.s(9) - 1, r.s(10) - 1));
        std::uint64_t at = 11;
        QRegion region;
        for (int i = 0; i < scans && at + 3 <= r.count() && region.rectCount() < kMaxRegionRects; ++i) {
            if (!spend(kRegionBuildWork))
                break;
            const std::uint16_t count = r.u(at);
            const int top = r.s(at + 1), bottom = r.s(at + 2);
            if (at + 3 + count + 1 > r.count())
                break;
            for (std::uint16_t k = 0; k + 1 < count && region.rectCount() < kMaxRegionRects; k += 2) {
                const int left = r.s(at + 3 + k), right = r.s(at + 3 + k + 1);
                if (right > left && bottom > top)
                    region += QRect(left, top, right - left, bottom - top);
            }
            at += 3 + count + 1;
        }
        // Regions written as a bare bounding box carry no scans.
        result.region = scans > 0 ? region : QRegion(box.normalized());
        return result;
    }

    // A record's bitmap, decoded within what is left of the bitmap budget.
    struct RecordBitmap {
        QImage image;  // null when the bitmap cannot be decoded
        bool topDown = false;
    };
    RecordBitmap dibFrom(const Record& r, std::uint64_t at, int usage)
    {
        RecordBitmap out;
        const ByteReader in(r.bytes(at));
        Dib dib;
        // Blits copy colours; an alpha channel has no meaning for them.
        if (readDibHeader(in, DibAlpha::None, kMaxDibPixels, dib))
            return out;
        const std::int64_t pixels = dib.width * dib.height;
        if (pixels > dibPixelsLeft_ || !spend(double(pixels) * kDecodeWork))
            return out;
        dibPixelsLeft_ -= pixels;
        // DIB_PAL_COLORS tables hold indices into the selected palette.
        if (readDibColorTable(in, dib, {}, usage == DIB_PAL_COLORS ? &palette() : nullptr))
            return out;
        DecodeOptions options;
        options.maxPixels = kMaxDibPixels;
        out.image = decodeDibPixels(in, dib, options).image;
        out.topDown = dib.topDown;
        return out;
    }

    QImage patternFromDib(const Record& r)
    {
        QImage image = dibFrom(r, 4, r.u(1)).image;
        // A pattern larger than a tile is of no use and costs memory per fill.
        if (!image.isNull() && (image.width() > 256 || image.height() > 256))
            image = image.copy(0, 0, std::min(image.width(), 256), std::min(image.height(), 256));
        return image;
    }

    // --- drawing -----------------------------------------------------------------------
    void drawText(QPointF logical, std::span<const std::uint8_t> bytes, int options,
                  std::optional<QRectF> rect, const Record* dxRecord, std::uint64_t dxWord);
    void drawArcFamily(const Record& r);
    void blit(const Record& r);
    void patBlt(std::uint32_t rop, const QRectF& logical);
    void dispatch(const Record& r);

    const ByteReader& file_;
    QPainter& painter_;
    QRectF target_;
    QTransform base_;
    std::optional<QRegion> outerClip_;
    DcState dc_;
    std::vector<DcState> saved_;
    std::vector<std::optional<GdiObject>> objects_;
    std::set<std::size_t> freed_;  // deleted slots below unused_
    std::size_t unused_ = 0;       // slots from here on have never held an object
    bool guiFonts_;
    std::int64_t workLeft_ = 0;
    QRectF visible_;             // the target's part of the device, in device pixels
    double visibleDiagonal_ = 0;
    std::vector<std::pair<LogFont, double>> fontsUsed_;  // fonts drawn with, and their pixel sizes
    std::int64_t dibPixelsLeft_ = kMaxAllDibPixels;
};

void Player::patBlt(std::uint32_t rop, const QRectF& logical)
{
    if (!drawable() || !spend(kShapeWork + clipRects() * kClipDrawWork + fillWork(logical)))
        return;
    painter_.setWorldTransform(toTarget() * base_);
    painter_.setPen(Qt::NoPen);
    painter_.setBackgroundMode(dc_.bkMode == TRANSPARENT ? Qt::TransparentMode : Qt::OpaqueMode);
    painter_.setBackground(dc_.bkColor);
    switch (rop) {
    case BLACKNESS:
        painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter_.fillRect(logical, Qt::black);
        break;
    case WHITENESS:
        painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter_.fillRect(logical, Qt::white);
        break;
    case DSTINVERT:
        painter_.setCompositionMode(QPainter::RasterOp_NotDestination);
        painter_.fillRect(logical, Qt::white);
        break;
    case PATINVERT:
        painter_.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter_.fillRect(logical, makeBrush());
        break;
    default:  // PATCOPY and the operations we do not tell apart
        painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter_.fillRect(logical, makeBrush());
        break;
    }
}

void Player::blit(const Record& r)
{
    const std::uint16_t f = r.function();
    // The record has no bitmap when it is exactly as long as its fixed parameters.
    const bool withBitmap = r.count() != std::uint64_t(f >> 8);
    const std::uint32_t rop = r.u32(0);
    int usage = DIB_RGB_COLORS;
    int srcX = 0, srcY = 0, srcW = 0, srcH = 0, dstX = 0, dstY = 0, dstW = 0, dstH = 0;
    std::uint64_t dibAt = 0;
    bool fromBottom = false;
    if (f == META_DIBBITBLT) {
        // Without a bitmap a reserved word sits before the sizes.
        const std::uint64_t k = withBitmap ? 0 : 1;
        srcY = r.s(2);
        srcX = r.s(3);
        dstH = srcH = r.s(4 + k);
        dstW = srcW = r.s(5 + k);
        dstY = r.s(6 + k);
        dstX = r.s(7 + k);
        dibAt = 16;
    } else if (f == META_DIBSTRETCHBLT) {
        const std::uint64_t k = withBitmap ? 0 : 1;
        srcH = r.s(2);
        srcW = r.s(3);
        srcY = r.s(4);
        srcX = r.s(5);
        dstH = r.s(6 + k);
        dstW = r.s(7 + k);
        dstY = r.s(8 + k);
        dstX = r.s(9 + k);
        dibAt = 20;
    } else {  // META_STRETCHDIB, whose source rectangle counts rows from the bottom
        usage = r.u(2);
        srcH = r.s(3);
        srcW = r.s(4);
        srcY = r.s(5);
        srcX = r.s(6);
        dstH = r.s(7);
        dstW = r.s(8);
        dstY = r.s(9);
        dstX = r.s(10);
        dibAt = 22;
        fromBottom = true;
    }
    const QRectF dest(dstX, dstY, dstW, dstH);
    if (!usesSource(rop) || (f != META_STRETCHDIB && !withBitmap)) {
        patBlt(rop, dest.normalized());
        return;
    }
    if (!drawable() || srcW == 0 || srcH == 0 || dstW == 0 || dstH == 0)
        return;
    const RecordBitmap bitmap = dibFrom(r, dibAt, usage);
    const QImage& image = bitmap.image;
    if (image.isNull())
        return;
    // A DIB's rows start at its bottom when its height is positive.
    if (fromBottom && !bitmap.topDown)
        srcY = image.height() - srcY - srcH;

    // Negative extents mirror; keep the source inside the bitmap and the destination in step.
    const bool mirrorX = (srcW < 0) != (dstW < 0), mirrorY = (srcH < 0) != (dstH < 0);
    QRectF src = QRectF(srcX, srcY, srcW, srcH).normalized();
    QRectF dst = dest.normalized();
    const QRectF clipped = src & QRectF(image.rect());
    if (clipped.isEmpty())
        return;
    const double kx = dst.width() / src.width(), ky = dst.height() / src.height();
    auto mapX = [&](double x) { return mirrorX ? dst.right() - (x - src.left()) * kx : dst.left() + (x - src.left()) * kx; };
    auto mapY = [&](double y) { return mirrorY ? dst.bottom() - (y - src.top()) * ky : dst.top() + (y - src.top()) * ky; };
    const QRectF dstClipped = QRectF(QPointF(mapX(clipped.left()), mapY(clipped.top())),
                                     QPointF(mapX(clipped.right()), mapY(clipped.bottom())))
                                  .normalized();
    const double copied = mirrorX || mirrorY ? clipped.width() * clipped.height() * kFillWork : 0;
    if (!spend(kShapeWork + clipRects() * kClipDrawWork + pixelsOf(dstClipped) * kScaleWork + copied))
        return;
    painter_.setWorldTransform(toTarget() * base_);
    painter_.setCompositionMode(blitMode(rop));
    if (mirrorX || mirrorY)
        painter_.drawImage(dstClipped, image.copy(clipped.toAlignedRect()).mirrored(mirrorX, mirrorY));
    else
        painter_.drawImage(dstClipped, image, QRectF(clipped.toAlignedRect()));
}

void Player::drawArcFamily(const Record& r)
{
    // Parameters: end point, start point, then the bounding box (bottom, right, top, left).
    const QRectF box = rectFromEdges(r.s(7), r.s(6), r.s(5), r.s(4));
    const QPointF start(r.s(3), r.s(2)), end(r.s(1), r.s(0));
    if (box.width() <= 0 || box.height() <= 0)
        return;
    const QPointF c = box.center();
    const double rx = box.width() / 2, ry = box.height() / 2;
    // Angles of the radial points on the ellipse's own parameter, as QPainterPath takes them.
    auto angle = [&](QPointF p) { return std::atan2(-(p.y() - c.y()) / ry, (p.x() - c.x()) / rx) * 180.0 / std::numbers::pi; };
    const double a0 = angle(start);
    double sweep = angle(end) - a0;
    if (sweep <= 0)
        sweep += 360;  // counter-clockwise; equal points give the whole ellipse

    QPainterPath path;
    const std::uint16_t f = r.function();
    if (f == META_PIE) {
        path.moveTo(c);
        path.arcTo(box, a0, sweep);
        path.closeSubpath();
    } else {
        path.arcMoveTo(box, a0);
        path.arcTo(box, a0, sweep);
        if (f == META_CHORD)
            path.closeSubpath();
    }
    const double work = shapeWork(true, f != META_ARC, box, perimeterOf(box), kCurveSegments) + kCurveWork;
    if (!beginShape(true, f != META_ARC, work))
        return;
    if (f == META_ARC)
        painter_.strokePath(path, painter_.pen());
    else
        painter_.drawPath(path);
}

void Player::drawText(QPointF logical, std::span<const std::uint8_t> bytes, int options,
                      std::optional<QRectF> rect, const Record* dxRecord, std::uint64_t dxWord)
{
    if (!drawable())
        return;
    const bool updateCp = dc_.textAlign & TA_UPDATECP;
    if (updateCp)
        logical = dc_.position;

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
    const bool spaced = dxRecord && dxWord + std::uint64_t(bytes.size()) <= dxRecord->count();
    const double glyphWork = kGlyphWork + (spaced ? kTextWork : 0)
        + std::min(glyphPixels * glyphPixels, visible_.width() * visible_.height()) * kFillWork;
    if (!spend(kTextWork + clipRects() * kClipDrawWork + (newFont ? kFontWork + glyphPixels * glyphPixels * kFontPixelWork : 0) + double(bytes.size()) * glyphWork))
        return;
    if (newFont && fontsUsed_.size() < kMaxFontsRemembered)
        fontsUsed_.emplace_back(lf, glyphPixels);
    QFont font;
    QStringList families;
    if (!lf.face.isEmpty())
        families << lf.face;
    const QString face = lf.face.toLower();
    const int family = lf.pitchAndFamily & 0xF0;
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
    switch (dc_.textAlign & TA_CENTER) {
    case TA_CENTER: x = -width / 2; break;
    case TA_RIGHT: x = -width; break;
    default: break;
    }
    switch (dc_.textAlign & TA_BASELINE) {
    case TA_BASELINE: break;
    case TA_BOTTOM: y = -metrics.descent(); break;
    default: y = metrics.ascent(); break;
    }

    painter_.save();
    painter_.setWorldTransform(toTarget() * base_);
    if (rect && (options & ETO_CLIPPED))
        painter_.setClipRect(*rect, Qt::IntersectClip);
    QTransform frame = base_;
    const QPointF anchor = mapPoint(logical);
    frame.translate(anchor.x(), anchor.y());
    frame.rotate(-lf.escapement / 10.0);
    painter_.setWorldTransform(frame);
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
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
        const double logicalWidth = width / scaleX();
        if ((dc_.textAlign & TA_CENTER) == 0)
            dc_.position.rx() += logicalWidth;
        else if ((dc_.textAlign & TA_CENTER) == TA_RIGHT)
            dc_.position.rx() -= logicalWidth;
    }
}

void Player::dispatch(const Record& r)
{
    const std::uint64_t n = r.count();
    switch (r.function()) {
    // --- state -------------------------------------------------------------------------
    case META_SAVEDC:
        if (saved_.size() < kMaxSavedStates && spend(kShapeWork / 10))
            saved_.push_back(dc_);
        break;
    case META_RESTOREDC: {
        // Negative: that many levels back; positive: the absolute level.
        const int which = r.s(0);
        std::int64_t level = which < 0 ? std::int64_t(saved_.size()) + which : std::int64_t(which) - 1;
        if (level >= 0 && level < std::int64_t(saved_.size())
            && spendOnClip(saved_[std::size_t(level)].clip ? saved_[std::size_t(level)].clip->rectCount() : 0)) {
            dc_ = saved_[std::size_t(level)];
            saved_.resize(std::size_t(level));
            applyClip();
        }
        break;
    }
    case META_SETWINDOWORG: dc_.windowOrg = QPointF(r.s(1), r.s(0)); break;
    case META_SETWINDOWEXT: dc_.windowExt = QPointF(r.s(1), r.s(0)); break;
    case META_OFFSETWINDOWORG: dc_.windowOrg += QPointF(r.s(1), r.s(0)); break;
    case META_SCALEWINDOWEXT: {
        const int yDen = r.s(0), yNum = r.s(1), xDen = r.s(2), xNum = r.s(3);
        if (xDen != 0 && yDen != 0)
            dc_.windowExt = QPointF(dc_.windowExt.x() * xNum / xDen, dc_.windowExt.y() * yNum / yDen);
        break;
    }
    case META_SETMAPMODE:
    case META_SETVIEWPORTORG:
    case META_SETVIEWPORTEXT:
    case META_OFFSETVIEWPORTORG:
    case META_SCALEVIEWPORTEXT:
        break;  // the target is the viewport
    case META_SETBKMODE: dc_.bkMode = r.u(0) == TRANSPARENT ? TRANSPARENT : OPAQUE; break;
    case META_SETBKCOLOR: dc_.bkColor = colorRef(r.u32(0), palette()); break;
    case META_SETTEXTCOLOR: dc_.textColor = colorRef(r.u32(0), palette()); break;
    case META_SETTEXTALIGN: dc_.textAlign = r.u(0); break;
    case META_SETPOLYFILLMODE: dc_.polyFillMode = r.u(0) == WINDING ? WINDING : ALTERNATE; break;
    case META_SETROP2: {
        const int mode = r.u(0);
        dc_.rop2 = mode >= R2_BLACK && mode <= R2_WHITE ? mode : R2_COPYPEN;
        break;
    }
    case META_SETSTRETCHBLTMODE:
    case META_SETRELABS:
    case META_SETTEXTCHAREXTRA:
    case META_REALIZEPALETTE:
    case META_SETPALENTRIES:
        break;

    // --- objects -----------------------------------------------------------------------
    case META_CREATEPENINDIRECT: addObject(readPen(r)); break;
    case META_CREATEBRUSHINDIRECT: addObject(readBrush(r)); break;
    case META_CREATEFONTINDIRECT: addObject(readFont(r)); break;
    case META_CREATEPALETTE: {
        auto colors = std::make_shared<std::vector<QRgb>>();
        const std::uint16_t count = r.u(1);
        for (std::uint64_t i = 0; i < count && 2 + 2 * i + 1 < n; ++i) {
            const std::uint32_t e = r.u32(2 + 2 * i);
            colors->push_back(qRgb(int(e & 0xFF), int((e >> 8) & 0xFF), int((e >> 16) & 0xFF)));
        }
        addObject(LogPalette{std::move(colors)});
        break;
    }
    case META_DIBCREATEPATTERNBRUSH: {
        LogBrush brush;
        brush.style = BS_DIBPATTERN;
        brush.pattern = patternFromDib(r);
        if (brush.pattern.isNull())
            brush.color = Qt::gray;
        addObject(std::move(brush));
        break;
    }
    case META_CREATEPATTERNBRUSH: {
        // Device-dependent pattern bitmaps: a grey fill stands in for them.
        LogBrush brush;
        brush.color = Qt::gray;
        addObject(std::move(brush));
        break;
    }
    case META_CREATEREGION: addObject(readRegion(r)); break;
    case META_SELECTOBJECT: selectObject(r.u(0)); break;
    case META_SELECTPALETTE: {
        const std::uint16_t index = r.u(0);
        if (index < objects_.size() && objects_[index])
            if (auto* palette = std::get_if<LogPalette>(&*objects_[index]))
                dc_.palette = palette->colors;
        break;
    }
    case META_DELETEOBJECT: {
        deleteObject(r.u(0));
        break;
    }

    // --- clipping ----------------------------------------------------------------------
    case META_INTERSECTCLIPRECT:
        if (drawable() && spendOnClip(1))
            setClip(currentClip() & targetRect(rectFromEdges(r.s(3), r.s(2), r.s(1), r.s(0))));
        break;
    case META_EXCLUDECLIPRECT:
        if (drawable() && spendOnClip(1))
            setClip(currentClip() - targetRect(rectFromEdges(r.s(3), r.s(2), r.s(1), r.s(0))));
        break;
    case META_SELECTCLIPREGION: {
        const std::uint16_t index = r.u(0);
        const LogRegion* region = nullptr;
        if (index < objects_.size() && objects_[index])
            region = std::get_if<LogRegion>(&*objects_[index]);
        selectClipRegion(region);
        break;
    }
    case META_OFFSETCLIPRGN:
        if (dc_.clip && drawable() && spendOnClip(0)) {
            const QTransform t = toTarget();
            setClip(dc_.clip->translated(whole(r.s(1) * t.m11()), whole(r.s(0) * t.m22())));
        }
        break;

    // --- lines and figures -------------------------------------------------------------
    case META_MOVETO: dc_.position = QPointF(r.s(1), r.s(0)); break;
    case META_LINETO: {
        const QPointF to(r.s(1), r.s(0));
        if (beginShape(true, false, shapeWork(true, false, {}, QLineF(dc_.position, to).length(), 1)))
            painter_.drawLine(dc_.position, to);
        dc_.position = to;
        break;
    }
    case META_POLYLINE:
    case META_POLYGON: {
        const std::uint64_t count = std::min<std::uint64_t>(r.u(0), (n - std::min<std::uint64_t>(n, 1)) / 2);
        if (count == 0)
            break;
        const QPolygonF points = readPoints(r, 1, count);
        const bool polygon = r.function() == META_POLYGON;
        const double work = shapeWork(true, polygon, points.boundingRect(), lengthOf(points, polygon), double(count))
            + pointsWork(points);
        if (beginShape(true, polygon, work)) {
            if (polygon)
                painter_.drawPolygon(points, dc_.polyFillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
            else
                painter_.drawPolyline(points);
        }
        break;
    }
    case META_POLYPOLYGON: {
        const std::uint64_t polygons = r.u(0);
        if (polygons == 0 || polygons + 1 > n)
            break;
        std::uint64_t total = 0;
        for (std::uint64_t i = 0; i < polygons; ++i)
            total += r.u(1 + i);
        const std::uint64_t first = 1 + polygons;
        if (first + 2 * total > n)
            break;
        QPainterPath path;
        path.setFillRule(dc_.polyFillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
        std::uint64_t at = first;
        double length = 0, work = 0;
        for (std::uint64_t i = 0; i < polygons; ++i) {
            const std::uint64_t count = r.u(1 + i);
            if (count > 0) {
                const QPolygonF points = readPoints(r, at, count);
                length += lengthOf(points, true);
                work += pointsWork(points);
                // Reading the points is cheap; building the path of a hopeless figure is not.
                if (!spend(double(count) * kRecordWork))
                    return;
                path.addPolygon(points);
                path.closeSubpath();
            }
            at += 2 * count;
        }
        if (beginShape(true, true, work + shapeWork(true, true, path.boundingRect(), length, double(total))))
            painter_.drawPath(path);
        break;
    }
    case META_RECTANGLE: {
        const QRectF box = rectFromEdges(r.s(3), r.s(2), r.s(1), r.s(0));
        if (beginShape(true, true, shapeWork(true, true, box, perimeterOf(box), 4, true)))
            painter_.drawRect(box);
        break;
    }
    case META_ROUNDRECT: {
        const QRectF box = rectFromEdges(r.s(5), r.s(4), r.s(3), r.s(2));
        if (beginShape(true, true, shapeWork(true, true, box, perimeterOf(box), kCurveSegments) + kCurveWork))
            painter_.drawRoundedRect(box, std::abs(r.s(1)) / 2.0, std::abs(r.s(0)) / 2.0, Qt::AbsoluteSize);
        break;
    }
    case META_ELLIPSE: {
        const QRectF box = rectFromEdges(r.s(3), r.s(2), r.s(1), r.s(0));
        if (beginShape(true, true, shapeWork(true, true, box, perimeterOf(box), kCurveSegments) + kCurveWork))
            painter_.drawEllipse(box);
        break;
    }
    case META_ARC:
    case META_PIE:
    case META_CHORD:
        if (n >= 8)
            drawArcFamily(r);
        break;
    case META_SETPIXEL:
        if (drawable() && n >= 4 && spend(kPixelWork)) {
            const QPointF p = mapPoint(QPointF(r.s(3), r.s(2)));
            painter_.setWorldTransform(base_);
            painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter_.fillRect(QRectF(std::floor(p.x()), std::floor(p.y()), 1, 1), colorRef(r.u32(0), palette()));
        }
        break;

    // --- text --------------------------------------------------------------------------
    case META_TEXTOUT: {
        const std::uint64_t length = std::min<std::uint64_t>(r.u(0), r.byteCount() - std::min<std::uint64_t>(r.byteCount(), 2));
        const std::uint64_t after = 1 + (length + 1) / 2;  // words before the position
        drawText(QPointF(r.s(after + 1), r.s(after)), r.bytes(2).first(length), 0, std::nullopt, nullptr, 0);
        break;
    }
    case META_EXTTEXTOUT: {
        const int options = r.u(3);
        const bool hasRect = options & (ETO_OPAQUE | ETO_CLIPPED);
        const std::uint64_t textWord = hasRect ? 8 : 4;
        std::optional<QRectF> rect;
        if (hasRect)
            rect = rectFromEdges(r.s(4), r.s(5), r.s(6), r.s(7));
        const auto available = r.bytes(2 * textWord);
        const std::uint64_t length = std::min<std::uint64_t>(r.u(2), available.size());
        drawText(QPointF(r.s(1), r.s(0)), available.first(length), options, rect, &r, textWord + (length + 1) / 2);
        break;
    }

    // --- bitmaps -----------------------------------------------------------------------
    case META_PATBLT:
        patBlt(r.u32(0), rectFromEdges(r.s(5), r.s(4), double(r.s(5)) + r.s(3), double(r.s(4)) + r.s(2)));
        break;
    case META_DIBBITBLT:
    case META_DIBSTRETCHBLT:
    case META_STRETCHDIB:
        blit(r);
        break;

    default:
        break;  // records we do not play are skipped by their size
    }
}

bool Player::play(std::uint64_t offset, QString* error)
{
    auto failWith = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    applyClip();
    for (std::int64_t played = 0;; ++played) {
        if (offset == file_.size())
            return true;  // the records end without an end record
        if (!file_.has(offset, 6))
            return failWith(QStringLiteral("Invalid metafile: truncated record at offset %1").arg(offset));
        const std::uint64_t words = file_.u32le(offset);
        const std::uint16_t function = file_.u16le(offset + 4);
        if (words < 3)
            return failWith(QStringLiteral("Invalid metafile: record of size %1 at offset %2").arg(words).arg(offset));
        if (!file_.has(offset, 2 * words))
            return failWith(QStringLiteral("Invalid metafile: record at offset %1 runs past the end of the file").arg(offset));
        if (function == META_EOF)
            return true;
        if (spend(kRecordWork))
            dispatch(Record(file_, offset, words, function));
        if (overBudget())
            return failWith(QStringLiteral("Invalid metafile: record %1 needs more work than the file's size allows")
                                .arg(played + 1));
        offset += 2 * words;
    }
}

} // namespace

std::int64_t wmfWorkBudget(std::uint64_t fileBytes, double visiblePixels)
{
    return std::int64_t(kBaseWork + kWorkPerByte * double(fileBytes) + kWorkPerPixel * std::max(0.0, visiblePixels));
}

WmfPlayback playWmf(std::span<const std::uint8_t> data, QPainter& painter, const QRectF& target)
{
    WmfPlayback result;
    const WmfParseResult parsed = parseWmf(data);
    if (!parsed.ok) {
        result.error = parsed.error;
        return result;
    }
    const ByteReader file(data);
    constexpr std::uint64_t kRecordsAt = 22 + 18;
    painter.save();
    Player player(file, painter, target, parsed.header);
    result.budget = player.workLeft();
    result.ok = player.play(kRecordsAt, &result.error);
    result.overBudget = player.overBudget();
    result.work = result.budget - player.workLeft();
    painter.restore();
    return result;
}

} // namespace imaging::codecs
