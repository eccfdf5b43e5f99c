/*
 * Lets the user edit the catalogue's thumbnail width and height in a modal form. Activation copies
 * both numbers into the fields, and keystrokes pass through the form's event filter before a field
 * sees them. The catalogue is written in one place, the OK handler, after both numbers have passed
 * their checks, so a cancelled or rejected entry leaves it as it was.
 */
#include "catalogue/thumbsize_dialog.h"

#include "catalogue/catalogue.h"
#include "platform/application.h"
#include "platform/dialog_layout.h"
#include "platform/errors.h"
#include "platform/messagedlg.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

TForm2* Form2 = nullptr;

namespace {

// Digits, backspace and Enter only, and no fourth character.
void filterKey(const QLineEdit* field, QChar& key)
{
    const ushort c = key.unicode();
    const bool control = c == 8 || c == 13;
    if (!control && !(c >= '0' && c <= '9'))
        key = QChar(0);
    // With 150 in the field a further digit is dropped, while backspace (8) and Enter (13) still
    // pass. The filter limits characters, not values: 5 or 999 can be typed and is stopped by the
    // range check in okbuttonClick.
    if (field->text().size() == 3 && !control)
        key = QChar(0);
}

} // namespace

// The catalogue is kept by reference and must outlive the form. The fields stay empty here;
// FormActivate fills them.
TForm2::TForm2(Catalogue& catalogue, QWidget* parent)
    : platform::ModalForm(parent), catalogue_(catalogue)
{
    platform::setUpDialog(*this, "Form2", QStringLiteral("Thumb Size"), QSize(310, 118));
    move(233, 150);
    Bevel1 = platform::makeBevel(this, QRect(10, 10, 289, 97), QStringLiteral("Thumb Size Options"));

    Label1 = new QLabel(QStringLiteral("Thumb Width"), this);
    Label1->move(32, 27);
    Label2 = new QLabel(QStringLiteral("Thumb Height"), this);
    Label2->move(32, 59);

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(112, 24, 49, 21);
    Edit1->setStatusTip(QStringLiteral("Thumb Width Size"));
    // Sends the field's events through eventFilter first; without this the key filters would never
    // run.
    Edit1->installEventFilter(this);
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setGeometry(112, 56, 49, 21);
    Edit2->setStatusTip(QStringLiteral("Thumb Height Size"));
    Edit2->installEventFilter(this);

    okbutton = platform::makeBitBtn(platform::BitBtnKind::bkOK, QStringLiteral("&OK"), this, "okbutton",
                                    QRect(200, 24, 75, 25), QStringLiteral("Accept Changes"));
    cancelbutton = platform::makeBitBtn(platform::BitBtnKind::bkCancel, QStringLiteral("&Cancel"), this, "cancelbutton",
                                        QRect(200, 64, 75, 25), QStringLiteral("Cancel Changes"));

    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, okbutton);
    setTabOrder(okbutton, cancelbutton);

    platform::bind(okbutton, &QPushButton::clicked, this, [this] { okbuttonClick(); });
    platform::bind(cancelbutton, &QPushButton::clicked, this, [this] { cancelbuttonClick(); });
}

void TForm2::FormActivate()
{
    // Overwrites whatever the field held, so an entry abandoned with Cancel does not come back at
    // the next activation.
    Edit1->setText(QString::number(catalogue_.ThumbWidth));
    Edit2->setText(QString::number(catalogue_.ThumbHeight));
}

void TForm2::Edit1KeyPress(QChar& key)
{
    filterKey(Edit1, key);
}

void TForm2::Edit2KeyPress(QChar& key)
{
    filterKey(Edit2, key);
}

bool TForm2::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && (watched == Edit1 || watched == Edit2)) {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        const QString text = keyEvent->text();
        // Keys that type no character (arrows, Home) are not filtered, nor Delete, which X11
        // sends with the text DEL, nor the keys the dialog itself answers: Esc cancels, Tab
        // moves on.
        const int code = keyEvent->key();
        const bool dialogKey = code == Qt::Key_Escape || code == Qt::Key_Tab || code == Qt::Key_Backtab
            || code == Qt::Key_Delete;
        if (text.size() == 1 && !dialogKey) {
            // The filter works on a copy, and only its being zeroed counts: for "a" the copy
            // becomes 0 and the event is swallowed by returning true, while for "7" the original
            // event goes on unchanged.
            QChar key = text.at(0);
            if (watched == Edit1)
                Edit1KeyPress(key);
            else
                Edit2KeyPress(key);
            if (key.isNull())
                return true;
        }
    }
    return platform::ModalForm::eventFilter(watched, event);
}

void TForm2::okbuttonClick()
{
    // A rejected entry (out of range, or not a number, which raises) keeps the dialog open so
    // that the user can correct it: the result the OK button has already set is taken back.
    setModalResult(platform::mrNone);
    auto reject = [] {
        platform::MessageDlg(QStringLiteral("Image Width Value Must Be In Range 20 To 150"),
                             platform::MsgDlgType::mtError, platform::mbOK, 0);
    };
    const int width = platform::StrToInt(Edit1->text());
    // Both bounds are allowed: 20 and 150 pass, 19 and 151 are rejected.
    if (width < 20 || width > 150)
        return reject();
    const int height = platform::StrToInt(Edit2->text());
    if (height < 20 || height > 150)
        return reject();
    // Stored only once both numbers have passed: a width of 100 with a height of 10 changes
    // neither.
    catalogue_.ThumbWidth = width;
    catalogue_.ThumbHeight = height;
    setModalResult(platform::mrOk);
}

void TForm2::cancelbuttonClick()
{
    // There is nothing to undo, as the typed text has not reached the catalogue.
    setModalResult(platform::mrCancel);
}
