/*
 * Gives dialog forms a common look: an 8-point font, an optional fixed client size, and bevels and
 * buttons that keep their hint in the status tip, where Application::hintOf looks for it.
 */
#include "platform/dialog_layout.h"

#include <QFrame>
#include <QGuiApplication>

namespace platform {

QFont programFont()
{
    QFont f = QGuiApplication::font();
    f.setPointSize(8);
    return f;
}

void setUpDialog(ModalForm& form, const char* name, const QString& caption, QSize fixedClient)
{
    form.setObjectName(QLatin1String(name));
    form.setWindowTitle(caption);
    // A default QSize is -1 by -1 and so invalid; the form then keeps its own window flags and
    // stays resizable.
    if (fixedClient.isValid()) {
        form.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
        form.setFixedSize(fixedClient);
    }
    form.setFont(programFont());
}

QFrame* makeBevel(QWidget* parent, const QRect& geometry, const QString& hint)
{
    auto* bevel = new QFrame(parent);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameShape(QFrame::Box);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(geometry);
    bevel->setStatusTip(hint);
    return bevel;
}

BitBtn* makeBitBtn(BitBtnKind kind, const QString& caption, ModalForm* form, const char* name, const QRect& geometry,
                   const QString& hint)
{
    auto* button = new BitBtn(kind, caption, form, form);
    button->setObjectName(QLatin1String(name));
    // An empty rectangle is invalid too, which leaves the place to a layout.
    if (geometry.isValid())
        button->setGeometry(geometry);
    button->setStatusTip(hint);
    return button;
}

} // namespace platform
