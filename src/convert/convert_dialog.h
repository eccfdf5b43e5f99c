// The conversion dialog: the target format and the folder the converted images go to.
#pragma once

#include "catalogue/kinds.h"
#include "platform/modal.h"

#include <array>

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

class TForm6 : public platform::ModalForm {
    Q_OBJECT
public:
    explicit TForm6(QWidget* parent = nullptr);

    QGroupBox* RadioGroup1;
    QRadioButton* BmpButton;
    QRadioButton* GifButton;
    QRadioButton* JpegButton;
    QRadioButton* PcxButton;
    QRadioButton* PngButton;
    QRadioButton* TiffButton;
    QFrame* Bevel1;
    QLabel* Label1;
    QLineEdit* Edit1;
    platform::BitBtn* BitBtn1;
    platform::BitBtn* BitBtn2;
    platform::BitBtn* BitBtn3;

    // Browse: the directory chooser; a confirmed choice goes into Edit1.
    void BitBtn3Click();

    // One row per target, in the dialog's order: its radio button and the kind it writes.
    struct Target {
        QRadioButton* TForm6::*radio;
        ImageKind kind;
    };
    static const std::array<Target, 6>& targets();

protected:
    bool event(QEvent* e) override;

private:
    bool shownBefore_ = false;
};

extern TForm6* Form6;
