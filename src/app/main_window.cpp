/*
 * Builds the main window in code and ties its menus and buttons to the catalogue and to the
 * commands of the other folders. The constructor makes the widgets, then the menus, then connects
 * both, puts the catalogue over them and loads the settings last, because each step uses what the
 * earlier ones made. From then on events drive it: a command's handler works on the catalogue, a
 * change of directory rebuilds it, and closing writes the settings back. The current directory of
 * the process is shared state: set from the settings at start, read at the first activation and
 * saved at close.
 */
#include "app/main_window.h"

#include "app/glyphs.h"
#include "catalogue/catalogue.h"
#include "catalogue/thumbsize_command.h"
#include "catalogue/thumbsize_dialog.h"
#include "convert/convert_command.h"
#include "convert/convert_dialog.h"
#include "fileops/copy_dialog.h"
#include "fileops/fileops_commands.h"
#include "fileops/rename_dialog.h"
#include "help/about_box.h"
#include "help/help_commands.h"
#include "platform/application.h"
#include "platform/dialog_layout.h"
#include "platform/directory_list_box.h"
#include "platform/drive_combo_box.h"
#include "platform/dirs.h"
#include "platform/errors.h"
#include "platform/header_control.h"
#include "platform/image_list.h"
#include "platform/list_view.h"
#include "platform/ini_file.h"
#include "platform/status_bar.h"
#include "view_print/browser.h"
#include "view_print/image_printing.h"
#include "view_print/metafile_viewer.h"
#include "view_print/sheet_printing.h"
#include "view_print/thumbnail_form.h"
#include "view_print/view_command.h"
#include "view_print/viewer_window.h"

#include <QActionGroup>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

TForm1* Form1 = nullptr;

namespace {

// FormCreate reads and FormClose writes under these same two names; they must stay in step or
// saved settings are not found at the next start.
const QString kSettingsFile = QStringLiteral("Pictavo.Ini");
const QString kSection = QStringLiteral("Main");

// Sizes from a hand-edited settings file are brought into the range the thumb size dialog
// accepts; a huge or negative size would otherwise make every thumbnail fail.
int thumbSizeInRange(int value)
{
    // A stored 5 becomes 20 and a stored 400 becomes 150; the default of 40 passes unchanged.
    return std::clamp(value, 20, 150);
}

// Makes a button for the top row at a hand-set place. Buttons are 40 wide and buildLayout steps
// left by 40 from 8, so neighbours touch without overlapping; a new one has to keep that step.
QToolButton* commandButton(QWidget* parent, const char* name, int left, Glyph glyph, const QString& hint)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(left, 2, 40, 40);
    b->setIcon(glyphIcon(glyph));
    b->setIconSize(QSize(32, 32));
    b->setAutoRaise(true);
    // A click must not take the keyboard focus, or Enter would stop reaching ListView1 and the
    // event filter on it.
    b->setFocusPolicy(Qt::NoFocus);
    b->setStatusTip(hint);
    b->setToolTip(hint);
    return b;
}

// Makes a checkable button for one image kind. The object name matters here: buttonOf finds the
// button by it. At 30 wide and 29 apart (176, 205, 234 and so on) neighbours share a one pixel
// edge.
QToolButton* kindButton(QWidget* parent, const char* name, const QString& caption, int left, const QString& hint)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(caption);
    b->setGeometry(left, 3, 30, 25);
    b->setCheckable(true);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setStatusTip(hint);
    b->setToolTip(hint);
    return b;
}

// Adds an item that the menu owns. For the image kinds the object name is the key that itemOf
// looks up, so it must equal the name in the kind table.
QAction* menuItem(QMenu* menu, const char* name, const QString& caption, const QString& hint,
                  const QKeySequence& shortcut = {})
{
    QAction* a = menu->addAction(caption);
    a->setObjectName(QLatin1String(name));
    a->setStatusTip(hint);
    if (!shortcut.isEmpty())
        a->setShortcut(shortcut);
    return a;
}

} // namespace

TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent)
{
    Form1 = this;
    platform::app().setMainForm(this);
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Pictavo"));
    setWindowIcon(programIcon());
    setFont(platform::programFont());

    // Must exist before buildLayout, which hands it to ListView1.
    ImageList1 = new platform::ImageList(32, 32, this);
    buildLayout();
    buildMenus();
    // Reads the item and button pointers, so both build steps come first. The handlers look up
    // catalogue_ when they run, so connecting them before it exists works as long as no bound
    // event fires in between.
    bindCommands();
    // The catalogue works on widgets owned by the window. As a member it is destroyed before the
    // base class deletes the child widgets, so it does not outlive them.
    catalogue_ = std::make_unique<Catalogue>(Catalogue::Widgets{
        this, DirectoryListBox1, ListView1, ImageList1, ProgressBar1, Label1, StatusBar1});

    // Needs catalogue_ for the sizes and the kind. An exception here ends the loading of settings
    // but not the construction of the window.
    platform::guarded([this] { FormCreate(); });

    // 559 x 427 outside; the frame is the window manager's, so this is the client area that
    // such a window had, menu bar included.
    resize(551, 400);
    // With no screen the window stays where the platform puts it. On an available area of 1920 x
    // 1040 at the origin the centre is (959, 519), so a 551 x 400 window goes to (684, 319).
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

TForm1::~TForm1()
{
    // The hint handler set in FormCreate captures this window, so it has to go before the window
    // does.
    platform::app().setOnHint({});
    // Tested first so that destroying an older window does not clear the pointer to a newer one.
    if (Form1 == this)
        Form1 = nullptr;
}

// Stacks the bands from top to bottom: command buttons 44 high, drive and kind row 30, header 17,
// the directory list beside the catalogue, status bar 19. The list row has the stretch and so
// takes the height left by those 110 pixels. Inside the two panels the controls sit at fixed
// coordinates.
void TForm1::buildLayout()
{
    auto* client = new QWidget(this);
    setCentralWidget(client);
    auto* column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    Panel2 = new QWidget(client);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedHeight(44);
    MoveButton = commandButton(Panel2, "MoveButton", 8, Glyph::Move, QStringLiteral("Move File"));
    CopyButton = commandButton(Panel2, "CopyButton", 48, Glyph::Copy, QStringLiteral("Copy File"));
    DeleteButton = commandButton(Panel2, "DeleteButton", 88, Glyph::Delete, QStringLiteral("Delete File"));
    RenameButton = commandButton(Panel2, "RenameButton", 128, Glyph::Rename, QStringLiteral("Rename File"));
    PrintButton = commandButton(Panel2, "PrintButton", 168, Glyph::Print, QStringLiteral("Print Thumb Nails"));
    PrintSetUpButton = commandButton(Panel2, "PrintSetUpButton", 208, Glyph::PrintSetUp, QStringLiteral("Print Set Up"));
    ViewButton = commandButton(Panel2, "ViewButton", 248, Glyph::View, QStringLiteral("View Full Image"));
    ThumbSizeButton = commandButton(Panel2, "ThumbSizeButton", 288, Glyph::ThumbSize, QStringLiteral("Thumb Size"));
    HelpButton = commandButton(Panel2, "HelpButton", 328, Glyph::Help, QStringLiteral("Help"));
    ExitButton = commandButton(Panel2, "ExitButton", 368, Glyph::Exit, QStringLiteral("Exit"));
    column->addWidget(Panel2);

    Panel1 = new QWidget(client);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(30);
    DriveComboBox1 = new platform::DriveComboBox(Panel1);
    DriveComboBox1->setObjectName(QStringLiteral("DriveComboBox1"));
    DriveComboBox1->setGeometry(8, 5, 145, 21);
    DriveComboBox1->setStatusTip(QStringLiteral("Drive Selection"));
    BmpButton = kindButton(Panel1, "BmpButton", QStringLiteral("BMP"), 176, QStringLiteral("Bmp File Display"));
    GifButton = kindButton(Panel1, "GifButton", QStringLiteral("GIF"), 205, QStringLiteral("Gif File Display"));
    JpegButton = kindButton(Panel1, "JpegButton", QStringLiteral("JPG"), 234, QStringLiteral("Jpeg File Display"));
    IconButton = kindButton(Panel1, "IconButton", QStringLiteral("ICON"), 263, QStringLiteral("Icon File Display"));
    PcxButton = kindButton(Panel1, "PcxButton", QStringLiteral("PCX"), 292, QStringLiteral("Pcx File Display"));
    PngButton = kindButton(Panel1, "PngButton", QStringLiteral("PNG"), 321, QStringLiteral("Png File Display"));
    TiffButton = kindButton(Panel1, "TiffButton", QStringLiteral("TIFF"), 350, QStringLiteral("Tiff File Display"));
    WmfButton = kindButton(Panel1, "WmfButton", QStringLiteral("WMF"), 379, QStringLiteral("Wmf File Display"));
    // Exclusive, so checking one button unchecks the previous one; selectKind and chooseKind rely
    // on this and clear nothing themselves.
    kindButtons = new QButtonGroup(this);
    kindButtons->setExclusive(true);
    for (QToolButton* b : {BmpButton, GifButton, JpegButton, IconButton, PcxButton, PngButton, TiffButton, WmfButton})
        kindButtons->addButton(b);
    // The starting state, matched by BMP1 in the menu. FormCreate replaces it when the settings
    // name a known kind.
    BmpButton->setChecked(true);
    Label1 = new QLabel(QStringLiteral("Label1"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(424, 8);
    Label1->setMinimumWidth(120);
    column->addWidget(Panel1);

    HeaderControl1 = new platform::HeaderControl(client);
    HeaderControl1->setObjectName(QStringLiteral("HeaderControl1"));
    HeaderControl1->setFixedHeight(17);
    HeaderControl1->setStatusTip(QStringLiteral("Size Control"));
    // The same 161 is the fixed width of DirectoryListBox1 below; the two must agree for the
    // heading to end where the list does.
    HeaderControl1->addSection(QStringLiteral("Directory"), 161);
    // Wider than the 390 pixels left beside the first section in a 551 pixel window, so the
    // heading reaches the right edge. Its width is not read back here; HeaderControl1SectionResize
    // uses section 0.
    HeaderControl1->addSection(QStringLiteral("Files"), 1000);
    column->addWidget(HeaderControl1);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    DirectoryListBox1 = new platform::DirectoryListBox(client);
    DirectoryListBox1->setObjectName(QStringLiteral("DirectoryListBox1"));
    DirectoryListBox1->setFixedWidth(161);
    DirectoryListBox1->setStatusTip(QStringLiteral("Directory Selection"));
    // The combo box and the list are told of each other, so both must have been made by now.
    DriveComboBox1->setDirList(DirectoryListBox1);
    DirectoryListBox1->setDriveCombo(DriveComboBox1);
    row->addWidget(DirectoryListBox1);
    ListView1 = new platform::ListView(client);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setStatusTip(QStringLiteral("Image Display"));
    ListView1->setLargeImages(ImageList1);
    ListView1->setSortType(platform::SortType::stText);
    row->addWidget(ListView1, 1);
    column->addLayout(row, 1);

    StatusBar1 = new platform::StatusBar(client);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFixedHeight(19);
    StatusBar1->addPanel(450);
    column->addWidget(StatusBar1);

    // Left out of the column so that it floats over the other widgets, with raise putting it on
    // top. Its 12 pixels from y = 76 lie within the header band, which runs from 74 (44 + 30) to
    // 91, so a change of the panel heights has to move it too.
    ProgressBar1 = new QProgressBar(client);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setGeometry(259, 76, 150, 12);
    ProgressBar1->raise();
}

void TForm1::buildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));

    File1 = bar->addMenu(QStringLiteral("&File"));
    File1->setObjectName(QStringLiteral("File1"));
    File1->menuAction()->setStatusTip(QStringLiteral("File Options"));
    Move1 = menuItem(File1, "Move1", QStringLiteral("&Move"), QStringLiteral("Move Selected Files"), QKeySequence(Qt::CTRL | Qt::Key_M));
    Copy1 = menuItem(File1, "Copy1", QStringLiteral("&Copy"), QStringLiteral("Copy Selected Files"), QKeySequence(Qt::CTRL | Qt::Key_C));
    Rename1 = menuItem(File1, "Rename1", QStringLiteral("&Rename"), QStringLiteral("Rename Selected Files"), QKeySequence(Qt::CTRL | Qt::Key_R));
    Delete1 = menuItem(File1, "Delete1", QStringLiteral("&Delete"), QStringLiteral("Delete Selected Files"), QKeySequence(Qt::Key_Delete));
    SelectAll1 = menuItem(File1, "SelectAll1", QStringLiteral("&Select All"), QString());
    File1->addSeparator()->setObjectName(QStringLiteral("N1"));
    Print1 = menuItem(File1, "Print1", QStringLiteral("&Print  Thumb"), QStringLiteral("Print Thumb Nails "), QKeySequence(Qt::CTRL | Qt::Key_P));
    PrintsetUp1 = menuItem(File1, "PrintsetUp1", QStringLiteral("P&rint set Up"), QStringLiteral("Printer Set Up"));
    File1->addSeparator()->setObjectName(QStringLiteral("N2"));
    Exit1 = menuItem(File1, "Exit1", QStringLiteral("E&xit"), QStringLiteral("Exit"));

    Image1 = bar->addMenu(QStringLiteral("&Image Type"));
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->menuAction()->setStatusTip(QStringLiteral("Image Type"));
    // The menu's counterpart of kindButtons: one kind item is checked at a time, and checking a
    // new one clears the old.
    kindItems = new QActionGroup(this);
    kindItems->setExclusive(true);
    // Uses Image1 and kindItems, so both are set before the first call.
    auto radio = [this](const char* name, const QString& caption, const QString& hint) {
        QAction* a = menuItem(Image1, name, caption, hint);
        a->setCheckable(true);
        kindItems->addAction(a);
        return a;
    };
    BMP1 = radio("BMP1", QStringLiteral("&Bmp"), QStringLiteral("Show Bmp Images"));
    Gif1 = radio("Gif1", QStringLiteral("&Gif"), QStringLiteral("Show Gif Images"));
    Icon1 = radio("Icon1", QStringLiteral("I&con"), QStringLiteral("Show Icon Images"));
    Jpeg1 = radio("Jpeg1", QStringLiteral("&Jpeg"), QStringLiteral("Show Jpeg Images"));
    Pcx1 = radio("Pcx1", QStringLiteral("&Pcx"), QStringLiteral("Show Pcx Images"));
    Png1 = radio("Png1", QStringLiteral("P&ng"), QStringLiteral("Show Png Images"));
    Tiff1 = radio("Tiff1", QStringLiteral("&Tiff"), QStringLiteral("Show Tiff Images"));
    Wmf1 = radio("Wmf1", QStringLiteral("&Wmf"), QStringLiteral("Show Wmf Images"));
    BMP1->setChecked(true);

    Settings1 = bar->addMenu(QStringLiteral("I&mage"));
    Settings1->setObjectName(QStringLiteral("Settings1"));
    Settings1->menuAction()->setStatusTip(QStringLiteral("Image Options"));
    Convert1 = menuItem(Settings1, "Convert1", QStringLiteral("&Convert"), QStringLiteral("Convert Images To Different Type"));
    Print2 = menuItem(Settings1, "Print2", QStringLiteral("&Print"), QStringLiteral("Print Image"));
    ThumbSize1 = menuItem(Settings1, "ThumbSize1", QStringLiteral("&Thumb Size"), QStringLiteral("Thumb Image Size"));
    Sorted1 = menuItem(Settings1, "Sorted1", QStringLiteral("&Sorted"), QStringLiteral("Display Alphabetically"));
    // Starts checked to agree with the sort by text that buildLayout gave ListView1.
    Sorted1->setCheckable(true);
    Sorted1->setChecked(true);
    View1 = menuItem(Settings1, "View1", QStringLiteral("&View"), QStringLiteral("View Image At Correct Size"));

    Help1 = bar->addMenu(QStringLiteral("&Help"));
    Help1->setObjectName(QStringLiteral("Help1"));
    Help1->menuAction()->setStatusTip(QStringLiteral("Help!"));
    About1 = menuItem(Help1, "About1", QStringLiteral("&About"), QStringLiteral("About Pictavo"));
    Help2 = menuItem(Help1, "Help2", QStringLiteral("H&elp"), QStringLiteral("Pictavo Help"));
    Search1 = menuItem(Help1, "Search1", QStringLiteral("&Search Help"), QStringLiteral("Search Pictavo Help"));
    UsingHelp1 = menuItem(Help1, "UsingHelp1", QStringLiteral("&Using Help"), QStringLiteral("Using Help Files"));
}

void TForm1::bindCommands()
{
    // One row per command: its menu item and its speed button, either of which may be missing,
    // and the handler that both run.
    const struct {
        QAction* item;
        QToolButton* button;
        std::function<void()> handler;
    } commands[] = {
        {Move1, MoveButton, [this] { Copy1Click(Move1); }},
        {Copy1, CopyButton, [this] { Copy1Click(Copy1); }},
        {Rename1, RenameButton, [this] { Rename1Click(); }},
        {Delete1, DeleteButton, [this] { Delete1Click(); }},
        {SelectAll1, nullptr, [this] { SelectAll1Click(); }},
        {Print1, PrintButton, [this] { PrintButtonClick(); }},
        {PrintsetUp1, PrintSetUpButton, [this] { PrintsetUp1Click(); }},
        {Exit1, ExitButton, [this] { Exit1Click(); }},
        {BMP1, BmpButton, [this] { BMP1Click(); }},
        {Gif1, GifButton, [this] { Gif1Click(); }},
        {Icon1, IconButton, [this] { Icon1Click(); }},
        {Jpeg1, JpegButton, [this] { Jpeg1Click(); }},
        {Pcx1, PcxButton, [this] { Pcx1Click(); }},
        {Png1, PngButton, [this] { Png1Click(); }},
        {Tiff1, TiffButton, [this] { Tiff1Click(); }},
        {Wmf1, WmfButton, [this] { Wmf1Click(); }},
        {Convert1, nullptr, [this] { Convert1Click(); }},
        {Print2, nullptr, [this] { Print2Click(); }},
        {ThumbSize1, ThumbSizeButton, [this] { ThumbSize1Click(); }},
        {Sorted1, nullptr, [this] { Sorted1Click(); }},
        {View1, ViewButton, [this] { ViewButtonClick(); }},
        {About1, nullptr, [this] { About1Click(); }},
        {Help2, HelpButton, [this] { Help2Click(); }},
        {Search1, nullptr, [this] { Search1Click(); }},
        {UsingHelp1, nullptr, [this] { UsingHelp1Click(); }},
    };
    // Qualified: with a std::function argument an unqualified bind would find std::bind.
    for (const auto& c : commands) {
        // Connected to triggered and clicked rather than toggled: setChecked from code sends
        // neither, so marking a kind in selectKind or chooseKind does not run its handler again.
        if (c.item)
            platform::bind(c.item, &QAction::triggered, this, c.handler);
        if (c.button)
            platform::bind(c.button, &QToolButton::clicked, this, c.handler);
    }
    using platform::bind;
    // The events that are not commands.
    bind(DirectoryListBox1, &platform::DirectoryListBox::changed, this, [this] { DirectoryListBox1Change(); });
    bind(HeaderControl1, &platform::HeaderControl::sectionResize, this, [this] { HeaderControl1SectionResize(); });
    // The item under the pointer is not passed on; ViewButtonClick works from the selection, as
    // the View command does.
    bind(ListView1, &QListWidget::itemDoubleClicked, this, [this] { ViewButtonClick(); });
    // A filter on the list sees a key before the list handles it, which lets eventFilter take
    // Enter for viewing.
    ListView1->installEventFilter(this);
}

// Takes Return and the keypad's Enter when they are pressed in the catalogue and passes the rest
// on. Returning true ends the event there, so the list does not act on the same key as well.
bool TForm1::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == ListView1 && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Viewing may raise, and an exception must not travel out through Qt's event delivery.
            platform::guarded([&] { ListView1KeyDown(key); });
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

// Searches the window's descendants by object name. A kind whose name in the table matches no item
// gives null, and the callers use the result without a test, so names given in buildMenus must
// match the table exactly, case included.
QAction* TForm1::itemOf(ImageKind kind) const
{
    return findChild<QAction*>(QLatin1String(kindInfo(kind).menuItem));
}

// Works like itemOf, with the names that buildLayout gives the kind buttons.
QToolButton* TForm1::buttonOf(ImageKind kind) const
{
    return findChild<QToolButton*>(QLatin1String(kindInfo(kind).button));
}

// Restores the last session without building the catalogue; that is left to FormActivate, when the
// window is up.
void TForm1::FormCreate()
{
    // Taken before ChDir below moves the process elsewhere; the help commands need this directory,
    // not the browsed one.
    StartDirectory = platform::GetCurrentDir();
    platform::IniFile ini(kSettingsFile);
    catalogue_->ThumbWidth = thumbSizeInRange(ini.ReadInteger(kSection, QStringLiteral("ThumbSizew"), 40));
    catalogue_->ThumbHeight = thumbSizeInRange(ini.ReadInteger(kSection, QStringLiteral("ThumbSizeh"), 40));
    BrowseDirectory = ini.ReadString(kSection, QStringLiteral("Directory"), StartDirectory);
    // Very short paths are completed: an empty one becomes "/" and "/a" becomes "/a/".
    if (BrowseDirectory.size() < 3)
        BrowseDirectory = BrowseDirectory.isEmpty() ? QStringLiteral("/") : BrowseDirectory + QLatin1Char('/');
    try {
        platform::ChDir(BrowseDirectory);
        // Set after ChDir has succeeded. If it throws, the error is shown, the flag stays false
        // and FormActivate builds nothing; a change of directory or a kind command builds the
        // catalogue then. Catching here also lets the remaining settings load.
        FirstActivation = true;
    } catch (const std::exception& e) {
        platform::app().ShowException(e);
    }
    // Applies the sizes just read even when no saved kind matches and selectKind is not called.
    SetImageSize();
    platform::app().setOnHint([this] { ShowHint(); });

    // The kind in force at the last close comes back, so the user finds the catalogue as left.
    const QString kind = ini.ReadString(kSection, QStringLiteral("ImageType"), QString());
    // A missing or unknown name matches no row, and the kind already in force stays.
    for (const KindInfo& row : kinds()) {
        if (kind.compare(QLatin1String(row.setting), Qt::CaseInsensitive) == 0) {
            selectKind(row.kind);
            break;
        }
    }
}

void TForm1::selectKind(ImageKind kind)
{
    // The exclusive groups uncheck the previous kind's item and button.
    itemOf(kind)->setChecked(true);
    buttonOf(kind)->setChecked(true);
    catalogue_->setKind(kind);
    const bool icon = kind == ImageKind::Icon;
    if (icon)
        catalogue_->useIconSize();
    else
        SetImageSize();
    ThumbSize1->setEnabled(!icon);
    ThumbSizeButton->setEnabled(!icon);
}

// Runs on every activation, but the flag lets the work happen once.
void TForm1::FormActivate()
{
    if (!FirstActivation)
        return;
    platform::app().ProcessMessages();
    if (!FirstActivation)  // a second activation during ProcessMessages did the work
        return;
    // Cleared before the build, so that an activation arriving during it finds nothing left to do.
    FirstActivation = false;
    // FormCreate made the saved directory current, so the current directory is where the list
    // must go. When the list already shows it no change event comes and the user would see an
    // empty catalogue, so the first catalogue is built here instead.
    const QString target = platform::GetCurrentDir();
    if (DirectoryListBox1->Directory() == target) {
        UpdateListbox();
        return;
    }
    // The change event that follows calls UpdateListbox; calling it here too would build the
    // catalogue twice.
    DirectoryListBox1->setDirectory(target);
}

void TForm1::DirectoryListBox1Change()
{
    UpdateListbox();
}

void TForm1::Exit1Click()
{
    // Goes through closeEvent, so leaving by the command saves the settings just as closing the
    // window does.
    close();
}

// Writes the four keys that FormCreate reads. An exception from a write passes to closeEvent,
// which keeps the window open.
void TForm1::FormClose()
{
    platform::IniFile ini(kSettingsFile);
    ini.WriteInteger(kSection, QStringLiteral("ThumbSizew"), catalogue_->ThumbWidth);
    ini.WriteInteger(kSection, QStringLiteral("ThumbSizeh"), catalogue_->ThumbHeight);
    // The browsed directory may have been removed meanwhile; its path is still the one to keep.
    QString directory;
    // Asking for the current directory raises EInOutError when it no longer exists, and the path
    // shown in the list is used instead. Other exceptions still abandon the close.
    try {
        directory = platform::GetCurrentDir();
    } catch (const platform::EInOutError&) {
        directory = DirectoryListBox1->Directory();
    }
    ini.WriteString(kSection, QStringLiteral("Directory"), directory);
    // The kind is stored by its name in the kind table, the same field that FormCreate compares
    // against.
    ini.WriteString(kSection, QStringLiteral("ImageType"), QLatin1String(kindInfo(catalogue_->currentKind()).setting));
}

void TForm1::closeEvent(QCloseEvent* e)
{
    // guarded keeps the exception to itself, so this flag, set after FormClose has returned, is
    // how a failure becomes known here.
    bool saved = false;
    platform::guarded([&] {
        FormClose();
        saved = true;
    });
    if (!saved) {
        // The report has been shown; the window stays open and the next close tries again.
        e->ignore();
        return;
    }
    e->accept();
    // Asks the program to end with this window; Qt's default would wait until the last window,
    // such as an open viewer, is closed.
    QCoreApplication::quit();
}

// Brings about the first activation by either of two ways. The zero timer puts the work after the
// show event has been handled; if a real activation comes as well, FirstActivation lets one of
// them through. The base class still gets each event.
bool TForm1::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate)
        platform::guarded([this] { FormActivate(); });
    // Without a window manager (a bare X server, the offscreen platform) a shown window is
    // never activated; the first showing then stands for the first activation.
    if (e->type() == QEvent::Show && FirstActivation)
        QTimer::singleShot(0, this, [this] { platform::guarded([this] { FormActivate(); }); });
    return QMainWindow::event(e);
}

void TForm1::SetImageSize()
{
    catalogue_->SetImageSize();
}

void TForm1::UpdateListbox()
{
    catalogue_->rebuild();
}

void TForm1::ShowHint()
{
    // Panel 0 is the one that buildLayout added; without it there is nowhere to show the text.
    StatusBar1->setPanelText(0, QStringLiteral("  ") + platform::app().hint());
}

// Unlike selectKind this also rebuilds. Icons do not come this way, because change sets the
// thumbnail size and enables the size commands.
void TForm1::chooseKind(ImageKind kind)
{
    itemOf(kind)->setChecked(true);
    buttonOf(kind)->setChecked(true);
    catalogue_->setKind(kind);
    // Lets pending events run before a rebuild that may take long. They can include another
    // command, so change takes no kind and works with the one the catalogue holds by then.
    platform::app().ProcessMessages();
    change();  // the thumb size commands come back after the rebuild
}

// The order matters: after icons the image list is still 32 x 32 and must have the thumbnail size
// before the rebuild fills it. If the rebuild throws, the size commands keep the state they had.
void TForm1::change()
{
    SetImageSize();
    UpdateListbox();
    SizeEnable();
}

// Enables without looking at the kind, so it must not run while icons are shown; change is its
// caller, and the icon path avoids that.
void TForm1::SizeEnable()
{
    ThumbSize1->setEnabled(true);
    ThumbSizeButton->setEnabled(true);
}

void TForm1::BMP1Click() { chooseKind(ImageKind::Bmp); }
void TForm1::Gif1Click() { chooseKind(ImageKind::Gif); }
void TForm1::Jpeg1Click() { chooseKind(ImageKind::Jpeg); }
void TForm1::Pcx1Click() { chooseKind(ImageKind::Pcx); }
void TForm1::Png1Click() { chooseKind(ImageKind::Png); }
void TForm1::Tiff1Click() { chooseKind(ImageKind::Tiff); }
void TForm1::Wmf1Click() { chooseKind(ImageKind::Wmf); }

// Rebuilds directly instead of through change, which would undo the icon size and the disabled
// commands.
void TForm1::Icon1Click()
{
    selectKind(ImageKind::Icon);  // 32 x 32 image list, thumb size commands disabled
    platform::app().ProcessMessages();
    UpdateListbox();
}

void TForm1::Sorted1Click()
{
    // The list view's sort order is the state; the menu item's own toggle on a click is
    // undone by setting its check from it.
    Sorted1->setChecked(catalogue_->toggleSorted());
}

void TForm1::HeaderControl1SectionResize()
{
    // Section 0 stands over the directory list. A width of 200 makes the list 200 wide and puts
    // the progress bar at x = 275; a width of 0 hides the list, and widening the section shows it
    // again.
    const int width = HeaderControl1->sectionWidth(0);
    DirectoryListBox1->setFixedWidth(width);
    DirectoryListBox1->setVisible(width > 0);
    ProgressBar1->move(width + 75, ProgressBar1->y());
}

// The commands of the other folders, each handed the catalogue and the windows it uses.

void TForm1::Copy1Click(QObject* Sender)
{
    // bindCommands passes Move1 or Copy1 for the menu item and the button alike, and any sender
    // other than the two Move controls means a copy. Form5, like the other dialogs below, is
    // dereferenced when its command runs, so it must exist by the first command, not when this
    // window is made.
    fileops::copyOrMove(*catalogue_, *Form5,
                        Sender == MoveButton || Sender == Move1 ? fileops::Mode::Move : fileops::Mode::Copy);
}

void TForm1::Delete1Click() { fileops::deleteSelected(*catalogue_); }
void TForm1::Rename1Click() { fileops::renameFirstSelected(*catalogue_, *Form4); }
void TForm1::SelectAll1Click() { catalogue_->selectAll(); }
void TForm1::ViewButtonClick() { view_print::viewFirstSelected(*catalogue_, browser()); }
void TForm1::PrintButtonClick() { view_print::printSheets(*catalogue_, *Form3); }
void TForm1::Print2Click() { view_print::printImage(*catalogue_, *OKBottomDlg); }
void TForm1::PrintsetUp1Click() { view_print::setUpPrinter(); }
void TForm1::Convert1Click() { convert::convertSelected(*catalogue_, *Form6, *OKBottomDlg); }
void TForm1::ThumbSize1Click() { catalogue::chooseThumbSize(*catalogue_, *Form2); }
void TForm1::Help2Click() { help::showContents(StartDirectory); }
void TForm1::Search1Click() { help::showFinder(StartDirectory); }
void TForm1::UsingHelp1Click() { help::showHelpOnHelp(); }
void TForm1::About1Click() { help::showAbout(*AboutBox); }

// Views the focused row, which may differ from the selected one. With no current item the row is
// -1, and viewItem is handed that value.
void TForm1::ListView1KeyDown(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        view_print::viewItem(*catalogue_, ListView1->currentRow(), browser());
}

// Made on first use and then kept, so later views share one browser. Its three callbacks ask for
// the captions, whether this window is disabled and whether decodeThreads is 0 or more at the time
// of the call, not when it was made. They reach through this window to catalogue_, which is
// declared before browser_ and therefore destroyed after it; keep that order.
view_print::Browser& TForm1::browser()
{
    if (!browser_)
        browser_ = std::make_unique<view_print::Browser>(
            view_print::Browser::Catalogue{[this] { return catalogue_->captions(); }, [this] { return !isEnabled(); },
                                           [this] { return catalogue_->decodeThreads >= 0; }},
            *OKBottomDlg, *Form7);
    return *browser_;
}
