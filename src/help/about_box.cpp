/*
 * Builds the About box once, in its constructor, with fixed pixel positions; the OK click then
 * only sets a modal result, which whoever shows the dialog receives.
 */
#include "help/about_box.h"

#include "platform/application.h"
#include "platform/dialog_layout.h"

#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

// Null until the code that creates the dialog assigns it; the constructor does not.
TAboutBox* AboutBox = nullptr;

// Qt's parent links own the widgets, so the fields need no deletion. Centring uses the dialog's
// size at construction: 298 x 213 subtracts (149, 106) from the screen's centre.
TAboutBox::TAboutBox(const QIcon& icon, QWidget* parent)
    : platform::ModalForm(parent)
{
    platform::setUpDialog(*this, "AboutBox", QStringLiteral("About"), QSize(298, 213));

    // A lowered outer bevel with a raised one inside it.
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setGeometry(8, 8, 281, 161);
    // Inset one pixel per side: 281 - 2 = 279, 161 - 2 = 159. Created before the labels, its
    // siblings, so they stack above it.
    auto* inner = new QFrame(Panel1);
    inner->setFrameStyle(QFrame::Panel | QFrame::Raised);
    inner->setGeometry(1, 1, 279, 159);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(8, 8, 65, 57);
    ProgramIcon->setScaledContents(true);
    ProgramIcon->setPixmap(icon.pixmap(32, 32));

    ProductName = new QLabel(QStringLiteral("Pictavo"), Panel1);
    ProductName->setObjectName(QStringLiteral("ProductName"));
    ProductName->move(105, 16);
    Version = new QLabel(QStringLiteral("Version 1.00"), Panel1);
    Version->setObjectName(QStringLiteral("Version"));
    Version->move(111, 40);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    // Centred across the dialog: (298 - 75) / 2 = 111.
    OKButton->setGeometry(111, 180, 75, 25);
    OKButton->setDefault(true);
    platform::bind(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });

    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void TAboutBox::OKButtonClick()
{
    setModalResult(platform::mrOk);
}
