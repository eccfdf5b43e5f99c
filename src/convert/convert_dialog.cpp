#include "convert/convert_dialog.h"

#include "app/main_window.h"
#include "platform/application.h"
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
    using imaging::codecs::Format;
    static const std::array<Target, 6> rows = {{
        {&TForm6::BmpButton, &TForm1::BmpButton, "bmp", ".bmp", Format::Bmp},
        {&TForm6::GifButton, &TForm1::GifButton, "gif", ".gif", Format::Gif},
        {&TForm6::JpegButton, &TForm1::JpegButton, "jpeg", ".jpg", Format::Jpeg},
        {&TForm6::PcxButton, &TForm1::PcxButton, "pcx", ".pcx", Format::Pcx},
        {&TForm6::PngButton, &TForm1::PngButton, "png", ".png", Format::Png},
        {&TForm6::TiffButton, &TForm1::TiffButton, "tiff", ".tif", Format::Tiff},
    }};
    return rows;
}

TForm6::TForm6(QWidget* parent)
    : platform::ModalForm(parent)
{
    setObjectName(QStringLiteral("Form6"));
    setWindowTitle(QStringLiteral("Image Convert"));
    setStatusTip(QStringLiteral("Image Conversion Options"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(283, 286);
    QFont f = font();
    f.setPointSize(8);
    setFont(f);

    RadioGroup1 = new QGroupBox(QStringLiteral("&Image Type"), this);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    RadioGroup1->setGeometry(13, 7, 257, 177);
    RadioGroup1->setStatusTip(QStringLiteral("Image Format Selection"));

    // On the form over the frame, not in it: the frame has no items of its own.
    auto radio = [this](const char* name, const QString& caption, int top, const QString& hint) {
        auto* b = new QRadioButton(caption, this);
        b->setObjectName(QLatin1String(name));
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

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(13, 191, 257, 89);

    Label1 = new QLabel(QStringLiteral("Location For Converted Images"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(32, 200);

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(29, 215, 233, 21);

    BitBtn1 = new platform::BitBtn(platform::BitBtnKind::bkCancel, QStringLiteral("&Cancel"), this, this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(21, 247, 75, 25);
    BitBtn1->setStatusTip(QStringLiteral("Cancel Image Conversion"));
    BitBtn2 = new platform::BitBtn(platform::BitBtnKind::bkOK, QStringLiteral("&OK"), this, this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(106, 247, 75, 25);
    BitBtn2->setStatusTip(QStringLiteral("Proceed With Image Conversion"));
    BitBtn3 = new platform::BitBtn(platform::BitBtnKind::bkCustom, QStringLiteral("&Browse"), this, this);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    BitBtn3->setGeometry(189, 247, 75, 25);

    QWidget* order[] = {RadioGroup1, BmpButton, GifButton, JpegButton, PcxButton, PngButton, TiffButton,
                        Edit1, BitBtn1, BitBtn2, BitBtn3};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    platform::bind(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
}

void TForm6::BitBtn3Click()
{
    // Empty: the chooser opens at the current directory, the browsing one.
    QString dir;
    if (platform::modal().selectDirectory(dir, {.allowCreate = true, .performCreate = true, .prompt = true}))
        Edit1->setText(dir);
}

bool TForm6::event(QEvent* e)
{
    if (e->type() == QEvent::Show && !shownBefore_) {
        shownBefore_ = true;
        platform::centreOnScreen(*this);
    }
    return platform::ModalForm::event(e);
}
