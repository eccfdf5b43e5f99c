// What the program's dialog forms share in their layout.
#pragma once

#include "platform/modal.h"

#include <QRect>
#include <QSize>
#include <QString>

class QFont;
class QFrame;

namespace platform {

// The program's font: the platform's default sans-serif face at 8 points.
QFont programFont();

// The form's name and caption and the program's 8-point font; with a client size, a dialog
// border of that fixed size (title and close box, not resizable).
void setUpDialog(ModalForm& form, const char* name, const QString& caption, QSize fixedClient = {});
// A sunken frame bevel around a dialog's controls, carrying its hint.
QFrame* makeBevel(QWidget* parent, const QRect& geometry, const QString& hint);
// A button of a kind on form, with its name, place (none: a layout places it) and hint.
BitBtn* makeBitBtn(BitBtnKind kind, const QString& caption, ModalForm* form, const char* name, const QRect& geometry,
                   const QString& hint);

} // namespace platform
