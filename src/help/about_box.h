// The About box: the program's icon, name and version.
#pragma once

#include "platform/modal.h"

class QFrame;
class QLabel;
class QPushButton;

class TAboutBox : public platform::ModalForm {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    QFrame* Panel1;
    QLabel* ProgramIcon;
    QLabel* ProductName;
    QLabel* Version;
    QPushButton* OKButton;

    void OKButtonClick();
};

extern TAboutBox* AboutBox;
