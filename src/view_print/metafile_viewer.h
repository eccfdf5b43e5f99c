// The full-size viewer for metafiles: the picture stretched over the whole window, or played at
// a zoom of its own size, panned when larger than the window.
#pragma once

#include "view_print/viewer_commands.h"

#include <QWidget>

#include <functional>

class QAction;

namespace imaging {
class TImage;
}
namespace platform {
class StatusBar;
}
namespace view_print {
class ViewerScrollArea;
}

class TForm7 : public QWidget {
    Q_OBJECT
public:
    explicit TForm7(QWidget* parent = nullptr);

    imaging::TImage* Image1;
    platform::StatusBar* StatusBar1;

    // A metafile has just been loaded to be viewed: it is stretched over the window again,
    // unless the zoom is kept while browsing.
    void opened();

    // 0 while the metafile is stretched over the window; else the zoom of its own size.
    double zoom() const { return zoom_; }
    bool keepZoom() const { return keepZoom_; }
    void setKeepZoom(bool keep);
    // What a key or the context menu asks for.
    void run(view_print::ViewerCommand command);

    // Set by the browser, as for the image viewer.
    std::function<void(view_print::Step)> onBrowse;
    std::function<void(bool)> onKeepZoom;

    view_print::ViewerScrollArea* scrollArea() const { return scroller_; }

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void setZoom(double zoom, QPoint anchor);
    QSize metafileSize() const;

    view_print::ViewerScrollArea* scroller_;
    QAction* keepZoomItem_;
    bool shownBefore_ = false;
    double zoom_ = 0;
    bool keepZoom_ = false;
};

extern TForm7* Form7;
