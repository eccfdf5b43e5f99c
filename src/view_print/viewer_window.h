// The full-size viewer for every kind but metafiles. Its imaging component is also the working
// component of single-image printing and of conversion, whose save settings it holds.
#pragma once

#include <QWidget>

namespace imaging {
class TPMultiImage;
}
namespace platform {
class StatusBar;
}

class TOKBottomDlg : public QWidget {
    Q_OBJECT
public:
    explicit TOKBottomDlg(QWidget* parent = nullptr);

    imaging::TPMultiImage* PMultiImage1;
    platform::StatusBar* StatusBar1;

    // OnActivate: fits the window's outer size to the component, 10 wider and 45 higher, its
    // top-left corner staying where it is.
    void FormActivate();
    // Makes the window visible, brings it to the front and makes it the active window. It is
    // centred on the screen at its size of the moment the first time it is shown, and stays
    // where it is after that.
    void Show();

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    bool shownBefore_ = false;
};

extern TOKBottomDlg* OKBottomDlg;
