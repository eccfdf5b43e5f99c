// The About box: the program's icon, name and version.
#pragma once

#include "platform/modal.h"

class QFrame;
class QIcon;
class QLabel;
class QPushButton;

class TAboutBox : public platform::ModalForm {
    Q_OBJECT
public:
    // icon: the program's own, shown at 32 x 32.
    explicit TAboutBox(const QIcon& icon, QWidget* parent = nullptr);

    QFrame* Panel1;
    QLabel* ProgramIcon;
    QLabel* ProductName;
    QLabel* Version;
    QPushButton* OKButton;

    void OKButtonClick();
};

extern TAboutBox* AboutBox;
