// The main window: its layout and command table, the shared state of the program, the
// settings file, the busy state and the status line. The catalogue build and the kind
// commands are members too; they are defined in catalogue/.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>

class QAction;
class QActionGroup;
class QButtonGroup;
class QLabel;
class QMenu;
class QProgressBar;
class QToolButton;
class QWidget;
class ThumbnailCache;

namespace imaging {
struct LoadOutcome;
template <class Result>
class DecodeAhead;
}

namespace platform {
class DirectoryListBox;
class DriveComboBox;
class HeaderControl;
class ImageList;
class ListView;
class StatusBar;
}

// The image kinds, in the order of the Image Type menu.
enum class ImageKind { Bmp, Gif, Icon, Jpeg, Pcx, Png, Tiff, Wmf };

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Shared state.
    int ThumbWidth = 40;
    int ThumbHeight = 40;
    QString StartDirectory;
    QString BrowseDirectory;
    bool FirstActivation = false;
    // Names found by the running build; empty between builds.
    QStringList FoundFiles;
    // Worker threads that decode thumbnails ahead of the build: 0 for one per core, -1 to
    // decode on the user-interface thread as each file's turn comes.
    int decodeThreads = 0;
    // The thumbnails kept for the next build, in memory and in the desktop's thumbnail cache;
    // null builds without either (benchmarks compare with that).
    std::unique_ptr<ThumbnailCache> thumbnailCache;

    // Top tool row.
    QWidget* Panel2;
    QToolButton* MoveButton;
    QToolButton* CopyButton;
    QToolButton* DeleteButton;
    QToolButton* RenameButton;
    QToolButton* PrintButton;
    QToolButton* PrintSetUpButton;
    QToolButton* ViewButton;
    QToolButton* ThumbSizeButton;
    QToolButton* HelpButton;
    QToolButton* ExitButton;

    // Second tool row.
    QWidget* Panel1;
    platform::DriveComboBox* DriveComboBox1;
    QToolButton* BmpButton;
    QToolButton* GifButton;
    QToolButton* JpegButton;
    QToolButton* IconButton;
    QToolButton* PcxButton;
    QToolButton* PngButton;
    QToolButton* TiffButton;
    QToolButton* WmfButton;
    QButtonGroup* kindButtons;
    QLabel* Label1;

    platform::HeaderControl* HeaderControl1;
    platform::DirectoryListBox* DirectoryListBox1;
    platform::ListView* ListView1;
    platform::StatusBar* StatusBar1;
    QProgressBar* ProgressBar1;
    platform::ImageList* ImageList1;

    // Menus and their items.
    QMenu* File1;
    QAction* Move1;
    QAction* Copy1;
    QAction* Rename1;
    QAction* Delete1;
    QAction* SelectAll1;
    QAction* Print1;
    QAction* PrintsetUp1;
    QAction* Exit1;
    QMenu* Image1;
    QActionGroup* kindItems;
    QAction* BMP1;
    QAction* Gif1;
    QAction* Icon1;
    QAction* Jpeg1;
    QAction* Pcx1;
    QAction* Png1;
    QAction* Tiff1;
    QAction* Wmf1;
    QMenu* Settings1;
    QAction* Convert1;
    QAction* Print2;
    QAction* ThumbSize1;
    QAction* Sorted1;
    QAction* View1;
    QMenu* Help1;
    QAction* About1;
    QAction* Help2;
    QAction* Search1;
    QAction* UsingHelp1;

    // Start, run, stop.
    void FormCreate();
    void FormActivate();
    // Saves the settings; a failed write raises (EIniFileException) and the close is abandoned.
    void FormClose();
    void Exit1Click();
    void DirectoryListBox1Change();
    void SetImageSize();

    // Busy state and hints.
    void disablewindow();
    void enablewindow();
    void ShowHint();

    // The catalogue.
    void UpdateListbox();
    void ImageSet(int index);
    void IconSet(int index);
    void stopPrefetch();

    // Image kinds, sorting and layout.
    void BMP1Click();
    void Gif1Click();
    void Icon1Click();
    void Jpeg1Click();
    void Pcx1Click();
    void Png1Click();
    void Tiff1Click();
    void Wmf1Click();
    void change();
    void SizeEnable();
    void Sorted1Click();
    void HeaderControl1SectionResize();
    ImageKind currentKind() const;
    // Checks the kind's menu item and speed button and sizes the image list for it (32 x 32
    // for icons, the thumbnail size otherwise), with the thumb size commands disabled for
    // icons and enabled for the rest.
    void selectKind(ImageKind kind);

    // Commands built with their own windows. Copy1Click serves Copy and Move and tells them
    // apart by the control that was used.
    void Copy1Click(QObject* Sender);
    void Rename1Click();
    void Delete1Click();
    void SelectAll1Click();
    void PrintButtonClick();
    void PrintsetUp1Click();
    void Convert1Click();
    void Print2Click();
    void ThumbSize1Click();
    void ViewButtonClick();
    void About1Click();
    void Help2Click();
    void Search1Click();
    void UsingHelp1Click();

    // One row per image kind, in the order of ImageKind: its menu item and speed button, the
    // extension listed for it and its settings value ("Bmp", "Gif", "Icon", "Jpg", ...).
    struct KindRow {
        ImageKind kind;
        QAction* TForm1::*item;
        QToolButton* TForm1::*button;
        const char* extension;
        const char* setting;
    };
    static const std::array<KindRow, 8>& kinds();
    static QString settingsValue(ImageKind kind);

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void buildLayout();
    void buildMenus();
    std::unique_ptr<imaging::DecodeAhead<imaging::LoadOutcome>> prefetch_;
};

extern TForm1* Form1;
