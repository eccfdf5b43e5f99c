// The loading contract: how a file is read into a picture, decided and decoded away from any
// widget, and what the load found out.
#pragma once

#include "imaging/codecs/codec.h"
#include "imaging/graphics.h"

#include <QSize>
#include <QString>

#include <memory>

namespace imaging {

// What a load found out, made without touching any widget, so that it can run on a worker
// thread; the component applies it on the user-interface thread.
struct LoadOutcome {
    enum class Kind {
        Missing,       // no such file: empty picture, no message
        Raster,        // a raster decoder ran: see decoded
        DecoderRaised, // the decoder raised: empty picture, nothing shown
        Graphic,       // .WMF or .ICO loaded into graphic
        GraphicFailed, // .WMF or .ICO failed: raised out of the assignment with error
        Unknown,       // an extension no reader takes: raised with error
    };
    Kind kind = Kind::Missing;
    codecs::Format format = codecs::Format::Bmp;
    codecs::DecodeResult decoded;
    std::unique_ptr<Graphic> graphic;
    QString error;
};

// Thread-safe: decides the reader by the upper-cased first four characters of the extension
// and decodes at the given depth. target as in codecs::DecodeOptions. A load with a share is
// one of the decode-ahead's, beside others; one without is taken to run alone. The picture
// keeps the file's numbers; decoded.colourSpace says what they mean. With fileBytes, a raster
// file's whole content is handed back there too (for the metadata a conversion carries).
LoadOutcome loadImageFile(const QString& fileName, int bitsPerPixel, bool dither, QSize target = {},
                          codecs::DecodeBudget::Share* share = nullptr, QByteArray* fileBytes = nullptr);

// Page page (from 0) of a file of several pictures, as loadImageFile loads the first: a TIFF's
// page or an icon file's image (in the directory's order), decoded at the given depth, as a
// raster outcome. A file of another kind, or without that page, gives a failed decode.
LoadOutcome loadImagePage(const QString& fileName, int page, int bitsPerPixel, bool dither);

// "Reading bmp file failed", ... by format (jpg and tif for Jpeg and Tiff).
QString readFailedText(codecs::Format format);

} // namespace imaging
