/*
 * Builds the form that asks for a target format and a folder, and leaves judging the answers to
 * its caller. The caller reads the choice through the table of targets, which ties each radio
 * button to an image kind, and the folder from the edit box. Browse is the one button given a
 * handler here; it fills that same edit box. The form also remembers whether it has been shown, so
 * that it is centred once.
 */
#include "convert/convert_dialog.h"

#include "platform/application.h"
#include "platform/dialog_layout.h"
#include "platform/windowframe.h"

#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

TForm6* Form6 = nullptr;

const std::array<TForm6::Target, 6>& TForm6::targets()
{
    // The rows hold pointers to members, not widgets, so one table serves any instance: the caller
    // writes dialog.*t.radio to reach the button. Being static, it stays valid after the return.
    static const std::array<Target, 6> rows = {{
        {&TForm6::BmpButton, ImageKind::Bmp},
        {&TForm6::GifButton, ImageKind::Gif},
        {&TForm6::JpegButton, ImageKind::Jpeg},
        {&TForm6::PcxButton, ImageKind::Pcx},
        {&TForm6::PngButton, ImageKind::Png},
        {&TForm6::TiffButton, ImageKind::Tiff},
    }};
    return rows;
}

TForm6::TForm6(QWidget* parent)
    : platform::ModalForm(parent)
{
    platform::setUpDialog(*this, "Form6", QStringLiteral("Image Convert"), QSize(283, 286));
    setStatusTip(QStringLiteral("Image Conversion Options"));

    RadioGroup1 = new QGroupBox(QStringLiteral("&Image Type"), this);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    RadioGroup1->setGeometry(13, 7, 257, 177);
    RadioGroup1->setStatusTip(QStringLiteral("Image Format Selection"));

    // On the form over the frame, not in it: the frame has no items of its own.
    auto radio = [this](const char* name, const QString& caption, int top, const QString& hint) {
        // Sharing the form as parent makes the buttons exclude one another; split between parents,
        // two could be checked at once. None is checked at the start, so the caller must allow for
        // no choice.
        auto* b = new QRadioButton(caption, this);
        b->setObjectName(QLatin1String(name));
        // Form coordinates: the tops run from 31 to 151 in steps of 24, and the last button ends
        // at 168, inside the frame, which ends at 184.
        b->setGeometry(37, top, 50, 17);
        b->setStatusTip(hint);
        return b;
    };
    BmpButton = radio("BmpButton", QStringLiteral("Bmp"), 31, QStringLiteral("Convert Image To Bmp Format"));
    GifButton = radio("GifButton", QStringLiteral("Gif"), 55, QStringLiteral("Convert Image To Gif Format"));
    JpegButton = radio("JpegButton", QStringLiteral("Jpeg"), 79, QStringLiteral("Convert Image To Jpeg Format"));
    PcxButton = radio("PcxButton", QStringLiteral("Pcx"), 103, QStringLiteral("Convert Image To Pcx Format"));
    PngButton = radio("PngButton", QStringLiteral("Png"), 127, QStringLiteral("Convert Image To Png Format"));
    TiffButton = radio("TiffButton", QStringLiteral("Tiff"), 151, QStringLiteral("Convert Image To Tiff Format"));

    // Made before the controls that lie over it, since later siblings are stacked on top.
    Bevel1 = platform::makeBevel(this, QRect(13, 191, 257, 89), QString());

    Label1 = new QLabel(QStringLiteral("Location For Converted Images"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(32, 200);

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(29, 215, 233, 21);

    using platform::BitBtnKind;
    BitBtn1 = platform::makeBitBtn(BitBtnKind::bkCancel, QStringLiteral("&Cancel"), this, "BitBtn1",
                                   QRect(21, 247, 75, 25), QStringLiteral("Cancel Image Conversion"));
    BitBtn2 = platform::makeBitBtn(BitBtnKind::bkOK, QStringLiteral("&OK"), this, "BitBtn2", QRect(106, 247, 75, 25),
                                   QStringLiteral("Proceed With Image Conversion"));
    BitBtn3 = platform::makeBitBtn(BitBtnKind::bkCustom, QStringLiteral("&Browse"), this, "BitBtn3",
                                   QRect(189, 247, 75, 25), QString());

    QWidget* order[] = {RadioGroup1, BmpButton, GifButton, JpegButton, PcxButton, PngButton, TiffButton,
                        Edit1, BitBtn1, BitBtn2, BitBtn3};
    // Starts at 1 because each step links a widget to the one before it; the 11 entries give 10
    // links, made front to back so that the chain holds together.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    platform::bind(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
}

void TForm6::BitBtn3Click()
{
    // Empty: the chooser opens at the current directory, the browsing one.
    QString dir;
    // A cancelled choice leaves the path already in the edit box untouched.
    if (platform::modal().selectDirectory(dir, {.allowCreate = true, .performCreate = true, .prompt = true}))
        Edit1->setText(dir);
}

bool TForm6::event(QEvent* e)
{
    // Only the first showing centres the form; later ones leave its position alone. The event
    // still goes on to the base class, which needs it for its own handling.
    if (e->type() == QEvent::Show && !shownBefore_) {
        shownBefore_ = true;
        platform::centreOnScreen(*this);
    }
    return platform::ModalForm::event(e);
}
