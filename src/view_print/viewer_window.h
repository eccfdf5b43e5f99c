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
};

extern TOKBottomDlg* OKBottomDlg;
