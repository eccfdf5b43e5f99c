/*
 * Builds the small modal window that asks for a file's new name. It renames nothing itself:
 * TForm1::Rename1Click puts the old name in Label2, empties Edit1, shows the form and reads Edit1
 * only when the result is mrOk.
 */
#include "fileops/rename_dialog.h"

#include "platform/dialog_layout.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>

// Rename1Click dereferences this pointer without a test, so it must be set before that command can
// run.
TForm4* Form4 = nullptr;

TForm4::TForm4(QWidget* parent)
    : platform::ModalForm(parent)
{
    platform::setUpDialog(*this, "Form4", QStringLiteral("Rename File"), QSize(294, 112));
    Bevel1 = platform::makeBevel(this, QRect(8, 8, 278, 96), QStringLiteral("Rename File"));

    Label1 = new QLabel(QStringLiteral("New Name For File"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(20, 16, 170, 16);
    Label2 = new QLabel(QStringLiteral("Filename"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(20, 36, 170, 16);
    // Label2 shows a file name, and QLabel's automatic format detection would render one such as
    // "<b>a</b>" as markup.
    Label2->setTextFormat(Qt::PlainText);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(20, 64, 170, 21);
    Edit1->setStatusTip(QStringLiteral("New File Name"));

    BitBtn1 = platform::makeBitBtn(platform::BitBtnKind::bkOK, QStringLiteral("&OK"), this, "BitBtn1",
                                   QRect(202, 24, 75, 25), QStringLiteral("Change File Name"));
    BitBtn2 = platform::makeBitBtn(platform::BitBtnKind::bkCancel, QStringLiteral("&Cancel"), this, "BitBtn2",
                                   QRect(202, 62, 75, 25), QStringLiteral("Cancel Change"));
    BitBtn2->setAutoDefault(false);

    setTabOrder(Edit1, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
}
