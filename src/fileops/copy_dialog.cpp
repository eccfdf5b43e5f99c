#include "fileops/copy_dialog.h"

#include "platform/application.h"
#include "platform/dialog_layout.h"
#include "platform/dirs.h"
#include "platform/messagedlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

bool TargetPathGiven = false;
TForm5* Form5 = nullptr;

TForm5::TForm5(QWidget* parent)
    : platform::ModalForm(parent)
{
    platform::setUpDialog(*this, "Form5", QStringLiteral("Copy Files"));

    Label1 = new QLabel(QStringLiteral("Location to Copy Files"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setStatusTip(QStringLiteral("Directory For Copied Files"));
    Okbutton = platform::makeBitBtn(platform::BitBtnKind::bkOK, QStringLiteral("&OK"), this, "Okbutton", QRect(),
                                    QStringLiteral("Proceed With File Changes"));
    CancelButton = platform::makeBitBtn(platform::BitBtnKind::bkCancel, QStringLiteral("&Cancel"), this, "CancelButton",
                                        QRect(), QStringLiteral("Cancel Operation"));
    BrowseButton = new QPushButton(QStringLiteral("&Browse"), this);
    BrowseButton->setObjectName(QStringLiteral("BrowseButton"));
    BrowseButton->setStatusTip(QStringLiteral("Browse For Target Directory"));
    // With auto-default off, neither Browse nor Cancel becomes the button Enter presses just by
    // having the focus.
    BrowseButton->setAutoDefault(false);
    CancelButton->setAutoDefault(false);

    // Resizable: the edit box takes the width, the buttons keep their size.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->addWidget(Label1);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(Edit1, 1);
    pathRow->addWidget(BrowseButton);
    column->addLayout(pathRow);
    // Takes up extra height, so the buttons stay at the bottom when the form grows.
    column->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Okbutton);
    buttons->addWidget(CancelButton);
    column->addLayout(buttons);
    for (QPushButton* b : {static_cast<QPushButton*>(Okbutton), static_cast<QPushButton*>(CancelButton), BrowseButton})
        b->setFixedSize(75, 25);
    resize(298, 157);

    setTabOrder(Edit1, Okbutton);
    setTabOrder(Okbutton, CancelButton);
    setTabOrder(CancelButton, BrowseButton);

    platform::bind(Okbutton, &QPushButton::clicked, this, [this] { OkbuttonClick(); });
    platform::bind(BrowseButton, &QPushButton::clicked, this, [this] { BrowseButtonClick(); });
    // What the user does next ends the wait for the chooser's closing activation.
    connect(Edit1, &QLineEdit::textEdited, this, [this] { browsed_ = false; });
    connect(CancelButton, &QPushButton::clicked, this, [this] { browsed_ = false; });
}

void TForm5::FormActivate()
{
    // The form keeps the control last used (Browse, after a cancelled choice) for its next
    // showing; the path is typed first, so the edit box takes the focus at every opening.
    Edit1->setFocus();
    if (browsed_) {
        browsed_ = false;
        return;
    }
    Edit1->clear();
    TargetPathGiven = false;
}

void TForm5::OkbuttonClick()
{
    // Left set, this would make the next opening skip its clearing and start with the old path and
    // TargetPathGiven still true from this use.
    browsed_ = false;
    if (Edit1->text().isEmpty()) {
        platform::MessageDlg(QStringLiteral("No target path specified"), platform::MsgDlgType::mtError,
                             platform::mbOK, 0);
        // The button's result is not taken back here as TForm2 does; TargetPathGiven, still false,
        // is what tells the command not to go on.
        return;
    }
    TargetPathGiven = true;
}

void TForm5::BrowseButtonClick()
{
    // The path is never empty on return from a cancelled chooser, so the returned bool decides
    // whether it is used.
    QString dir = platform::GetCurrentDir();
    platform::SelectDirectoryOptions options;
    options.allowCreate = true;
    options.performCreate = true;
    options.prompt = true;
    const bool chosen = platform::modal().selectDirectory(dir, options);
    // The form becomes active again as the chooser closes: the edit box is emptied first and
    // then receives the choice. When the window system's activation comes late, it is the
    // one this step stands for.
    browsed_ = false;
    // Needs browsed_ to be false, or it would return early and clear nothing. It runs for a
    // cancelled chooser too, so text typed before browsing is then lost.
    FormActivate();
    if (chosen) {
        Edit1->setText(dir);
        // A form that is no longer visible gets no closing activation, and a flag set for it would
        // swallow the clearing at the next opening.
        browsed_ = isVisible();
    }
}
