#include "view_print/viewer_window.h"

#include "imaging/multiimage.h"
#include "platform/statusbar.h"

TOKBottomDlg* OKBottomDlg = nullptr;

TOKBottomDlg::TOKBottomDlg(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("OKBottomDlg"));
    setWindowTitle(QStringLiteral("Image"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    PMultiImage1 = new imaging::TPMultiImage(this);
    PMultiImage1->setObjectName(QStringLiteral("PMultiImage1"));
    PMultiImage1->setGeometry(0, 0, 483, 384);
    PMultiImage1->setFocusPolicy(Qt::NoFocus);
    PMultiImage1->setAutoSize(true);
    PMultiImage1->setCenter(true);
    PMultiImage1->Color = palette().color(QPalette::Button);
    PMultiImage1->ImageDither = true;
    PMultiImage1->ImageReadRes = imaging::lAutoMatic;
    PMultiImage1->ImageWriteRes = imaging::sAutoMatic;
    PMultiImage1->TifSaveCompress = imaging::sLZW;
    PMultiImage1->JPegSaveQuality = 25;
    PMultiImage1->JPegSaveSmooth = 0;
    PMultiImage1->PNGInterLaced = true;

    StatusBar1 = new platform::StatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->addPanel(-1);

    resize(496, 435);
}
