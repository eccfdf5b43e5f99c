// The thumb size dialog: width and height of the thumbnails, 20 to 150 pixels each, read from
// and written to the catalogue it is made for.
#pragma once

#include "platform/modal.h"

class Catalogue;
class QFrame;
class QLabel;
class QLineEdit;

class TForm2 : public platform::ModalForm {
    Q_OBJECT
public:
    explicit TForm2(Catalogue& catalogue, QWidget* parent = nullptr);

    QFrame* Bevel1;
    QLabel* Label1;
    QLabel* Label2;
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    platform::BitBtn* okbutton;
    platform::BitBtn* cancelbutton;

    // Fills the fields from the thumbnail size each time the dialog becomes active.
    void FormActivate() override;
    // Keystroke filters: setting key to 0 discards the keystroke.
    void Edit1KeyPress(QChar& key);
    void Edit2KeyPress(QChar& key);
    void okbuttonClick();
    void cancelbuttonClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Catalogue& catalogue_;
};

extern TForm2* Form2;
