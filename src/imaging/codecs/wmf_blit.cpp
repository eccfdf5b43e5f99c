// The metafile player's bitmap transfers: the bitmaps inside records (DIBs, decoded by dib.h),
// PatBlt, and the DibBitBlt, DibStretchBlt and StretchDIB blits with their raster operations.
#include "imaging/codecs/wmf_player.h"

#include "imaging/codecs/codec.h"
#include "imaging/codecs/dib.h"

namespace imaging::codecs::wmf {

namespace {

// Ternary raster operations that the blits and PatBlt tell apart.
constexpr std::uint32_t SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6,
                        SRCINVERT = 0x00660046, SRCERASE = 0x00440328, NOTSRCCOPY = 0x00330008,
                        NOTSRCERASE = 0x001100A6, MERGEPAINT = 0x00BB0226, PATCOPY = 0x00F00021,
                        PATINVERT = 0x005A0049, DSTINVERT = 0x00550009, BLACKNESS = 0x00000042,
                        WHITENESS = 0x00FF0062;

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

} // namespace

Player::RecordBitmap Player::dibFrom(const Record& r, std::uint64_t at, int usage)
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

QImage Player::patternFromDib(const Record& r)
{
    QImage image = dibFrom(r, 4, r.u(1)).image;
    // A pattern larger than a tile is of no use and costs memory per fill.
    if (!image.isNull() && (image.width() > 256 || image.height() > 256))
        image = image.copy(0, 0, std::min(image.width(), 256), std::min(image.height(), 256));
    return image;
}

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

} // namespace imaging::codecs::wmf
