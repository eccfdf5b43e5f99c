/*
 * Builds a widget that owns a thumbnail component and a picture holder; the sheet printing code
 * loads pictures through both and takes the results out, so their settings carry over from one
 * picture to the next.
 */
#include "view_print/thumbnail_form.h"

#include "imaging/image.h"
#include "imaging/multi_image.h"

TForm3* Form3 = nullptr;

TForm3::TForm3(QSize thumbSize, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Form3"));
    PMultiImage1 = new imaging::TPMultiImage(this);
    PMultiImage1->setObjectName(QStringLiteral("PMultiImage1"));
    PMultiImage1->setStretch(true);
    PMultiImage1->ImageDither = true;
    PMultiImage1->ImageReadRes = imaging::lAutoMatic;
    PMultiImage1->ImageWriteRes = imaging::sAutoMatic;
    PMultiImage1->TifSaveCompress = imaging::sNONE;
    PMultiImage1->JPegSaveQuality = 25;
    PMultiImage1->JPegSaveSmooth = 0;

    Image1 = new imaging::TImage(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->AutoSize = true;

    FormCreate(thumbSize);
}

void TForm3::FormCreate(QSize thumbSize)
{
    // Each call changes one side and passes the other back unchanged, so the two together give the
    // component exactly thumbSize.
    PMultiImage1->resize(thumbSize.width(), PMultiImage1->height());
    PMultiImage1->resize(PMultiImage1->width(), thumbSize.height());
}
