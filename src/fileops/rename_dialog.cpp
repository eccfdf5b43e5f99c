#include "fileops/rename_dialog.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>

TForm4* Form4 = nullptr;

TForm4::TForm4(QWidget* parent)
    : platform::ModalForm(parent)
{
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("Rename File"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(294, 112);
    QFont f = font();
    f.setPointSize(8);
    setFont(f);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(8, 8, 278, 96);
    Bevel1->setStatusTip(QStringLiteral("Rename File"));

    Label1 = new QLabel(QStringLiteral("New Name For File"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(20, 16, 170, 16);
    Label2 = new QLabel(QStringLiteral("Filename"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(20, 36, 170, 16);
    Label2->setTextFormat(Qt::PlainText);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(20, 64, 170, 21);
    Edit1->setStatusTip(QStringLiteral("New File Name"));

    BitBtn1 = new platform::BitBtn(platform::BitBtnKind::bkOK, QStringLiteral("&OK"), this, this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(202, 24, 75, 25);
    BitBtn1->setStatusTip(QStringLiteral("Change File Name"));
    BitBtn2 = new platform::BitBtn(platform::BitBtnKind::bkCancel, QStringLiteral("&Cancel"), this, this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(202, 62, 75, 25);
    BitBtn2->setStatusTip(QStringLiteral("Cancel Change"));
    BitBtn2->setAutoDefault(false);

    setTabOrder(Edit1, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
}
