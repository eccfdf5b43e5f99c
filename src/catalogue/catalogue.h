// The catalogue: one item per file of the current kind in the browsing directory, each with its
// thumbnail, and the state that the commands share through it (the thumbnail size, the kind, the
// decode threads, the thumbnails kept between builds). The main window makes it over its own
// widgets; every command that works on the catalogue is handed it.
#pragma once

#include "catalogue/kinds.h"
#include "platform/busy.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

class QLabel;
class QProgressBar;
class QWidget;
class ThumbnailCache;
namespace imaging {
struct LoadOutcome;
template <class Result>
class DecodeAhead;
}

namespace imaging {
class TPMultiImage;
}
namespace platform {
class DirectoryListBox;
class ImageList;
class ListView;
class StatusBar;
}

class Catalogue {
public:
    // What the catalogue drives; it owns none of them. window is the one the busy state
    // disables, directories the list whose directory is browsed.
    struct Widgets {
        QWidget* window = nullptr;
        platform::DirectoryListBox* directories = nullptr;
        platform::ListView* list = nullptr;
        platform::ImageList* images = nullptr;
        QProgressBar* progress = nullptr;
        QLabel* count = nullptr;
        platform::StatusBar* status = nullptr;
    };
    explicit Catalogue(const Widgets& widgets);
    ~Catalogue();
    Catalogue(const Catalogue&) = delete;
    Catalogue& operator=(const Catalogue&) = delete;

    // The thumbnail component the builds load into: the hidden thumbnail form's, which is made
    // after the main window and handed over then. It must be there before a build of a raster
    // kind or a metafile, and outlive it.
    void setThumbnailComponent(imaging::TPMultiImage* component) { component_ = component; }

    // The thumbnail size, from the settings and the thumb size dialog.
    int ThumbWidth = 40;
    int ThumbHeight = 40;
    QSize thumbSize() const { return {ThumbWidth, ThumbHeight}; }
    // Worker threads that decode thumbnails (and the pictures of printing and conversion)
    // ahead: 0 for one per core, -1 to decode on the user-interface thread as each file's turn
    // comes.
    int decodeThreads = 0;
    // The thumbnails kept for the next build, in memory and in the desktop's thumbnail cache;
    // null builds without either (benchmarks compare with that).
    std::unique_ptr<ThumbnailCache> thumbnailCache;
    // Names found by the running build, in the directory's order; empty between builds.
    QStringList FoundFiles;

    // The kind shown. The main window keeps its menu item and speed button in step.
    ImageKind currentKind() const { return kind_; }
    void setKind(ImageKind kind) { kind_ = kind; }

    // The image list at the thumbnail size: its height, then its width.
    void SetImageSize();
    // The image list at 32 x 32, for icons: its width, then its height.
    void useIconSize();
    // The size in force after the thumb size dialog: the image list's width and height, then
    // the thumbnail component's.
    void applyThumbSize();

    // The directory the builds list: the one the directory list shows.
    QString browsingDirectory() const;

    // The items, by index in display order. Captions are bare file names, relative to the
    // browsing directory.
    QString caption(int index) const;
    // Gives an item another caption in place, as a rename does; no rebuild.
    void setCaption(int index, const QString& caption);
    int selectedCount() const;
    // The first selected item; -1 when none is.
    int firstSelected() const;
    QStringList captions() const;
    QStringList selectedCaptions() const;
    void selectAll();

    // Whether the items stand in caption order. Turning that off rebuilds the catalogue, since
    // only the scan knows the directory's order; turning it on sorts the items there. Returns
    // the new state.
    bool sorted() const;
    bool toggleSorted();

    // Throws the items away and builds them anew: the directory scanned for the kind's
    // extension, one thumbnail and one item per file, the progress bar, the status line and
    // the count label driven, all in the busy state.
    void rebuild();

    // The busy state of the catalogue's window for one command (see platform::BusyScope),
    // with or without a status text to end on.
    platform::BusyScope busy() const;
    platform::BusyScope busy(const QString& finalText) const;
    // Writes an operation's text into the status line; the second repaints it at once, for a
    // command that processes no events while it works.
    void showStatus(const QString& text) const;
    void showStatusNow(const QString& text) const;

private:
    // The two thumbnail renderers of the build: each appends exactly one image for the file at
    // index of FoundFiles, an error thumbnail when the file cannot be shown.
    void ImageSet(int index);
    void IconSet(int index);

    // The widgets, under the names of the controls they are.
    QWidget* window_;
    platform::DirectoryListBox* DirectoryListBox1;
    platform::ListView* ListView1;
    platform::ImageList* ImageList1;
    QProgressBar* ProgressBar1;
    QLabel* Label1;
    platform::StatusBar* StatusBar1;
    imaging::TPMultiImage* component_ = nullptr;
    ImageKind kind_ = ImageKind::Bmp;
    std::unique_ptr<imaging::DecodeAhead<imaging::LoadOutcome>> prefetch_;
};
