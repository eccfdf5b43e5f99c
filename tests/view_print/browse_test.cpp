// Browsing the catalogue from the viewer windows: the keys, both ends, the present order, a
// metafile and a damaged file on the way, a key held down, Enter in the catalogue, Escape.
#include "imaging/image.h"
#include "imaging/imaging_fixtures.h"
#include "imaging/multi_image.h"
#include "platform/list_view.h"
#include "platform/status_bar.h"
#include "support/mainwindow_fixture.h"
#include "view_print/browser.h"
#include "view_print/metafile_viewer.h"
#include "view_print/picture_view.h"
#include "view_print/viewer_window.h"
#include "view_print/viewer_steps.h"

#include <QApplication>
#include <QKeyEvent>
#include <QThread>
#include <gtest/gtest.h>

using testing_support::MainWindowFixture;
using testing_support::bmp24;
using testing_support::solid;
using testing_support::writeFile;

namespace {

using viewer_steps::press;
using viewer_steps::settle;

void viewItem(TForm1& form, const QString& caption)
{
    viewer_steps::view(form, {caption});
}

QStringList presentOrder(TForm1& form)
{
    QStringList out;
    for (int i = 0; i < form.ListView1->itemCount(); ++i)
        out << form.ListView1->caption(i);
    return out;
}

// Records the caption of the window each time its picture is painted.
class PaintLog : public QObject {
public:
    explicit PaintLog(QWidget& canvas, QWidget& window) : window_(window) { canvas.installEventFilter(this); }
    QStringList captions;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && (captions.isEmpty() || captions.back() != window_.windowTitle()))
            captions << window_.windowTitle();
        return false;
    }

private:
    QWidget& window_;
};

// Four bitmaps, a.bmp to d.bmp, told apart by their widths: 101 to 104.
class Browse : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Written out of order, so that the directory's order is not the names'.
        for (const char* file : {"c.bmp", "a.bmp", "d.bmp", "b.bmp"}) {
            const QString name = QLatin1String(file);
            writeFile(f.start().file(name), bmp24(solid(101 + (name[0].unicode() - 'a'), 50, Qt::gray)));
        }
        f.create();
        f.form().UpdateListbox();
    }
    int widthShown() const { return OKBottomDlg->PMultiImage1->width(); }

    MainWindowFixture f;
};

} // namespace

TEST_F(Browse, EachKeyStepsThroughThePresentOrderAndStopsAtEitherEnd)
{
    struct Case {
        const char* from;
        int key;
        const char* to;
    };
    const Case cases[] = {
        {"b.bmp", Qt::Key_Right, "c.bmp"},    {"b.bmp", Qt::Key_PageDown, "c.bmp"},
        {"b.bmp", Qt::Key_Space, "c.bmp"},    {"b.bmp", Qt::Key_Left, "a.bmp"},
        {"b.bmp", Qt::Key_PageUp, "a.bmp"},   {"b.bmp", Qt::Key_Backspace, "a.bmp"},
        {"c.bmp", Qt::Key_Home, "a.bmp"},     {"b.bmp", Qt::Key_End, "d.bmp"},
        {"a.bmp", Qt::Key_Left, "a.bmp"},     {"a.bmp", Qt::Key_PageUp, "a.bmp"},
        {"a.bmp", Qt::Key_Home, "a.bmp"},     {"d.bmp", Qt::Key_Right, "d.bmp"},
        {"d.bmp", Qt::Key_Space, "d.bmp"},    {"d.bmp", Qt::Key_End, "d.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " key " + std::to_string(c.key));
        viewItem(f.form(), QLatin1String(c.from));
        ASSERT_EQ(OKBottomDlg->windowTitle(), QLatin1String(c.from));
        press(*OKBottomDlg, c.key);
        EXPECT_EQ(OKBottomDlg->windowTitle(), QLatin1String(c.to));
        EXPECT_EQ(OKBottomDlg->StatusBar1->panelText(0), QLatin1String(c.to));
        EXPECT_EQ(widthShown(), 101 + (c.to[0] - 'a'));
        EXPECT_TRUE(OKBottomDlg->isVisible());
    }
    EXPECT_TRUE(f.modal().boxes().empty());

    // The selection is where View starts, and browsing leaves it alone.
    EXPECT_EQ(f.form().ListView1->selCount(), 1);

    // While a command works on the catalogue the keys do nothing.
    viewItem(f.form(), QStringLiteral("b.bmp"));
    f.form().setEnabled(false);
    press(*OKBottomDlg, Qt::Key_Right);
    EXPECT_EQ(OKBottomDlg->windowTitle(), QStringLiteral("b.bmp"));
    f.form().setEnabled(true);

    press(*OKBottomDlg, Qt::Key_Escape);
    EXPECT_FALSE(OKBottomDlg->isVisible());
}

TEST_F(Browse, TheOrderIsTheCatalogues_AsItIsAtEachStep)
{
    TForm1& form = f.form();
    viewItem(form, QStringLiteral("a.bmp"));
    // Unsorted while the viewer is open: the scan's order.
    form.Sorted1Click();
    const QStringList scan = presentOrder(form);
    ASSERT_EQ(scan.size(), 4);
    press(*OKBottomDlg, Qt::Key_Home);
    QStringList walked = {OKBottomDlg->windowTitle()};
    for (int i = 0; i < 4; ++i) {
        press(*OKBottomDlg, Qt::Key_Right);
        if (OKBottomDlg->windowTitle() != walked.back())
            walked << OKBottomDlg->windowTitle();
    }
    EXPECT_EQ(walked.join(u' ').toStdString(), scan.join(u' ').toStdString());

    // Sorted again: from the end backwards through the names.
    form.Sorted1Click();
    press(*OKBottomDlg, Qt::Key_End);
    walked = QStringList{OKBottomDlg->windowTitle()};
    for (int i = 0; i < 4; ++i) {
        press(*OKBottomDlg, Qt::Key_Left);
        if (OKBottomDlg->windowTitle() != walked.back())
            walked << OKBottomDlg->windowTitle();
    }
    EXPECT_EQ(walked.join(u' ').toStdString(), "d.bmp c.bmp b.bmp a.bmp");
}

TEST_F(Browse, AHeldKeyShowsEveryPictureInTurn)
{
    viewItem(f.form(), QStringLiteral("a.bmp"));
    PaintLog log(*OKBottomDlg->canvas(), *OKBottomDlg);
    // The repeats of a held key arrive faster than pictures load; all are queued before any is
    // handled.
    for (int i = 0; i < 6; ++i)
        QApplication::postEvent(OKBottomDlg, new QKeyEvent(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), i > 0));
    settle();
    EXPECT_EQ(log.captions.join(u' ').toStdString(), "b.bmp c.bmp d.bmp");
    EXPECT_EQ(OKBottomDlg->windowTitle(), QStringLiteral("d.bmp"));
}

// The next pictures are decoded ahead while one is shown; one whose file has been replaced
// since is read again, and going back reads the ones behind.
TEST_F(Browse, APictureDecodedAheadIsShownOnlyWhileItsFileIsAsItWasRead)
{
    viewItem(f.form(), QStringLiteral("a.bmp"));
    QThread::msleep(200);  // time enough for the next ones to be decoded ahead
    writeFile(f.start().file(QStringLiteral("b.bmp")), bmp24(solid(150, 50, Qt::gray)));
    press(*OKBottomDlg, Qt::Key_Right);
    EXPECT_EQ(OKBottomDlg->windowTitle(), QStringLiteral("b.bmp"));
    EXPECT_EQ(widthShown(), 150);
    press(*OKBottomDlg, Qt::Key_Right);
    EXPECT_EQ(widthShown(), 103);
    press(*OKBottomDlg, Qt::Key_Left);
    EXPECT_EQ(widthShown(), 150);
}

TEST_F(Browse, EnterInTheCatalogueViewsTheFocusedItem)
{
    TForm1& form = f.form();
    form.ListView1->clearSelection();
    form.ListView1->item(0)->setSelected(true);
    form.ListView1->setCurrentRow(2, QItemSelectionModel::NoUpdate);
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        OKBottomDlg->hide();
        press(*form.ListView1, key);
        ASSERT_TRUE(OKBottomDlg->isVisible()) << key;
        EXPECT_EQ(OKBottomDlg->windowTitle(), form.ListView1->caption(2));
    }
}

// A file that cannot be read is passed over on the next step: the raster kinds show it under
// its name after the reader's box, the graphics kinds report it and keep what was shown.
TEST(BrowseDamaged, AFileThatCannotBeReadIsSteppedOver)
{
    struct Case {
        void (TForm1::*kind)();
        QByteArray good;
        QByteArray bad;
        const char* ext;
        const char* box;
        bool shownUnderItsName;
    };
    const QByteArray icon = imaging_fixtures::icoFile(imaging_fixtures::iconPicture(32));
    const QByteArray bitmap = bmp24(solid(40, 30, Qt::green));
    const Case cases[] = {
        {&TForm1::BMP1Click, bitmap, bitmap.left(30), "bmp", "Reading bmp file failed", true},
        {&TForm1::Icon1Click, icon, "not an icon", "ico", "Error Loading Image", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        MainWindowFixture f;
        const QString a = QStringLiteral("a.") + QLatin1String(c.ext), b = QStringLiteral("b.") + QLatin1String(c.ext),
                      z = QStringLiteral("c.") + QLatin1String(c.ext);
        writeFile(f.start().file(a), c.good);
        writeFile(f.start().file(b), c.bad);
        writeFile(f.start().file(z), c.good);
        f.create();
        f.modal().ignoringBoxes([&] { (f.form().*c.kind)(); });
        viewItem(f.form(), a);

        f.modal().answer(platform::mrOk);
        press(*OKBottomDlg, Qt::Key_Right);
        EXPECT_EQ(f.modal().texts(), std::vector<QString>{QLatin1String(c.box)});
        EXPECT_EQ(OKBottomDlg->windowTitle(), c.shownUnderItsName ? b : a);
        press(*OKBottomDlg, Qt::Key_Right);
        EXPECT_EQ(OKBottomDlg->windowTitle(), z);

        f.modal().clearRecord();
        f.modal().answer(platform::mrOk);
        press(*OKBottomDlg, Qt::Key_Left);
        EXPECT_EQ(f.modal().texts(), std::vector<QString>{QLatin1String(c.box)});
        press(*OKBottomDlg, Qt::Key_Left);
        EXPECT_EQ(OKBottomDlg->windowTitle(), a);
        EXPECT_TRUE(f.modal().allUsed());
    }
}

// A catalogue never mixes kinds, but the browser chooses the window by each file: a metafile
// between two bitmaps goes to its own viewer, which takes the image window's place and back.
TEST(BrowseKinds, AMetafileBetweenTwoBitmapsShowsInItsOwnWindowAtTheSamePlace)
{
    MainWindowFixture f;
    writeFile(f.start().file(QStringLiteral("a.bmp")), bmp24(solid(120, 80, Qt::red)));
    writeFile(f.start().file(QStringLiteral("m.wmf")), imaging_fixtures::wmfFile(200, 100, 96));
    writeFile(f.start().file(QStringLiteral("c.bmp")), bmp24(solid(130, 90, Qt::blue)));
    f.create();
    const QStringList items = {QStringLiteral("a.bmp"), QStringLiteral("m.wmf"), QStringLiteral("c.bmp")};
    view_print::Browser browser({[&] { return items; }, [] { return false; }, {}}, *OKBottomDlg, *Form7);

    browser.view(QStringLiteral("a.bmp"), false);
    settle();
    OKBottomDlg->move(60, 70);
    settle();
    press(*OKBottomDlg, Qt::Key_Right);
    EXPECT_TRUE(Form7->isVisible());
    EXPECT_FALSE(OKBottomDlg->isVisible());
    EXPECT_EQ(Form7->windowTitle(), QStringLiteral("m.wmf"));
    EXPECT_EQ(Form7->StatusBar1->panelText(0), QStringLiteral("m.wmf"));
    EXPECT_EQ(Form7->frameGeometry().topLeft(), QPoint(60, 70));

    Form7->move(90, 40);
    settle();
    press(*Form7, Qt::Key_Right);
    EXPECT_TRUE(OKBottomDlg->isVisible());
    EXPECT_FALSE(Form7->isVisible());
    EXPECT_EQ(OKBottomDlg->windowTitle(), QStringLiteral("c.bmp"));
    EXPECT_EQ(OKBottomDlg->frameGeometry(), QRect(90, 40, 140, 135));

    press(*OKBottomDlg, Qt::Key_Left);
    EXPECT_TRUE(Form7->isVisible());
    press(*Form7, Qt::Key_Left);
    EXPECT_EQ(OKBottomDlg->windowTitle(), QStringLiteral("a.bmp"));
    EXPECT_TRUE(f.modal().boxes().empty());
}
