// The metafile player: walks the records of a placeable metafile, keeps the device context's
// state and object table, and draws the lines and figures. Text is drawn in wmf_text.cpp,
// bitmaps in wmf_blit.cpp.
#include "imaging/codecs/wmf_player.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainterPath>

#include <numbers>

namespace imaging::codecs::wmf {

namespace {

// The low byte is red, then green, then blue: 0x000000FF gives pure red. With a high byte of 1 the
// low 16 bits index the palette instead, so 0x01000002 takes entry 2, and an index past the
// palette's end gives black.
QColor colorRef(std::uint32_t v, const std::vector<QRgb>& palette)
{
    if ((v >> 24) == 1) {  // an index into the selected palette
        const std::uint32_t index = v & 0xFFFF;
        return index < palette.size() ? QColor(palette[index]) : QColor(Qt::black);
    }
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

// The pen or brush colour plays the source. R2_BLACK and R2_WHITE can share plain painting because
// makePen and makeBrush swap in black or white; R2_NOP never gets here from a shape, since
// beginShape turns it away first.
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

} // namespace

Player::Player(const ByteReader& file, QPainter& painter, const QRectF& target, const PlaceableHeader& header)
    : file_(file), painter_(painter), target_(target),
      guiFonts_(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
{
    // The painter's own transform and clip are taken before any record is played, because drawing
    // later replaces the world transform with one that is built on base_.
    base_ = painter.worldTransform();
    if (painter.hasClipping())
        outerClip_ = painter.clipRegion();
    // In device coordinates: the part of the target that lies on the device. The work budget below
    // depends on it, so it must be final before workLeft_ is set.
    visible_ = base_.mapRect(target.normalized());
    if (const QPaintDevice* device = painter.device())
        visible_ &= QRectF(0, 0, device->width(), device->height());
    // A target that is flat or wholly off the device becomes a zero rectangle, so the diagonal and
    // the pixel count below are 0.
    if (!visible_.isValid())
        visible_ = QRectF();
    visibleDiagonal_ = std::hypot(visible_.width(), visible_.height());
    workLeft_ = wmfWorkBudget(file.size(), visible_.width() * visible_.height());
    // The window starts as the bounding box of the placeable header, so a file that sets no window
    // of its own still maps onto the target. Window records overwrite these two values.
    dc_.windowOrg = QPointF(header.left, header.top);
    dc_.windowExt = QPointF(double(header.right) - header.left, double(header.bottom) - header.top);
}

// Builds the pen from the selected LogPen at each shape, because its width class depends on the
// current scale and its colour on the current ROP2 mode.
QPen Player::makePen() const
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
    // The two axis scales are averaged geometrically, as a pen has only one width. A width of 3 at
    // scales 0.5 and 0.125 gives 3 * 0.25 = 0.75, which makes a cosmetic pen.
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
        // The cap and join bits matter for wide pens only. Without them both are round, unlike the
        // square cap and bevel join that a QPen has by default.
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

// Under R2_BLACK and R2_WHITE the colour is replaced and patterns are ignored, which lets rop2Mode
// treat both modes as plain painting. A hatch number outside 0 to 5 gives a solid fill.
QBrush Player::makeBrush() const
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
            // The brush transform cancels the scale of toTarget: with m11 at 0.25 the pattern is
            // enlarged 4 times, so the two multiply to 1. A zero scale is left alone, since it has
            // no inverse.
            const QTransform t = toTarget();
            if (t.m11() != 0 && t.m22() != 0)
                brush.setTransform(QTransform::fromScale(1 / t.m11(), 1 / t.m22()));
            return brush;
        }
        // A pattern brush without a usable image ends here with its plain colour, which dispatch
        // sets to grey for that case.
        return QBrush(colour);
    default: return QBrush(colour);
    }
}

// The gate before each line or figure: it charges the work and loads the painter from dc_. When it
// returns false the caller must not draw. The tests run in this order so that an undrawable shape
// or an R2_NOP costs nothing.
bool Player::beginShape(bool withPen, bool withBrush, double work)
{
    if (!drawable() || dc_.rop2 == R2_NOP || !spend(work))
        return false;
    // Points go through toTarget first and the caller's transform second. Qt applies the left
    // factor first, so the order of the product matters.
    painter_.setWorldTransform(toTarget() * base_);
    painter_.setCompositionMode(rop2Mode(dc_.rop2));
    painter_.setPen(withPen ? makePen() : QPen(Qt::NoPen));
    painter_.setBrush(withBrush ? makeBrush() : QBrush(Qt::NoBrush));
    painter_.setBackgroundMode(dc_.bkMode == TRANSPARENT ? Qt::TransparentMode : Qt::OpaqueMode);
    painter_.setBackground(dc_.bkColor);
    return true;
}

// Records name objects by slot number, so slots must be handed out as the file's writer expected,
// with freed slots filled before new ones. After three objects in slots 0 to 2 and a delete of 1,
// the next object gets 1 and the one after it 3. For this reason a create record has to add an
// object even when its content could not be read.
void Player::addObject(GdiObject object)
{
    if (!freed_.empty()) {
        const std::size_t slot = *freed_.begin();
        freed_.erase(freed_.begin());
        objects_[slot] = std::move(object);
        return;
    }
    // unused_ is the next slot that has not held an object yet; everything below it is either
    // occupied or listed in freed_.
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

// Only an occupied slot is released, so a repeated delete or a wrong index changes nothing. A
// deleted pen, brush or font stays in use if selected, since selectObject copied it into dc_.
void Player::deleteObject(std::size_t index)
{
    if (index < objects_.size() && objects_[index]) {
        objects_[index].reset();
        freed_.insert(index);
    }
}

// An empty slot or an index past the table leaves the selection as it was. A region acts as a clip
// here; a palette is ignored, because META_SELECTPALETTE handles it.
void Player::selectObject(std::uint16_t index)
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

// A null region removes the metafile's clip at no charge. Otherwise the region is mapped with the
// transform in force now, so window changes that come later do not move it. The charge grows with
// its rectangles.
void Player::selectClipRegion(const LogRegion* region)
{
    if (!region) {
        dc_.clip.reset();
        applyClip();
    } else if (drawable() && spendOnClip(region->region.rectCount())) {
        setClip(toTarget().map(region->region));
    }
}

// Word 2 is skipped: the width is stored as a point of which only x counts. A palette colour is
// resolved here, so a palette selected later does not change the pen.
LogPen Player::readPen(const Record& r) const
{
    LogPen pen;
    pen.style = r.u(0);
    pen.width = r.s(1);
    pen.color = colorRef(r.u32(3), palette());
    return pen;
}

// As in readPen, a palette colour is resolved when the brush is created, not when it is used.
LogBrush Player::readBrush(const Record& r) const
{
    LogBrush brush;
    brush.style = r.u(0);
    brush.color = colorRef(r.u32(1), palette());
    brush.hatch = r.u(3);
    if (brush.style == BS_PATTERN || brush.style == BS_DIBPATTERN)
        brush.style = BS_SOLID;  // no bitmap in this record to make a pattern from
    return brush;
}

// Words 1 and 3, the width and the orientation, are not used. The single-byte fields start at byte
// 10, behind five words.
LogFont Player::readFont(const Record& r) const
{
    LogFont font;
    font.height = r.s(0);
    font.escapement = r.s(2);
    font.weight = r.s(4);
    const auto bytes = r.bytes(10);
    // Fields beyond the end of a short record read as 0, so a record cut off before its face name
    // still gives a font.
    auto byteAt = [&](std::size_t i) { return i < bytes.size() ? bytes[i] : std::uint8_t(0); };
    font.italic = byteAt(0) != 0;
    font.underline = byteAt(1) != 0;
    font.strikeOut = byteAt(2) != 0;
    font.pitchAndFamily = byteAt(7);
    QByteArray face;
    // The face name takes at most 32 bytes and may lack its terminating zero, so the loop also
    // stops at that limit and at the end of the record.
    for (std::size_t i = 8; i < bytes.size() && i < 8 + 32 && bytes[i] != 0; ++i)
        face.append(char(bytes[i]));
    font.face = decodeText(std::span(reinterpret_cast<const std::uint8_t*>(face.constData()), std::size_t(face.size())));
    return font;
}

// Builds the region from its scans. Each scan is a count, top, bottom, that many x edges, and the
// count again, so one with two edges takes 6 words. When the record, the rectangle limit or the
// budget ends the loop early, the scans read so far are kept.
LogRegion Player::readRegion(const Record& r)
{
    LogRegion result;
    const int scans = r.s(5);
    // QRect built from two points includes its second corner, while the record's right and bottom
    // lie just outside, hence the - 1.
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
        // Edges come in left and right pairs: 10, 20, 30, 40 adds two rectangles, each 10 wide. An
        // odd last edge has no partner and is ignored, and pairs with no area are skipped below.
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

// Draws arcs, pies and chords, which share one record layout and differ only in how the path is
// closed and whether it is filled.
void Player::drawArcFamily(const Record& r)
{
    // Parameters: end point, start point, then the bounding box (bottom, right, top, left).
    const QRectF box = rectFromEdges(r.s(7), r.s(6), r.s(5), r.s(4));
    const QPointF start(r.s(3), r.s(2)), end(r.s(1), r.s(0));
    // This also keeps the angle computation from dividing by a zero radius.
    if (box.width() <= 0 || box.height() <= 0)
        return;
    const QPointF c = box.center();
    const double rx = box.width() / 2, ry = box.height() / 2;
    // Angles of the radial points on the ellipse's own parameter, as QPainterPath takes them.
    auto angle = [&](QPointF p) { return std::atan2(-(p.y() - c.y()) / ry, (p.x() - c.x()) / rx) * 180.0 / std::numbers::pi; };
    // y is negated because it grows downwards while Qt's angles run counter-clockwise. In a box
    // 200 wide and 100 high centred on (100, 50), a start at (200, 50) gives 0 degrees and an end
    // at (100, 0) gives 90.
    const double a0 = angle(start);
    double sweep = angle(end) - a0;
    // Both angles lie between -180 and 180, so adding 360 once is enough: from 90 to 0 the
    // difference of -90 becomes a sweep of 270.
    if (sweep <= 0)
        sweep += 360;  // counter-clockwise; equal points give the whole ellipse

    QPainterPath path;
    const std::uint16_t f = r.function();
    // Starting at the centre gives the pie its two radii. The others move straight to the start of
    // the arc, since arcTo would otherwise join it to the path's current point by a line.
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

// Plays one record. State records change dc_, and shapes read it when they are drawn. Parameters
// are mostly stored last argument first, so y comes before x and boxes run bottom, right, top,
// left. Handlers may give up silently when spend refuses, because play checks the budget after
// each record.
void Player::dispatch(const Record& r)
{
    const std::uint64_t n = r.count();
    switch (r.function()) {
    // --- state -------------------------------------------------------------------------
    case META_SAVEDC:
        // A saved state is a full copy of dc_, so the number of levels is capped and each save is
        // charged.
        if (saved_.size() < kMaxSavedStates && spend(kShapeWork / 10))
            saved_.push_back(dc_);
        break;
    case META_RESTOREDC: {
        // Negative: that many levels back; positive: the absolute level.
        const int which = r.s(0);
        // With three saved states, -1 gives level 2, the newest, and 1 gives level 0, the oldest.
        // A value of 0 gives -1 and is ignored, as is a level that does not exist.
        std::int64_t level = which < 0 ? std::int64_t(saved_.size()) + which : std::int64_t(which) - 1;
        if (level >= 0 && level < std::int64_t(saved_.size())
            && spendOnClip(saved_[std::size_t(level)].clip ? saved_[std::size_t(level)].clip->rectCount() : 0)) {
            dc_ = saved_[std::size_t(level)];
            // The restored state is removed together with all the states above it.
            saved_.resize(std::size_t(level));
            applyClip();
        }
        break;
    }
    case META_SETWINDOWORG: dc_.windowOrg = QPointF(r.s(1), r.s(0)); break;
    case META_SETWINDOWEXT: dc_.windowExt = QPointF(r.s(1), r.s(0)); break;
    case META_OFFSETWINDOWORG: dc_.windowOrg += QPointF(r.s(1), r.s(0)); break;
    // A zero in either denominator drops the whole record. Computing in doubles keeps fractions:
    // an extent of 1001 scaled by 1/2 becomes 500.5.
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
        // Each entry takes two words from word 2 on. The loop stops where the record ends even if
        // count promises more, so the palette can be shorter than declared.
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
    // The brush must be added although its bitmap is not used, or later objects would land in the
    // wrong slots.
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
        // An empty slot, a wrong index or an object of another kind leaves region null, and
        // selectClipRegion then removes the clip.
        if (index < objects_.size() && objects_[index])
            region = std::get_if<LogRegion>(&*objects_[index]);
        selectClipRegion(region);
        break;
    }
    case META_OFFSETCLIPRGN:
        // The clip is kept in target units, so the logical offset is scaled but not shifted: 100
        // units at m11 = 0.5 move it by 50. Without a clip there is nothing to move.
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
        // The position moves even if the line was not drawn, because the next line starts from
        // here.
        dc_.position = to;
        break;
    }
    case META_POLYLINE:
    case META_POLYGON: {
        // The declared count is cut to the points that fit behind the count word: with n = 8 and
        // 10 declared, (8 - 1) / 2 = 3 are drawn. The inner min keeps the unsigned subtraction
        // from wrapping when n is 0.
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
        // The point counts, one word per polygon, must fit in the record before they are summed.
        if (polygons == 0 || polygons + 1 > n)
            break;
        std::uint64_t total = 0;
        for (std::uint64_t i = 0; i < polygons; ++i)
            total += r.u(1 + i);
        const std::uint64_t first = 1 + polygons;
        // Unlike a single polygon, a figure with missing points is skipped whole. Two polygons of
        // 3 and 4 points start at word 3 and need 3 + 14 = 17 words.
        if (first + 2 * total > n)
            break;
        QPainterPath path;
        // All the polygons go into one path, so that the fill rule works across them and an inner
        // one can cut a hole.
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
        // Words 0 and 1 hold the height and width of the corner ellipse, which are halved into
        // radii when drawing. The box follows from word 2.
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
        // drawArcFamily reads words 0 to 7.
        if (n >= 8)
            drawArcFamily(r);
        break;
    case META_SETPIXEL:
        if (drawable() && n >= 4 && spend(kPixelWork)) {
            // The point is already mapped to the target here, so only base_ is set as the
            // transform; with toTarget in it the point would be mapped twice and the pixel scaled.
            const QPointF p = mapPoint(QPointF(r.s(3), r.s(2)));
            painter_.setWorldTransform(base_);
            painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter_.fillRect(QRectF(std::floor(p.x()), std::floor(p.y()), 1, 1), colorRef(r.u32(0), palette()));
        }
        break;

    // --- text --------------------------------------------------------------------------
    case META_TEXTOUT: {
        // The text is limited to the bytes behind the length word, which first() below relies on.
        // The inner min avoids wrapping when the record is shorter than that word.
        const std::uint64_t length = std::min<std::uint64_t>(r.u(0), r.byteCount() - std::min<std::uint64_t>(r.byteCount(), 2));
        // Text is padded to whole words: 5 bytes take 3 words, so after is 4, with y in word 4 and
        // x in word 5.
        const std::uint64_t after = 1 + (length + 1) / 2;  // words before the position
        drawText(QPointF(r.s(after + 1), r.s(after)), r.bytes(2).first(length), 0, std::nullopt, nullptr, 0);
        break;
    }
    case META_EXTTEXTOUT: {
        const int options = r.u(3);
        const bool hasRect = options & (ETO_OPAQUE | ETO_CLIPPED);
        // The rectangle is present only when one of the two options asks for it, so the text
        // starts at word 8 or word 4. drawText also gets the index of the first word behind the
        // padded text: for 5 bytes after a rectangle that is 8 + 3 = 11.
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
        // The record holds an origin and a size, so the right and bottom edges are computed: x is
        // in word 5 and the width in word 3.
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

// Walks the records from offset until an end record or the exact end of the data, which both count
// as success. Any other ending returns false with a reason, and what was drawn until then remains.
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
        // The size counts 16-bit words and includes the 3-word record header. Held in 64 bits, it
        // can be doubled to bytes without overflow.
        const std::uint64_t words = file_.u32le(offset);
        const std::uint16_t function = file_.u16le(offset + 4);
        // A smaller size could not hold its own header, and a size of 0 would keep the loop at the
        // same offset for ever.
        if (words < 3)
            return failWith(QStringLiteral("Invalid metafile: record of size %1 at offset %2").arg(words).arg(offset));
        if (!file_.has(offset, 2 * words))
            return failWith(QStringLiteral("Invalid metafile: record at offset %1 runs past the end of the file").arg(offset));
        if (function == META_EOF)
            return true;
        if (spend(kRecordWork))
            dispatch(Record(file_, offset, words, function));
        // Tested after dispatch, so that it also catches work refused inside a handler, such as a
        // costly figure, and not just the charge for the record itself.
        if (overBudget())
            return failWith(QStringLiteral("Invalid metafile: record %1 needs more work than the file's size allows")
                                .arg(played + 1));
        offset += 2 * words;
    }
}

} // namespace imaging::codecs::wmf

namespace imaging::codecs {

// The budget grows linearly with the file size and the visible pixels on top of a fixed base, so a
// tiny file still gets some work. Negative pixel counts are taken as 0.
std::int64_t wmfWorkBudget(std::uint64_t fileBytes, double visiblePixels)
{
    return std::int64_t(wmf::kBaseWork + wmf::kWorkPerByte * double(fileBytes)
                        + wmf::kWorkPerPixel * std::max(0.0, visiblePixels));
}

// Nothing touches the painter until the headers are accepted. The save and restore around playback
// hand it back with the caller's transform, clip, pen and modes, whether or not playback
// succeeded.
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
    wmf::Player player(file, painter, target, parsed.header);
    // Read before play starts, while the work left is still the whole budget; the work done is
    // later the difference between the two readings.
    result.budget = player.workLeft();
    result.ok = player.play(kRecordsAt, &result.error);
    result.overBudget = player.overBudget();
    result.work = result.budget - player.workLeft();
    painter.restore();
    return result;
}

} // namespace imaging::codecs
