#include "imaging/load_thumbnail.h"

#include "imaging/codecs/codec.h"
#include "imaging/codecs/colour_transform.h"
#include "imaging/codecs/file_io.h"
#include "imaging/codecs/pixels.h"

namespace imaging {

void toSrgb(codecs::DecodeResult& decoded)
{
    if (codecs::convertColours(decoded.image, decoded.colourSpace))
        decoded.colourSpace = codecs::ColourSpace::srgb();
}

LoadOutcome loadThumbnail(const QString& name, QSize size, int bitsPerPixel, bool dither,
                          codecs::DecodeBudget* budget)
{
    // Through a share even without a budget: a thumbnail is one of many, and its decode is not
    // given a thread of its own to make its picture's pages ahead.
    codecs::DecodeBudget::Share share(budget);
    // Below 24 bits the colours are reduced over the whole picture, so it is decoded in full.
    LoadOutcome outcome = loadImageFile(name, bitsPerPixel, dither, bitsPerPixel >= 24 ? size : QSize(), &share);
    if (outcome.kind == LoadOutcome::Kind::Raster) {
        // Stretching here keeps only thumbnail-sized pictures in flight; the drawing on the
        // user-interface thread then copies pixel for pixel, so the result is the same.
        QImage& image = outcome.decoded.image;
        if (!image.isNull() && image.size() != size)
            image = codecs::stretchNearest(image, size);
        toSrgb(outcome.decoded);
    }
    return outcome;
}

} // namespace imaging
