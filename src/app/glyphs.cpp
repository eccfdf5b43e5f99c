/*
 * Paints the command button pictures and the window icon with QPainter calls, so no image files
 * are needed. glyphIcon passes its Glyph to draw, which clears a 32 x 32 pixmap and composes the
 * picture from the helpers and strokes of its own, all in pixel coordinates. The helpers leave the
 * painter's pen and brush changed, so whatever is drawn after one must set what it needs.
 * programIconImage stands apart: it paints on a 32 unit grid scaled to the wanted size, and
 * programIcon collects its results.
 */
#include "app/glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// QColor is a plain value, so these may be built before the application object exists; a QPixmap
// here could not.
const QColor kInk(40, 40, 40);
const QColor kPaper(250, 250, 250);
const QColor kFolder(235, 190, 70);
const QColor kBlue(40, 110, 200);
const QColor kRed(200, 40, 40);
const QColor kGreen(40, 150, 60);

// The outline cuts off the top right corner, and two inner lines mark the fold. The fold is 30% of
// the width in both directions, so a page 12 wide has one of 3.6.
void page(QPainter& p, QRectF r)
{
    QPainterPath path;
    const qreal fold = r.width() * 0.3;
    path.moveTo(r.topLeft());
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.bottomRight());
    path.lineTo(r.bottomLeft());
    path.closeSubpath();
    p.setPen(QPen(kInk, 1.2));
    p.setBrush(kPaper);
    p.drawPath(path);
    p.drawLine(QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold));
    p.drawLine(QPointF(r.right() - fold, r.top() + fold), QPointF(r.right(), r.top() + fold));
}

// The tab goes first and the body covers its lower quarter: the tab takes the top 20% of the
// height and the body starts at 15%.
void folder(QPainter& p, QRectF r)
{
    p.setPen(QPen(kInk, 1.2));
    p.setBrush(kFolder.darker(110));
    p.drawRect(QRectF(r.left(), r.top(), r.width() * 0.4, r.height() * 0.2));
    p.setBrush(kFolder);
    p.drawRect(QRectF(r.left(), r.top() + r.height() * 0.15, r.width(), r.height() * 0.85));
}

void arrow(QPainter& p, QPointF from, QPointF to, QColor colour)
{
    p.setPen(QPen(colour, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to);
    // Runs from the tip back to the tail, because setLength and setAngle keep a line's first
    // point. Both barbs therefore start at the tip; an arrow pointing right has a line angle of
    // 180, and barbs at 215 and 145.
    const QLineF line(to, from);
    QLineF a = line;
    a.setLength(7);
    a.setAngle(line.angle() + 35);
    QLineF b = line;
    b.setLength(7);
    b.setAngle(line.angle() - 35);
    p.drawLine(a);
    p.drawLine(b);
}

void printer(QPainter& p)
{
    p.setPen(QPen(kInk, 1.2));
    p.setBrush(kPaper);
    p.drawRect(QRectF(9, 3, 14, 10));
    p.setBrush(QColor(170, 170, 180));
    // Painted after the upper sheet and before the lower one, so that the first seems to go in
    // behind the body and the second to come out in front.
    p.drawRoundedRect(QRectF(3, 12, 26, 11), 2, 2);
    p.setBrush(kPaper);
    p.drawRect(QRectF(8, 19, 16, 10));
    p.setPen(QPen(kInk, 1));
    p.drawLine(QPointF(11, 23), QPointF(21, 23));
    p.drawLine(QPointF(11, 26), QPointF(19, 26));
    p.setBrush(kGreen);
    p.drawEllipse(QPointF(25, 15.5), 1.3, 1.3);
}

QPixmap draw(Glyph glyph)
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (glyph) {
    case Glyph::Move:
        page(p, QRectF(3, 3, 12, 15));
        folder(p, QRectF(14, 15, 16, 13));
        arrow(p, QPointF(9, 22), QPointF(20, 22), kBlue);
        break;
    case Glyph::Copy:
        page(p, QRectF(4, 3, 15, 19));
        page(p, QRectF(13, 10, 15, 19));
        break;
    case Glyph::Delete:
        page(p, QRectF(6, 3, 17, 22));
        p.setPen(QPen(kRed, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(14, 15), QPointF(28, 29));
        p.drawLine(QPointF(28, 15), QPointF(14, 29));
        break;
    // The braces give f a scope of its own; without them the later case labels would jump over its
    // initialisation, which C++ rejects.
    case Glyph::Rename: {
        page(p, QRectF(3, 3, 18, 24));
        p.setPen(QPen(kInk, 1));
        QFont f = p.font();
        f.setPixelSize(9);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(4, 9, 16, 10), Qt::AlignCenter, QStringLiteral("ab"));
        p.setPen(QPen(kBlue, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(15, 28), QPointF(28, 15));
        p.setPen(QPen(kInk, 1.5));
        p.drawLine(QPointF(13, 30), QPointF(15, 28));
        break;
    }
    case Glyph::Print:
        printer(p);
        break;
    case Glyph::PrintSetUp:
        printer(p);
        p.setPen(QPen(kBlue, 2.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(24, 8), 5, 5);
        for (int i = 0; i < 8; ++i) {
            // setAngle turns the line about its start, so the start is moved only afterwards. Of
            // the 7 pixels the outer 30% is left, from radius 4.9 to 7, as a tooth on the circle
            // of radius 5.
            QLineF spoke(QPointF(24, 8), QPointF(31, 8));
            spoke.setAngle(i * 45);
            spoke.setP1(spoke.pointAt(0.7));
            p.drawLine(spoke);
        }
        break;
    case Glyph::View:
        p.setPen(QPen(kInk, 2));
        p.setBrush(QColor(200, 225, 250));
        p.drawEllipse(QPointF(13, 13), 9, 9);
        p.setPen(QPen(kInk, 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(20, 20), QPointF(28, 28));
        break;
    case Glyph::ThumbSize:
        p.setPen(QPen(kInk, 1));
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c) {
                p.setBrush(r == c ? QColor(120, 180, 230) : QColor(140, 200, 120));
                p.drawRect(QRectF(4 + c * 10, 4 + r * 10, 8, 8));
            }
        arrow(p, QPointF(16, 27), QPointF(29, 27), kRed);
        arrow(p, QPointF(27, 16), QPointF(27, 29), kRed);
        break;
    case Glyph::Help: {
        p.setPen(QPen(kBlue.darker(130), 1.5));
        p.setBrush(kBlue);
        p.drawEllipse(QPointF(16, 16), 13, 13);
        QFont f = p.font();
        f.setPixelSize(20);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    case Glyph::Exit:
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(QColor(150, 100, 60));
        p.drawRect(QRectF(4, 3, 14, 26));
        p.setBrush(QColor(210, 160, 90));
        // The leaf shares the frame's left edge, but its free side runs from y 6 to 31, lower than
        // the frame, so the door looks open.
        p.drawPolygon(QPolygonF({QPointF(4, 3), QPointF(13, 6), QPointF(13, 31), QPointF(4, 29)}));
        arrow(p, QPointF(16, 16), QPointF(30, 16), kGreen);
        break;
    }
    return pm;
}

} // namespace

QImage programIconImage(int size)
{
    QImage pm(size, size, QImage::Format_ARGB32_Premultiplied);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Must come before the drawing. Pen widths scale as well: at size 16 the factor is 0.5, and
    // the 30 x 26 frame becomes 15 x 13.
    p.scale(size / 32.0, size / 32.0);
    p.setPen(QPen(QColor(90, 60, 30), 1.5));
    p.setBrush(QColor(160, 110, 60));
    p.drawRoundedRect(QRectF(1, 3, 30, 26), 2, 2);
    const QRectF inside(4, 6, 24, 20);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(150, 200, 245));
    p.drawRect(inside);
    p.setBrush(QColor(250, 210, 60));
    p.drawEllipse(QPointF(22, 11), 3, 3);
    p.setBrush(QColor(60, 150, 70));
    p.drawPolygon(QPolygonF({QPointF(4, 26), QPointF(11, 14), QPointF(17, 22), QPointF(21, 17),
                             QPointF(28, 26)}));
    return pm;
}

QIcon glyphIcon(Glyph glyph)
{
    return QIcon(draw(glyph));
}

QIcon programIcon()
{
    QIcon icon;
    // Each size is drawn afresh instead of being shrunk from one picture, which keeps the edges
    // clean.
    for (int size : {16, 32, 48})
        icon.addPixmap(QPixmap::fromImage(programIconImage(size)));
    return icon;
}
