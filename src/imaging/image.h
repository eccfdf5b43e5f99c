// A plain picture control: it holds a Picture and paints it.
#pragma once

#include "imaging/graphics.h"

#include <QWidget>

namespace imaging {

class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr);

    Picture& picture() { return picture_; }
    // Loads the picture from a file (by extension; raises on failure, the shown picture kept).
    void loadFromFile(const QString& path);
    // Call after changing the picture from outside.
    void pictureChanged();

    bool AutoSize = false;
    bool Stretch = false;
    bool Center = false;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Picture picture_;
};

} // namespace imaging
