// The full-size viewer for metafiles: the picture stretched over the whole window.
#pragma once

#include <QWidget>

namespace imaging {
class TImage;
}
namespace platform {
class StatusBar;
}

class TForm7 : public QWidget {
    Q_OBJECT
public:
    explicit TForm7(QWidget* parent = nullptr);

    imaging::TImage* Image1;
    platform::StatusBar* StatusBar1;

protected:
    bool event(QEvent* e) override;

private:
    bool shownBefore_ = false;
};

extern TForm7* Form7;
