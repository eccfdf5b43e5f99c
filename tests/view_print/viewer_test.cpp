// The view command and the two viewer windows, on the offscreen platform (no window frame, so
// outer sizes are client sizes).
#include "imaging/image.h"
#include "imaging/imaging_fixtures.h"
#include "imaging/multi_image.h"
#include "platform/list_view.h"
#include "platform/status_bar.h"
#include "support/mainwindow_fixture.h"
#include "view_print/metafile_viewer.h"
#include "view_print/viewer_window.h"
#include "view_print/viewer_steps.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QToolButton>
#include <gtest/gtest.h>

using testing_support::MainWindowFixture;
using testing_support::bmp24;
using testing_support::solid;
using testing_support::writeFile;

namespace {

using viewer_steps::select;
using viewer_steps::settle;
using viewer_steps::view;

// The platform's frame (if any) lies outside the client area, where the bar is.
bool statusBarAlongTheBottom(const TOKBottomDlg& window)
{
    return window.StatusBar1->geometry() == QRect(0, window.height() - 16, window.width(), 16);
}

class Viewer : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeFile(f.start().file(QStringLiteral("small.bmp")), bmp24(solid(300, 200, Qt::red)));
        writeFile(f.start().file(QStringLiteral("large.bmp")), bmp24(solid(640, 480, Qt::blue)));
        f.create();
        f.form().UpdateListbox();
    }
    MainWindowFixture f;
};

} // namespace

TEST_F(Viewer, FitsEachImageFromTheCornerWhereItWasCentredTheFirstTime)
{
    TForm1& form = f.form();
    EXPECT_FALSE(OKBottomDlg->isVisible());
    EXPECT_EQ(OKBottomDlg->pos(), QPoint(245, 108));

    view(form, {QStringLiteral("small.bmp")});
    ASSERT_TRUE(OKBottomDlg->isVisible());
    EXPECT_TRUE(OKBottomDlg->isActiveWindow());
    // Centred at the size it had when shown, then fitted from that corner.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint corner(screen.x() + (screen.width() - 496) / 2, screen.y() + (screen.height() - 435) / 2);
    EXPECT_EQ(OKBottomDlg->frameGeometry(), QRect(corner, QSize(310, 245)));
    EXPECT_EQ(OKBottomDlg->windowTitle(), QStringLiteral("small.bmp"));
    EXPECT_EQ(OKBottomDlg->StatusBar1->panelText(0), QStringLiteral("small.bmp"));
    EXPECT_TRUE(statusBarAlongTheBottom(*OKBottomDlg));
    EXPECT_EQ(OKBottomDlg->PMultiImage1->geometry(), QRect(0, 0, 300, 200));

    // 650 wide from a corner that the 496-wide window had centred: where that would go past the
    // screen's edge, the window moves just enough to end at it.
    view(form, {QStringLiteral("large.bmp")});
    QPoint moved = corner;
    if (corner.x() + 650 > screen.x() + screen.width())
        moved.setX(screen.x() + screen.width() - 650);
    if (corner.y() + 525 > screen.y() + screen.height())
        moved.setY(screen.y() + screen.height() - 525);
    EXPECT_EQ(OKBottomDlg->frameGeometry(), QRect(moved, QSize(650, 525)));
    EXPECT_EQ(OKBottomDlg->windowTitle(), QStringLiteral("large.bmp"));
    EXPECT_TRUE(statusBarAlongTheBottom(*OKBottomDlg));

    // A size set by hand lasts until the window is next activated.
    OKBottomDlg->resize(200, 150);
    form.show();
    form.activateWindow();
    settle();
    ASSERT_TRUE(form.isActiveWindow());
    EXPECT_EQ(OKBottomDlg->size(), QSize(200, 150));
    OKBottomDlg->activateWindow();
    settle();
    EXPECT_EQ(OKBottomDlg->frameGeometry(), QRect(moved, QSize(650, 525)));

    // Closing only hides it; the next view shows it again where it was, not centred anew.
    OKBottomDlg->move(30, 40);
    OKBottomDlg->close();
    settle();
    EXPECT_FALSE(OKBottomDlg->isVisible());
    view(form, {QStringLiteral("small.bmp")});
    EXPECT_TRUE(OKBottomDlg->isVisible());
    EXPECT_EQ(OKBottomDlg->frameGeometry(), QRect(30, 40, 310, 245));
    EXPECT_FALSE(Form7->isVisible());
    EXPECT_TRUE(f.modal().boxes().empty());
}

TEST_F(Viewer, ShowsTheFirstSelectedInThePresentOrder)
{
    TForm1& form = f.form();
    view(form, {QStringLiteral("small.bmp"), QStringLiteral("large.bmp")});
    EXPECT_EQ(OKBottomDlg->windowTitle(), QStringLiteral("large.bmp"));  // sorted: large first

    form.Sorted1Click();  // unsorted: the order of the scan
    ASSERT_EQ(form.ListView1->itemCount(), 2);
    const QString first = form.ListView1->caption(0);
    view(form, {QStringLiteral("small.bmp"), QStringLiteral("large.bmp")});
    EXPECT_EQ(OKBottomDlg->windowTitle(), first);
}

TEST_F(Viewer, NothingSelectedDoesNothing)
{
    view(f.form(), {});
    EXPECT_FALSE(OKBottomDlg->isVisible());
    EXPECT_FALSE(Form7->isVisible());
    EXPECT_TRUE(f.modal().boxes().empty());
}

TEST_F(Viewer, TheButtonTheMenuItemAndADoubleClickAllView)
{
    TForm1& form = f.form();
    select(form, {QStringLiteral("small.bmp")});
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"ViewButton", [&] { form.ViewButton->click(); }},
        {"View1", [&] { form.View1->trigger(); }},
        {"double-click", [&] { emit form.ListView1->itemDoubleClicked(form.ListView1->item(0)); }},
    };
    for (const auto& [way, act] : ways) {
        OKBottomDlg->hide();
        act();
        settle();
        EXPECT_TRUE(OKBottomDlg->isVisible()) << way;
    }
}

TEST(ViewerKinds, AnIconOpensInTheImageWindowAtItsOwnSize)
{
    MainWindowFixture f;
    writeFile(f.start().file(QStringLiteral("app.ico")), imaging_fixtures::icoFile(imaging_fixtures::iconPicture(32)));
    f.create();
    f.form().Icon1Click();
    view(f.form(), {QStringLiteral("app.ico")});
    EXPECT_TRUE(OKBottomDlg->isVisible());
    EXPECT_FALSE(Form7->isVisible());
    EXPECT_EQ(OKBottomDlg->frameGeometry().size(), QSize(42, 77));
}

// A raster file the component rejects is reported by the component and still shown under its
// name; an icon that cannot be read raises out of the load, and the window stays hidden.
TEST(ViewerKinds, ADamagedFileIsReportedAsItsKindSays)
{
    struct Case {
        void (TForm1::*kind)();
        const char* name;
        QByteArray bytes;
        const char* box;
        bool shown;
    };
    // A bitmap whose header claims 70000 x 70000 pixels: refused, never allocated.
    QByteArray huge = bmp24(solid(1, 1, Qt::green));
    for (int at : {18, 22})
        huge.replace(at, 4, QByteArray("\x70\x11\x01\x00", 4));
    const Case cases[] = {
        {&TForm1::BMP1Click, "cut.bmp", bmp24(solid(50, 50, Qt::green)).left(30), "Reading bmp file failed", true},
        {&TForm1::BMP1Click, "huge.bmp", huge, "Reading bmp file failed", true},
        {&TForm1::Icon1Click, "bad.ico", "not an icon", "Error Loading Image", false},
    };
    for (const Case& c : cases) {
        MainWindowFixture f;
        writeFile(f.start().file(QLatin1String(c.name)), c.bytes);
        f.create();
        f.modal().ignoringBoxes([&] { (f.form().*c.kind)(); });
        f.modal().answer(platform::mrOk);
        view(f.form(), {QLatin1String(c.name)});
        EXPECT_EQ(f.modal().texts(), std::vector<QString>{QLatin1String(c.box)}) << c.name;
        EXPECT_EQ(OKBottomDlg->isVisible(), c.shown) << c.name;
        if (c.shown) {
            EXPECT_EQ(OKBottomDlg->windowTitle(), QLatin1String(c.name));
        }
    }
}

TEST(ViewerKinds, AMetafileFillsItsWindowAndAFailureKeepsWhatWasShown)
{
    MainWindowFixture f;
    // Twice as wide as high, its right half red.
    writeFile(f.start().file(QStringLiteral("good.wmf")), imaging_fixtures::wmfFile(200, 100, 96));
    writeFile(f.start().file(QStringLiteral("badsum.wmf")), imaging_fixtures::wmfFile(200, 100, 96, qRgb(255, 0, 0), false));
    writeFile(f.start().file(QStringLiteral("plain.wmf")), imaging_fixtures::wmfFile(200, 100, 96).mid(22));
    writeFile(f.start().file(QStringLiteral("gone.wmf")), imaging_fixtures::wmfFile(200, 100, 96));
    f.create();
    f.modal().ignoringBoxes([&] { f.form().Wmf1Click(); });
    TForm1& form = f.form();
    QFile::remove(f.start().file(QStringLiteral("gone.wmf")));

    const QStringList failing = {QStringLiteral("badsum.wmf"), QStringLiteral("plain.wmf"), QStringLiteral("gone.wmf")};
    // Before anything is shown, a failure leaves the window hidden.
    for (const QString& name : failing) {
        f.modal().answer(platform::mrOk);
        view(form, {name});
        EXPECT_FALSE(Form7->isVisible()) << name.toStdString();
    }
    EXPECT_EQ(f.modal().texts(), std::vector<QString>(3, QStringLiteral("Error Loading Image")));
    EXPECT_EQ(f.modal().boxes().front().type, platform::MsgDlgType::mtError);

    view(form, {QStringLiteral("good.wmf")});
    ASSERT_TRUE(Form7->isVisible());
    EXPECT_FALSE(OKBottomDlg->isVisible());
    EXPECT_EQ(Form7->windowTitle(), QStringLiteral("good.wmf"));
    EXPECT_EQ(Form7->StatusBar1->panelText(0), QStringLiteral("good.wmf"));
    // The window keeps its own size; the picture is stretched over all of it above the bar.
    EXPECT_EQ(Form7->frameGeometry(), QRect(200, 108, 312, 350));
    Form7->resize(400, 119);  // the client area
    settle();
    EXPECT_EQ(Form7->Image1->geometry(), QRect(0, 0, 400, 100));
    EXPECT_EQ(Form7->StatusBar1->geometry(), QRect(0, 100, 400, 19));
    const QImage shown = Form7->Image1->grab().toImage();
    EXPECT_EQ(shown.pixel(100, 50), qRgb(255, 255, 255));
    EXPECT_EQ(shown.pixel(300, 50), qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(210, 95), qRgb(255, 0, 0));

    // Once shown, a failure keeps the picture, caption and status text.
    for (const QString& name : failing) {
        f.modal().answer(platform::mrOk);
        view(form, {name});
        EXPECT_TRUE(Form7->isVisible());
        EXPECT_EQ(Form7->windowTitle(), QStringLiteral("good.wmf"));
        EXPECT_EQ(Form7->StatusBar1->panelText(0), QStringLiteral("good.wmf"));
    }
    EXPECT_EQ(Form7->Image1->grab().toImage().pixel(300, 50), qRgb(255, 0, 0));
}

// A photo shows upright whatever orientation its file records, and the window fits the
// upright picture.
TEST(ViewerKinds, PhotosStandUpright)
{
    MainWindowFixture f;
    const QImage upright = imaging_fixtures::uprightPhoto(64, 32);
    for (int o = 1; o <= 8; ++o) {
        writeFile(f.start().file(QStringLiteral("o%1.jpg").arg(o)), imaging_fixtures::orientedJpeg(upright, o));
        writeFile(f.start().file(QStringLiteral("o%1.tif").arg(o)), imaging_fixtures::orientedTiff(upright, o));
    }
    f.create();
    for (void (TForm1::*kind)() : {&TForm1::Jpeg1Click, &TForm1::Tiff1Click}) {
        (f.form().*kind)();
        for (int i = 0; i < f.form().ListView1->itemCount(); ++i) {
            const QString name = f.form().ListView1->caption(i);
            view(f.form(), {name});
            const imaging::Bitmap* shown = OKBottomDlg->PMultiImage1->picture().bitmap();
            ASSERT_NE(shown, nullptr) << name.toStdString();
            EXPECT_TRUE(imaging_fixtures::showsUprightBlocks(shown->image())) << name.toStdString();
            EXPECT_EQ(OKBottomDlg->frameGeometry().size(), QSize(74, 77)) << name.toStdString();
        }
    }
    EXPECT_TRUE(f.modal().boxes().empty());
}
