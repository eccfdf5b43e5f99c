#include "app/main_window.h"

#include "app/glyphs.h"
#include "catalogue/thumbnail_cache.h"
#include "imaging/decode_ahead.h"
#include "imaging/memory_budget.h"
#include "platform/application.h"
#include "platform/dirlist.h"
#include "platform/dialog_layout.h"
#include "platform/dirs.h"
#include "platform/errors.h"
#include "platform/headerstrip.h"
#include "platform/imagelist.h"
#include "platform/listview.h"
#include "platform/profile.h"
#include "platform/statusbar.h"

#include <QActionGroup>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

TForm1* Form1 = nullptr;

namespace {

const QString kSettingsFile = QStringLiteral("Pictavo.Ini");
const QString kSection = QStringLiteral("Main");

// Sizes from a hand-edited settings file are brought into the range the thumb size dialog
// accepts; a huge or negative size would otherwise make every thumbnail fail.
int thumbSizeInRange(int value)
{
    return std::clamp(value, 20, 150);
}

QToolButton* commandButton(QWidget* parent, const char* name, int left, Glyph glyph, const QString& hint)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(left, 2, 40, 40);
    b->setIcon(glyphIcon(glyph));
    b->setIconSize(QSize(32, 32));
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setStatusTip(hint);
    b->setToolTip(hint);
    return b;
}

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
    , thumbnailCache(std::make_unique<ThumbnailCache>(imaging::pictureMemoryBudget() / 4))
{
    Form1 = this;
    platform::app().setMainForm(this);
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Pictavo"));
    setWindowIcon(programIcon());
    setFont(platform::programFont());

    ImageList1 = new platform::ImageList(32, 32, this);
    buildLayout();
    buildMenus();

    platform::guarded([this] { FormCreate(); });

    // 559 x 427 outside; the frame is the window manager's, so this is the client area that
    // such a window had, menu bar included.
    resize(551, 400);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

TForm1::~TForm1()
{
    platform::app().setOnHint({});
    if (Form1 == this)
        Form1 = nullptr;
}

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
    kindButtons = new QButtonGroup(this);
    kindButtons->setExclusive(true);
    for (QToolButton* b : {BmpButton, GifButton, JpegButton, IconButton, PcxButton, PngButton, TiffButton, WmfButton})
        kindButtons->addButton(b);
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
    HeaderControl1->addSection(QStringLiteral("Directory"), 161);
    HeaderControl1->addSection(QStringLiteral("Files"), 1000);
    column->addWidget(HeaderControl1);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    DirectoryListBox1 = new platform::DirectoryListBox(client);
    DirectoryListBox1->setObjectName(QStringLiteral("DirectoryListBox1"));
    DirectoryListBox1->setFixedWidth(161);
    DirectoryListBox1->setStatusTip(QStringLiteral("Directory Selection"));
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

    ProgressBar1 = new QProgressBar(client);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setGeometry(259, 76, 150, 12);
    ProgressBar1->raise();

    using platform::bind;
    bind(MoveButton, &QToolButton::clicked, this, [this] { Copy1Click(MoveButton); });
    bind(CopyButton, &QToolButton::clicked, this, [this] { Copy1Click(CopyButton); });
    bind(DeleteButton, &QToolButton::clicked, this, [this] { Delete1Click(); });
    bind(RenameButton, &QToolButton::clicked, this, [this] { Rename1Click(); });
    bind(PrintButton, &QToolButton::clicked, this, [this] { PrintButtonClick(); });
    bind(PrintSetUpButton, &QToolButton::clicked, this, [this] { PrintsetUp1Click(); });
    bind(ViewButton, &QToolButton::clicked, this, [this] { ViewButtonClick(); });
    bind(ThumbSizeButton, &QToolButton::clicked, this, [this] { ThumbSize1Click(); });
    bind(HelpButton, &QToolButton::clicked, this, [this] { Help2Click(); });
    bind(ExitButton, &QToolButton::clicked, this, [this] { Exit1Click(); });
    bind(BmpButton, &QToolButton::clicked, this, [this] { BMP1Click(); });
    bind(GifButton, &QToolButton::clicked, this, [this] { Gif1Click(); });
    bind(JpegButton, &QToolButton::clicked, this, [this] { Jpeg1Click(); });
    bind(IconButton, &QToolButton::clicked, this, [this] { Icon1Click(); });
    bind(PcxButton, &QToolButton::clicked, this, [this] { Pcx1Click(); });
    bind(PngButton, &QToolButton::clicked, this, [this] { Png1Click(); });
    bind(TiffButton, &QToolButton::clicked, this, [this] { Tiff1Click(); });
    bind(WmfButton, &QToolButton::clicked, this, [this] { Wmf1Click(); });
    bind(DirectoryListBox1, &platform::DirectoryListBox::changed, this, [this] { DirectoryListBox1Change(); });
    bind(HeaderControl1, &platform::HeaderControl::sectionResize, this, [this] { HeaderControl1SectionResize(); });
    bind(ListView1, &QListWidget::itemDoubleClicked, this, [this] { ViewButtonClick(); });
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
    kindItems = new QActionGroup(this);
    kindItems->setExclusive(true);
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

    using platform::bind;
    bind(Move1, &QAction::triggered, this, [this] { Copy1Click(Move1); });
    bind(Copy1, &QAction::triggered, this, [this] { Copy1Click(Copy1); });
    bind(Rename1, &QAction::triggered, this, [this] { Rename1Click(); });
    bind(Delete1, &QAction::triggered, this, [this] { Delete1Click(); });
    bind(SelectAll1, &QAction::triggered, this, [this] { SelectAll1Click(); });
    bind(Print1, &QAction::triggered, this, [this] { PrintButtonClick(); });
    bind(PrintsetUp1, &QAction::triggered, this, [this] { PrintsetUp1Click(); });
    bind(Exit1, &QAction::triggered, this, [this] { Exit1Click(); });
    bind(BMP1, &QAction::triggered, this, [this] { BMP1Click(); });
    bind(Gif1, &QAction::triggered, this, [this] { Gif1Click(); });
    bind(Icon1, &QAction::triggered, this, [this] { Icon1Click(); });
    bind(Jpeg1, &QAction::triggered, this, [this] { Jpeg1Click(); });
    bind(Pcx1, &QAction::triggered, this, [this] { Pcx1Click(); });
    bind(Png1, &QAction::triggered, this, [this] { Png1Click(); });
    bind(Tiff1, &QAction::triggered, this, [this] { Tiff1Click(); });
    bind(Wmf1, &QAction::triggered, this, [this] { Wmf1Click(); });
    bind(Convert1, &QAction::triggered, this, [this] { Convert1Click(); });
    bind(Print2, &QAction::triggered, this, [this] { Print2Click(); });
    bind(ThumbSize1, &QAction::triggered, this, [this] { ThumbSize1Click(); });
    bind(Sorted1, &QAction::triggered, this, [this] { Sorted1Click(); });
    bind(View1, &QAction::triggered, this, [this] { ViewButtonClick(); });
    bind(About1, &QAction::triggered, this, [this] { About1Click(); });
    bind(Help2, &QAction::triggered, this, [this] { Help2Click(); });
    bind(Search1, &QAction::triggered, this, [this] { Search1Click(); });
    bind(UsingHelp1, &QAction::triggered, this, [this] { UsingHelp1Click(); });
}

const std::array<TForm1::KindRow, 8>& TForm1::kinds()
{
    static const std::array<KindRow, 8> rows = {{
        {ImageKind::Bmp, &TForm1::BMP1, &TForm1::BmpButton, "bmp", "Bmp"},
        {ImageKind::Gif, &TForm1::Gif1, &TForm1::GifButton, "gif", "Gif"},
        {ImageKind::Icon, &TForm1::Icon1, &TForm1::IconButton, "ico", "Icon"},
        {ImageKind::Jpeg, &TForm1::Jpeg1, &TForm1::JpegButton, "jpg", "Jpg"},
        {ImageKind::Pcx, &TForm1::Pcx1, &TForm1::PcxButton, "pcx", "Pcx"},
        {ImageKind::Png, &TForm1::Png1, &TForm1::PngButton, "png", "Png"},
        {ImageKind::Tiff, &TForm1::Tiff1, &TForm1::TiffButton, "tif", "Tiff"},
        {ImageKind::Wmf, &TForm1::Wmf1, &TForm1::WmfButton, "wmf", "Wmf"},
    }};
    return rows;
}

QString TForm1::settingsValue(ImageKind kind)
{
    return QLatin1String(kinds()[std::size_t(kind)].setting);
}

ImageKind TForm1::currentKind() const
{
    // The kind items are one exclusive group: exactly one is checked.
    for (const KindRow& row : kinds())
        if ((this->*row.item)->isChecked())
            return row.kind;
    return ImageKind::Bmp;
}

void TForm1::FormCreate()
{
    StartDirectory = platform::GetCurrentDir();
    platform::IniFile ini(kSettingsFile);
    ThumbWidth = thumbSizeInRange(ini.ReadInteger(kSection, QStringLiteral("ThumbSizew"), 40));
    ThumbHeight = thumbSizeInRange(ini.ReadInteger(kSection, QStringLiteral("ThumbSizeh"), 40));
    BrowseDirectory = ini.ReadString(kSection, QStringLiteral("Directory"), StartDirectory);
    if (BrowseDirectory.size() < 3)
        BrowseDirectory = BrowseDirectory.isEmpty() ? QStringLiteral("/") : BrowseDirectory + QLatin1Char('/');
    try {
        platform::ChDir(BrowseDirectory);
        FirstActivation = true;
    } catch (const std::exception& e) {
        platform::app().ShowException(e);
    }
    SetImageSize();
    platform::app().setOnHint([this] { ShowHint(); });

    // The kind in force at the last close comes back, so the user finds the catalogue as left.
    const QString kind = ini.ReadString(kSection, QStringLiteral("ImageType"), QString());
    for (const KindRow& row : kinds()) {
        if (kind.compare(QLatin1String(row.setting), Qt::CaseInsensitive) == 0) {
            selectKind(row.kind);
            break;
        }
    }
}

void TForm1::selectKind(ImageKind kind)
{
    const KindRow& row = kinds()[std::size_t(kind)];
    (this->*row.item)->setChecked(true);
    (this->*row.button)->setChecked(true);
    const bool icon = kind == ImageKind::Icon;
    if (icon) {
        ImageList1->setWidth(32);
        ImageList1->setHeight(32);
    } else {
        SetImageSize();
    }
    ThumbSize1->setEnabled(!icon);
    ThumbSizeButton->setEnabled(!icon);
}

void TForm1::FormActivate()
{
    if (!FirstActivation)
        return;
    platform::app().ProcessMessages();
    if (!FirstActivation)  // a second activation during ProcessMessages did the work
        return;
    FirstActivation = false;
    // FormCreate made the saved directory current, so the current directory is where the list
    // must go. When the list already shows it no change event comes and the user would see an
    // empty catalogue, so the first catalogue is built here instead.
    const QString target = platform::GetCurrentDir();
    if (DirectoryListBox1->Directory() == target) {
        UpdateListbox();
        return;
    }
    DirectoryListBox1->setDirectory(target);
}

void TForm1::DirectoryListBox1Change()
{
    UpdateListbox();
}

void TForm1::Exit1Click()
{
    close();
}

void TForm1::FormClose()
{
    platform::IniFile ini(kSettingsFile);
    ini.WriteInteger(kSection, QStringLiteral("ThumbSizew"), ThumbWidth);
    ini.WriteInteger(kSection, QStringLiteral("ThumbSizeh"), ThumbHeight);
    // The browsed directory may have been removed meanwhile; its path is still the one to keep.
    QString directory;
    try {
        directory = platform::GetCurrentDir();
    } catch (const platform::EInOutError&) {
        directory = DirectoryListBox1->Directory();
    }
    ini.WriteString(kSection, QStringLiteral("Directory"), directory);
    ini.WriteString(kSection, QStringLiteral("ImageType"), settingsValue(currentKind()));
}

void TForm1::closeEvent(QCloseEvent* e)
{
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
    QCoreApplication::quit();
}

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
    ImageList1->setHeight(ThumbHeight);
    ImageList1->setWidth(ThumbWidth);
}

void TForm1::disablewindow()
{
    platform::app().setScreenCursor(platform::crHourGlass);
    Form1->setEnabled(false);
}

void TForm1::enablewindow()
{
    Form1->setEnabled(true);
    platform::app().setScreenCursor(platform::crDefault);
}

void TForm1::ShowHint()
{
    StatusBar1->setPanelText(0, QStringLiteral("  ") + platform::app().hint());
}
