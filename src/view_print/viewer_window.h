// The full-size viewer for every kind but metafiles. Its imaging component is also the working
// component of single-image printing and of conversion, whose save settings it holds; the
// window shows the component's picture at a zoom, plays the further frames of an animated GIF
// and steps through the pages of a TIFF and the images of an icon file.
#pragma once

#include "view_print/viewer_commands.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QAction;
class QTimer;

namespace imaging {
class TPMultiImage;
namespace codecs {
class GifAnimation;
}
}
namespace platform {
class StatusBar;
}
namespace view_print {
class PictureCanvas;
class ViewerScrollArea;
}

class TOKBottomDlg : public QWidget {
    Q_OBJECT
public:
    explicit TOKBottomDlg(QWidget* parent = nullptr);
    ~TOKBottomDlg() override;

    // Holds the picture and sizes itself to it; the window paints what it holds. Never shown
    // itself.
    imaging::TPMultiImage* PMultiImage1;
    // The file name, the zoom, and the page or frames of a file of several.
    platform::StatusBar* StatusBar1;

    // OnActivate: fits the window's outer size to the picture as shown, 10 wider and 45 higher,
    // its top-left corner staying where it is; but never larger than the screen's available
    // area, and moved just enough to lie inside it.
    void FormActivate();
    // Makes the window visible, brings it to the front and makes it the active window. It is
    // centred on the screen at its size of the moment the first time it is shown, and stays
    // where it is after that.
    void Show();
    // Puts the window's top-left corner (frame included) at corner, to take the place of the
    // metafile viewer; no centring follows, even the first time.
    void takeOverAt(QPoint corner);

    // Lets go of the picture shown, before the next is loaded, so that the two are never held
    // at once.
    void dropPicture();
    // What a file holds beyond the picture the component loads from it: the frames of an
    // animated GIF, the pages of a TIFF, the images of an icon file. Each is there only when
    // there are two or more.
    struct Further {
        Further();
        Further(Further&&) noexcept;
        Further& operator=(Further&&) noexcept;
        ~Further();
        std::unique_ptr<imaging::codecs::GifAnimation> animation;
        int tiffPages = 0;
        int iconEntries = 0;
        int iconEntry = 0;  // the image the component shows
        // The memory the frames take.
        std::int64_t heldBytes() const;
    };
    // Whether fileName is of a kind that can hold more than one picture.
    static bool mayHoldFurther(const QString& fileName);
    // Reads what fileName holds beyond its first picture, from content when the file has been
    // read already; safe on any thread, so that the pictures decoded ahead of their turn bring
    // it with them. Nothing for a file of one picture or of another kind, and for one that
    // cannot be read.
    static Further readFurther(const QString& fileName, const QByteArray* content = nullptr);

    // The component has just loaded fileName to be viewed, and further is what readFurther
    // found in it (nothing, when it is read later or the file holds one picture).
    void opened(const QString& fileName, Further further);
    // Paints the picture and the status bar at once, so that a key held down shows each
    // picture before the next key is taken.
    void repaintNow();

    // The zoom of the picture shown; a new picture opens at its own size, or fitted to the
    // screen when larger, unless the zoom is kept while browsing.
    double zoom() const { return zoom_; }
    bool keepZoom() const { return keepZoom_; }
    void setKeepZoom(bool keep);
    // What a key or the context menu asks for.
    void run(view_print::ViewerCommand command);

    // The file whose picture is shown, as opened() was told; empty once the component has
    // been loaded otherwise.
    const QString& shownFile() const { return file_; }
    // The page (or image) shown, from 0, of how many; 1 for a file of one picture.
    int page() const { return page_; }
    int pageCount() const { return pageCount_; }
    // The frame shown of an animation, and whether it goes on.
    int frame() const { return frame_; }
    bool playing() const;

    // Set by the browser: a step asked for from the keyboard or the menu, and the keep-zoom
    // choice changed here.
    std::function<void(view_print::Step)> onBrowse;
    std::function<void(bool)> onKeepZoom;

    view_print::PictureCanvas* canvas() const { return canvas_; }
    view_print::ViewerScrollArea* scrollArea() const { return scroller_; }

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    enum class Pages { None, Tiff, Icon };

    void pictureReplaced();
    void showPage(int page);
    void nextFrame();
    void showZoom();
    void showPages();
    // Zooms about anchor (in the view), the window fitted to the result unless refit is off.
    void setZoom(double zoom, QPoint anchor, bool refit = true);
    void fitWindow();
    QRect screenArea() const;
    QSize pictureSize() const;

    view_print::ViewerScrollArea* scroller_;
    view_print::PictureCanvas* canvas_;
    QAction* keepZoomItem_;
    QTimer* frameTimer_;
    bool shownBefore_ = false;
    double zoom_ = 1;
    bool keepZoom_ = false;

    QString file_;
    Pages pages_ = Pages::None;
    int page_ = 0;
    int pageCount_ = 1;
    std::unique_ptr<imaging::codecs::GifAnimation> animation_;
    int frame_ = 0;
    int playsLeft_ = 0;  // how many more times the animation starts again; -1 for ever
};

extern TOKBottomDlg* OKBottomDlg;
