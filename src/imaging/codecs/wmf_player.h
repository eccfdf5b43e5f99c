// The metafile player's inside, shared by the files that make it up: the record functions and
// constants, the device context's state and objects, the parameters of a record, and the
// Player that walks the records. wmf_player.cpp keeps the state and the objects and draws the
// figures, wmf_text.cpp draws text, wmf_blit.cpp transfers bitmaps. Callers use playWmf()
// (wmf.h).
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
#pragma once

#include "imaging/codecs/bytes.h"
#include "imaging/codecs/wmf.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QRegion>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <variant>
#include <vector>

namespace imaging::codecs::wmf {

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

// Text of a record in Windows code page 1252, which text records use for Western fonts.
QString decodeText(std::span<const std::uint8_t> bytes);

class Player {
public:
    Player(const ByteReader& file, QPainter& painter, const QRectF& target, const PlaceableHeader& header);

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

    QPen makePen() const;
    QBrush makeBrush() const;
    // Prepares the painter for a figure in logical units, charging its work; false when nothing
    // is to be drawn.
    bool beginShape(bool withPen, bool withBrush, double work);

    QPolygonF readPoints(const Record& r, std::uint64_t firstWord, std::uint64_t n) const
    {
        QPolygonF points;
        points.reserve(qsizetype(n));
        for (std::uint64_t i = 0; i < n; ++i)
            points.append(QPointF(r.s(firstWord + 2 * i), r.s(firstWord + 2 * i + 1)));
        return points;
    }

    // --- objects (wmf_player.cpp) ------------------------------------------------------
    // An object takes the lowest free slot: the lowest deleted one, or else the first never
    // used. Kept in two parts so that a file of many objects does not scan the table each time.
    void addObject(GdiObject object);
    void deleteObject(std::size_t index);
    const std::vector<QRgb>& palette() const
    {
        static const std::vector<QRgb> none;
        return dc_.palette ? *dc_.palette : none;
    }
    void selectObject(std::uint16_t index);
    void selectClipRegion(const LogRegion* region);
    LogPen readPen(const Record& r) const;
    LogBrush readBrush(const Record& r) const;
    LogFont readFont(const Record& r) const;
    LogRegion readRegion(const Record& r);

    // --- figures and the records' dispatch (wmf_player.cpp) ----------------------------
    void drawArcFamily(const Record& r);
    void dispatch(const Record& r);

    // --- text (wmf_text.cpp) -----------------------------------------------------------
    void drawText(QPointF logical, std::span<const std::uint8_t> bytes, int options,
                  std::optional<QRectF> rect, const Record* dxRecord, std::uint64_t dxWord);

    // --- bitmaps (wmf_blit.cpp) --------------------------------------------------------
    // A record's bitmap, decoded within what is left of the bitmap budget.
    struct RecordBitmap {
        QImage image;  // null when the bitmap cannot be decoded
        bool topDown = false;
    };
    RecordBitmap dibFrom(const Record& r, std::uint64_t at, int usage);
    QImage patternFromDib(const Record& r);
    void blit(const Record& r);
    void patBlt(std::uint32_t rop, const QRectF& logical);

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

} // namespace imaging::codecs::wmf
