// The rename dialog: the new name of one file. Its buttons close it through their results.
#pragma once

#include "platform/modal.h"

class QFrame;
class QLabel;
class QLineEdit;

class TForm4 : public platform::ModalForm {
    Q_OBJECT
public:
    explicit TForm4(QWidget* parent = nullptr);

    QLabel* Label1;
    QLabel* Label2;  // the old name, set before each showing
    QFrame* Bevel1;
    QLineEdit* Edit1;
    platform::BitBtn* BitBtn1;
    platform::BitBtn* BitBtn2;
};

extern TForm4* Form4;
