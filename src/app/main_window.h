// The main window: its layout and command table, the settings file, the busy state and the
// status line. It makes the catalogue over its widgets and hands it to the commands.
#pragma once

#include "catalogue/kinds.h"

#include <QMainWindow>
#include <QString>

#include <memory>

class QAction;
class QActionGroup;
class QButtonGroup;
class QLabel;
class QMenu;
class QProgressBar;
class QToolButton;
class QWidget;
class Catalogue;

namespace view_print {
class Browser;
}
namespace platform {
class DirectoryListBox;
class DriveComboBox;
class HeaderControl;
class ImageList;
class ListView;
class StatusBar;
}

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The catalogue over ListView1 and the widgets around it; the thumbnail size and the kind
    // in force are its state.
    Catalogue& catalogue() { return *catalogue_; }

    QString StartDirectory;
    QString BrowseDirectory;
    bool FirstActivation = false;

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

    // The hint handler.
    void ShowHint();

    // Rebuilds the catalogue.
    void UpdateListbox();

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
    // Makes kind the catalogue's, checks its menu item and speed button and sizes the image
    // list for it (32 x 32 for icons, the thumbnail size otherwise), with the thumb size
    // commands disabled for icons and enabled for the rest. No rebuild.
    void selectKind(ImageKind kind);

    // The commands of the other folders, one call each, handed the catalogue and the windows
    // they use. Copy1Click serves Copy and Move and tells them apart by the control that was
    // used.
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
    // Enter in the catalogue views the focused item, as a double-click views the selected one.
    void ListView1KeyDown(int key);
    void About1Click();
    void Help2Click();
    void Search1Click();
    void UsingHelp1Click();

    // The browsing of the viewer windows, over the catalogue; made at the first view, once the
    // windows exist.
    view_print::Browser& browser();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void buildLayout();
    void buildMenus();
    void bindCommands();
    // The kind's menu item and speed button, found by the names the kind table gives them.
    QAction* itemOf(ImageKind kind) const;
    QToolButton* buttonOf(ImageKind kind) const;
    // The common path of the seven kinds that show thumbnails of the thumbnail size.
    void chooseKind(ImageKind kind);
    std::unique_ptr<Catalogue> catalogue_;
    std::unique_ptr<view_print::Browser> browser_;
};

extern TForm1* Form1;
