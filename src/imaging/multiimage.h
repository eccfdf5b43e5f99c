// TPMultiImage: the imaging component. It loads a file when its ImageName is set, holds the
// result in its Picture, paints it, and saves it in six formats.
#pragma once

#include "imaging/codecs/codec.h"
#include "imaging/graphics.h"
#include "platform/files.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <memory>

namespace imaging {

enum TImageReadRes { lAutoMatic, l4Bit, l8Bit, l24Bit };
enum TImageWriteRes { sAutoMatic, s4Bit, s8Bit, s24Bit };
enum TTifSaveCompress { sNONE, sLZW, sPackBits, sDeflate };

// Bits per pixel that lAutoMatic and sAutoMatic mean on a screen of the given depth:
// 4 for 4 or fewer, 8 for fewer than 16, 24 otherwise.
int autoBitsForScreen(int screenBits);

// The encoder options that the component's save settings give for a format: the depth of
// writeBits (GIF at most 8, JPEG always 24) and the JPEG, TIFF and PNG settings as they are.
codecs::EncodeOptions makeEncodeOptions(codecs::Format format, int writeBits, bool dither, int jpegQuality,
                                        int jpegSmoothing, TTifSaveCompress tifCompress, bool pngInterlaced);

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
// one of the decode-ahead's, beside others; one without is taken to run alone.
LoadOutcome loadImageFile(const QString& fileName, int bitsPerPixel, bool dither, QSize target = {},
                          codecs::DecodeBudget::Share* share = nullptr);

// A file encoded for a save, ahead of the save's file step; and, when staged, already written
// beside the name it is to take, its writing to the disk started.
struct EncodedFile {
    codecs::Format format = codecs::Format::Bmp;
    codecs::EncodeResult result;  // the outcome so far; when it failed, the codec's or the writer's text
    QByteArray bytes;             // the file, until it is staged
    std::unique_ptr<platform::FileReplacement> staged;
};

// The pixels a save writes for a picture: a bitmap as it is, an icon or a metafile drawn at
// its own size on white; null for an empty picture.
QImage imageToSave(const Picture& picture);
// The encoding half of a save, safe on any thread. A null image fails with the text that a
// save of an empty picture shows.
EncodedFile encodeForSave(const QImage& image, codecs::Format format, const codecs::EncodeOptions& options);
// Encodes as encodeForSave does, straight into a file written beside path (absolute), and
// starts its writing to the disk without waiting; safe on any thread. The save's file step
// then makes it durable, if that has not been done, and puts it in place. The encoder writes
// through a small buffer, so that a codec which streams (codecs::Codec::encodeTo) never holds
// the whole file in memory. A failure, the codec's or the writer's, is kept in the result.
EncodedFile encodeAndStage(const QImage& image, codecs::Format format, const codecs::EncodeOptions& options,
                           const QString& path);
// Makes a staged file durable, safe on any thread; a failure is kept in the result, and the
// staged file is gone then.
void syncStaged(EncodedFile& encoded);

// "Reading bmp file failed", ... by format (jpg and tif for Jpeg and Tiff).
QString readFailedText(codecs::Format format);
QString writeFailedText(codecs::Format format);

class TPMultiImage : public QWidget {
    Q_OBJECT
public:
    explicit TPMultiImage(QWidget* parent = nullptr);

    // Loads at once; see LoadOutcome for each case. Raises platform::Error for a .WMF or .ICO
    // file that cannot be read.
    void setImageName(const QString& fileName);
    const QString& imageName() const { return imageName_; }
    // The user-interface half of setImageName: shows the information box of a failed raster
    // decode, raises for a failed graphic, sets the picture.
    void applyLoad(LoadOutcome outcome);

    Picture& picture() { return picture_; }
    const Picture& picture() const { return picture_; }
    // Call after changing the picture from outside: adjusts the size and repaints.
    void pictureChanged();

    bool AutoSize = false;
    bool Stretch = false;
    bool Center = false;
    bool ImageDither = true;
    TImageReadRes ImageReadRes = lAutoMatic;
    TImageWriteRes ImageWriteRes = sAutoMatic;
    int JPegSaveQuality = 75;
    int JPegSaveSmooth = 0;
    TTifSaveCompress TifSaveCompress = sNONE;
    bool PNGInterLaced = false;
    QColor Color = QColor(0xf0, 0xf0, 0xf0);
    QString DefSaveFilename;

    void setAutoSize(bool on);
    void setStretch(bool on);
    void setCenter(bool on);

    int readBits() const;   // from ImageReadRes and the screen
    int writeBits() const;  // from ImageWriteRes and the screen
    codecs::EncodeOptions encodeOptions(codecs::Format format) const;

    // The save operations. They never raise: a codec failure shows the codec's text in an
    // error box and then "Writing ... file failed" in an information box; anything else is
    // swallowed. Return whether the file was written.
    bool SaveAsBMP(const QString& fileName);
    bool SaveAsGIF(const QString& fileName);
    bool SaveAsJPG(const QString& fileName);
    bool SaveAsPCX(const QString& fileName);
    bool SaveAsPNG(const QString& fileName);
    bool SaveAsTIF(const QString& fileName);
    bool save(codecs::Format format, const QString& fileName);
    // The file step of a save whose file was encoded ahead (encodeForSave): stores the name,
    // writes the bytes under it, or puts the staged file in its place, and reports a failure
    // of any step as save() does.
    bool saveEncoded(const QString& fileName, EncodedFile& encoded);
    // A save into memory instead of a file, with the same settings and failure boxes.
    bool saveToData(codecs::Format format, QByteArray& data);

    // The print operation: one job of one page on the program's printer, the picture drawn into
    // (left, top, width, height) in device pixels as Graphic::draw draws it (an icon at its own
    // size). A width or height below 1 stands for the picture's own; with no picture there is
    // no job. Raises platform::EPrinter when the printer fails; the job is then discarded.
    void Print(int left, int top, int width, int height);

    // Where the picture is painted inside the component, following AutoSize, Stretch, Center.
    QRect paintRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString imageName_;
    Picture picture_;
};

} // namespace imaging
