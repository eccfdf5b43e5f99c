// The copy and move dialog: the directory the selected files go to, typed or browsed for.
#pragma once

#include "platform/modal.h"

class QLabel;
class QLineEdit;
class QPushButton;

// Set by the dialog's OK when the edit box holds a path; cleared each time the dialog becomes
// the active window. The command goes on only when it is set.
extern bool TargetPathGiven;

class TForm5 : public platform::ModalForm {
    Q_OBJECT
public:
    explicit TForm5(QWidget* parent = nullptr);

    QLabel* Label1;
    QLineEdit* Edit1;
    platform::BitBtn* Okbutton;
    platform::BitBtn* CancelButton;
    QPushButton* BrowseButton;

    // Gives the edit box the focus, empties it and clears TargetPathGiven.
    void FormActivate() override;
    // "No target path specified" for an empty edit box, else sets TargetPathGiven.
    void OkbuttonClick();
    // The directory chooser, starting in the current directory; its choice lands in Edit1.
    void BrowseButtonClick();

private:
    // The chooser has done what its closing activation would do: that activation is skipped,
    // so that the chosen directory stays in Edit1.
    bool browsed_ = false;
};

extern TForm5* Form5;
