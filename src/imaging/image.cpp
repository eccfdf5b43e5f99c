#include "imaging/image.h"

#include <QPainter>

namespace imaging {

TImage::TImage(QWidget* parent)
    : QWidget(parent)
{
}

void TImage::loadFromFile(const QString& path)
{
    picture_.loadFromFile(path);
    pictureChanged();
}

void TImage::pictureChanged()
{
    // A stretched picture fills the control, so only an unstretched one sizes it.
    if (AutoSize && !Stretch && !picture_.empty())
        resize(picture_.width(), picture_.height());
    update();
}

void TImage::paintEvent(QPaintEvent*)
{
    if (picture_.empty())
        return;
    QPainter painter(this);
    QRect target(0, 0, picture_.width(), picture_.height());
    if (Stretch)
        target = rect();
    else if (Center)
        target.moveTo((width() - picture_.width()) / 2, (height() - picture_.height()) / 2);
    try {
        picture_.graphic()->draw(painter, target);
    } catch (...) {
        // Nothing may escape into the event loop; a metafile that fails to play stays as far
        // as it was drawn.
    }
}

} // namespace imaging
