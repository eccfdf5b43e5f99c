#include "view_print/metafile_viewer.h"

#include "imaging/image.h"
#include "platform/dialog_layout.h"
#include "platform/status_bar.h"
#include "platform/windowframe.h"

#include <QEvent>

#include <QVBoxLayout>

TForm7* Form7 = nullptr;

TForm7::TForm7(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("Form7"));
    setWindowTitle(QStringLiteral("Form7"));
    setFont(platform::programFont());
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    Image1 = new imaging::TImage(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->Stretch = true;
    Image1->Center = true;
    Image1->AutoSize = true;
    column->addWidget(Image1, 1);

    StatusBar1 = new platform::StatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFixedHeight(19);
    StatusBar1->addPanel(-1);
    column->addWidget(StatusBar1);

    move(200, 108);
    resize(312, 350);
}

bool TForm7::event(QEvent* e)
{
    // 312 x 350 with its frame, which is known once the window is about to be shown.
    if (e->type() == QEvent::Show && !shownBefore_) {
        shownBefore_ = true;
        platform::setOuterSize(*this, QSize(312, 350));
    }
    return QWidget::event(e);
}
