// TPMultiImage: the imaging component. It loads a file when its ImageName is set, holds the
// result in its Picture, paints it, and saves it in six formats.
#pragma once

#include "imaging/codecs/codec.h"
#include "imaging/graphics.h"
#include "imaging/loading.h"
#include "imaging/saving.h"

#include <QColor>
#include <QString>
#include <QWidget>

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

class TPMultiImage : public QWidget {
    Q_OBJECT
public:
    explicit TPMultiImage(QWidget* parent = nullptr);

    // Loads at once; see LoadOutcome for each case. Raises platform::Error for a .WMF or .ICO
    // file that cannot be read.
    void setImageName(const QString& fileName);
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

    // The colours the picture is painted in: a display's profile (codecs::displayProfile), or
    // empty for sRGB. The picture itself keeps its file's numbers; what is painted is a copy
    // converted once for each picture and profile.
    void setShownProfile(const QByteArray& target);
    const QByteArray& shownProfile() const { return shownProfile_; }

signals:
    // The picture is another one: sent by pictureChanged(), after every load.
    void pictureReplaced();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The picture encoded for a save in format, with what the format can carry of its colours
    // and metadata.
    EncodedFile encodePicture(codecs::Format format) const;
    // The graphic as painted: the picture's own, or its bitmap converted for shownProfile_.
    const Graphic& shownGraphic();

    Picture picture_;
    QByteArray shownProfile_;
    std::unique_ptr<Graphic> shown_;  // the converted copy, when one is needed and made
    bool shownChecked_ = false;       // shown_ is up to date with the picture and the profile
};

} // namespace imaging
