// Files of several pictures in the image viewer: an animated GIF plays with its delays and loop
// count, a TIFF's pages and an icon file's images are stepped through; the component (and so
// printing and conversion) keeps the first picture.
#include "imaging/imaging_fixtures.h"
#include "imaging/multi_image.h"
#include "platform/list_view.h"
#include "platform/status_bar.h"
#include "support/mainwindow_fixture.h"
#include "view_print/picture_view.h"
#include "view_print/viewer_window.h"
#include "view_print/viewer_steps.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

using testing_support::MainWindowFixture;
using testing_support::solid;
using testing_support::writeFile;

namespace {

using viewer_steps::press;
using viewer_steps::settle;

void viewOnly(TForm1& form)
{
    form.ListView1->clearSelection();
    form.ListView1->item(0)->setSelected(true);
    form.ViewButtonClick();
    settle();
}

QRgb shownAt(QPoint at)
{
    return OKBottomDlg->canvas()->image().pixel(at) | 0xff000000u;
}

QRgb heldAt(QPoint at)
{
    return OKBottomDlg->PMultiImage1->picture().bitmap()->image().pixel(at) | 0xff000000u;
}

QString pagePanel()
{
    return OKBottomDlg->StatusBar1->panelText(2);
}

} // namespace

TEST(ViewerAnimation, PlaysEachFrameForItsDelayAsOftenAsTheLoopCountSays)
{
    using imaging_fixtures::GifFrameLayout;
    MainWindowFixture f;
    // Red, green, blue for 20, 30 and 40 ms, played once more after the first time.
    const QRect all(0, 0, 16, 16);
    writeFile(f.start().file(QStringLiteral("anim.gif")),
              imaging_fixtures::animatedGif({16, 16}, {GifFrameLayout{all, 0, 2}, GifFrameLayout{all, 1, 3}, GifFrameLayout{all, 2, 4}}, 1));
    f.create();
    f.form().Gif1Click();
    EXPECT_EQ(f.thumbnailOf(QStringLiteral("anim.gif")).pixel(20, 20) | 0xff000000u, qRgb(255, 0, 0));

    // Each frame as it comes: its colour and how long it is to stay (-1: for good). Recorded from
    // the start, however late a loaded machine lets the timer fire.
    auto* timer = OKBottomDlg->findChild<QTimer*>(QStringLiteral("FrameTimer"));
    ASSERT_NE(timer, nullptr);
    struct Shown {
        int frame;
        int stays;
        QRgb colour;
        bool operator==(const Shown&) const = default;
    };
    std::vector<Shown> seen;
    QRgb held = 0;
    QObject::connect(timer, &QTimer::timeout, OKBottomDlg, [&] {
        seen.push_back({OKBottomDlg->frame(), timer->isActive() ? timer->interval() : -1, shownAt({8, 8})});
        held = heldAt({8, 8});
    });
    f.form().ListView1->item(0)->setSelected(true);
    f.form().ViewButtonClick();
    ASSERT_TRUE(OKBottomDlg->playing());
    EXPECT_EQ(OKBottomDlg->frame(), 0);
    EXPECT_EQ(timer->interval(), 20);
    EXPECT_EQ(pagePanel(), QStringLiteral("3 frames"));

    QElapsedTimer clock;
    clock.start();
    while (OKBottomDlg->playing() && clock.elapsed() < 30000) {
        QApplication::processEvents();
        QThread::msleep(1);
    }
    const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255);
    const std::vector<Shown> expected = {{1, 30, green}, {2, 40, blue}, {0, 20, red}, {1, 30, green}, {2, -1, blue}};
    EXPECT_TRUE(seen == expected) << seen.size() << " frames shown";
    EXPECT_EQ(held, red);  // the component keeps the first frame throughout

    // Viewed again, it starts from the first frame; hidden, it stops.
    f.form().ViewButtonClick();
    EXPECT_TRUE(OKBottomDlg->playing());
    EXPECT_EQ(OKBottomDlg->frame(), 0);
    OKBottomDlg->close();
    EXPECT_FALSE(OKBottomDlg->playing());
}

TEST(ViewerPages, CtrlPageDownAndUpStepThroughATiffsPages)
{
    MainWindowFixture f;
    const std::vector<QImage> pages = {solid(60, 40, Qt::red), solid(30, 80, Qt::green), solid(50, 50, Qt::blue)};
    writeFile(f.start().file(QStringLiteral("three.tif")), imaging_fixtures::multiPageTiff(pages));
    f.create();
    f.form().Tiff1Click();
    viewOnly(f.form());
    EXPECT_EQ(pagePanel(), QStringLiteral("page 1 of 3"));
    EXPECT_EQ(OKBottomDlg->frameGeometry().size(), QSize(70, 85));

    const struct {
        Qt::Key key;
        int page;
    } steps[] = {{Qt::Key_PageDown, 1}, {Qt::Key_PageDown, 2}, {Qt::Key_PageDown, 2}, {Qt::Key_PageUp, 1},
                 {Qt::Key_PageUp, 0},   {Qt::Key_PageUp, 0}};
    for (const auto& s : steps) {
        press(*OKBottomDlg, s.key, Qt::ControlModifier);
        const QImage& page = pages[std::size_t(s.page)];
        EXPECT_EQ(OKBottomDlg->page(), s.page);
        EXPECT_EQ(pagePanel(), QStringLiteral("page %1 of 3").arg(s.page + 1));
        EXPECT_EQ(OKBottomDlg->canvas()->image().size(), page.size());
        EXPECT_EQ(shownAt({10, 10}), page.pixel(10, 10));
        EXPECT_EQ(OKBottomDlg->frameGeometry().size(), page.size() + QSize(10, 45)) << s.page;
        EXPECT_EQ(heldAt({10, 10}), qRgb(255, 0, 0));
    }
    EXPECT_EQ(OKBottomDlg->windowTitle(), QStringLiteral("three.tif"));  // pages, not files
    EXPECT_TRUE(f.modal().boxes().empty());
}

// A large animation viewed in its turn shows its first frame at once and plays once its other
// frames have been read on a worker; frames that arrive after the viewer has moved on are not
// played over the next picture.
TEST(ViewerAnimation, ALargeOneShowsAtOnceAndPlaysOnceItsFramesAreThere)
{
    using imaging_fixtures::GifFrameLayout;
    MainWindowFixture f;
    const QRect all(0, 0, 1000, 1000);
    writeFile(f.start().file(QStringLiteral("big.gif")),
              imaging_fixtures::animatedGif({1000, 1000}, {GifFrameLayout{all, 0, 5}, GifFrameLayout{all, 1, 5}, GifFrameLayout{all, 2, 5}}, 0));
    writeFile(f.start().file(QStringLiteral("next.gif")), imaging_fixtures::animatedGif({20, 20}, {GifFrameLayout{{0, 0, 20, 20}, 3, 5}}, 0));
    f.create();
    f.form().Gif1Click();

    viewOnly(f.form());
    EXPECT_EQ(OKBottomDlg->windowTitle(), QStringLiteral("big.gif"));
    EXPECT_EQ(heldAt({500, 500}), qRgb(255, 0, 0));
    QElapsedTimer clock;
    clock.start();
    while (!OKBottomDlg->playing() && clock.elapsed() < 10000) {
        QApplication::processEvents();
        QThread::msleep(1);
    }
    EXPECT_TRUE(OKBottomDlg->playing());
    EXPECT_EQ(pagePanel(), QStringLiteral("3 frames"));

    // Viewed again and left at once for the next file: its frames must not follow.
    f.form().ViewButtonClick();
    press(*OKBottomDlg, Qt::Key_Right);
    EXPECT_EQ(OKBottomDlg->windowTitle(), QStringLiteral("next.gif"));
    clock.restart();
    while (clock.elapsed() < 300) {
        QApplication::processEvents();
        QThread::msleep(1);
    }
    EXPECT_FALSE(OKBottomDlg->playing());
    EXPECT_TRUE(pagePanel().isEmpty());
    EXPECT_EQ(OKBottomDlg->canvas()->image().size(), QSize(20, 20));
}

// The pictures decoded ahead of a step bring their frames and pages with them, .tiff files as
// well as .tif ones.
TEST(ViewerPages, StepsOntoPicturesDecodedAheadPlayAndPageAsAView)
{
    using imaging_fixtures::GifFrameLayout;
    MainWindowFixture f;
    const std::vector<QImage> pages = {solid(60, 40, Qt::red), solid(30, 80, Qt::green), solid(50, 50, Qt::blue)};
    writeFile(f.start().file(QStringLiteral("a.tif")), imaging_fixtures::multiPageTiff({solid(20, 20, Qt::gray)}));
    writeFile(f.start().file(QStringLiteral("b.tiff")), imaging_fixtures::multiPageTiff(pages));
    writeFile(f.start().file(QStringLiteral("c.tif")), imaging_fixtures::multiPageTiff(pages));
    const QRect all(0, 0, 16, 16);
    writeFile(f.start().file(QStringLiteral("a.gif")), imaging_fixtures::animatedGif({16, 16}, {GifFrameLayout{all, 0, 2}}, 0));
    writeFile(f.start().file(QStringLiteral("b.gif")),
              imaging_fixtures::animatedGif({16, 16}, {GifFrameLayout{all, 0, 50}, GifFrameLayout{all, 1, 50}, GifFrameLayout{all, 2, 50}}, 0));
    f.create();

    f.form().Tiff1Click();
    viewer_steps::view(f.form(), {QStringLiteral("a.tif")});
    QThread::msleep(200);  // time enough for the next ones to be decoded ahead
    for (const char* name : {"b.tiff", "c.tif"}) {
        press(*OKBottomDlg, Qt::Key_Right);
        EXPECT_EQ(OKBottomDlg->windowTitle(), QLatin1String(name));
        EXPECT_EQ(pagePanel(), QStringLiteral("page 1 of 3")) << name;
        press(*OKBottomDlg, Qt::Key_PageDown, Qt::ControlModifier);
        EXPECT_EQ(OKBottomDlg->page(), 1) << name;
        EXPECT_EQ(OKBottomDlg->canvas()->image().size(), pages[1].size()) << name;
    }

    f.form().Gif1Click();
    viewer_steps::view(f.form(), {QStringLiteral("a.gif")});
    EXPECT_FALSE(OKBottomDlg->playing());
    QThread::msleep(200);
    press(*OKBottomDlg, Qt::Key_Right);
    EXPECT_EQ(OKBottomDlg->windowTitle(), QStringLiteral("b.gif"));
    EXPECT_TRUE(OKBottomDlg->playing());
    EXPECT_EQ(OKBottomDlg->frame(), 0);
    EXPECT_EQ(pagePanel(), QStringLiteral("3 frames"));
    EXPECT_EQ(shownAt({8, 8}), qRgb(255, 0, 0));

    writeFile(f.start().file(QStringLiteral("a.ico")), imaging_fixtures::icoFile(solid(32, 32, Qt::gray)));
    writeFile(f.start().file(QStringLiteral("b.ico")),
              imaging_fixtures::icoFile({solid(16, 16, Qt::red), solid(32, 32, Qt::green), solid(48, 48, Qt::blue)}));
    f.form().Icon1Click();
    viewer_steps::view(f.form(), {QStringLiteral("a.ico")});
    QThread::msleep(200);
    press(*OKBottomDlg, Qt::Key_Right);
    EXPECT_EQ(OKBottomDlg->windowTitle(), QStringLiteral("b.ico"));
    EXPECT_EQ(pagePanel(), QStringLiteral("image 2 of 3"));
    EXPECT_TRUE(f.modal().boxes().empty());
}

TEST(ViewerPages, AnIconFileOpensAtItsChosenImageAndStepsThroughTheOthers)
{
    MainWindowFixture f;
    writeFile(f.start().file(QStringLiteral("sizes.ico")),
              imaging_fixtures::icoFile({solid(16, 16, Qt::red), solid(32, 32, Qt::green), solid(48, 48, Qt::blue)}));
    writeFile(f.start().file(QStringLiteral("single.ico")), imaging_fixtures::icoFile(solid(32, 32, Qt::gray)));
    f.create();
    f.form().Icon1Click();
    ASSERT_EQ(f.form().ListView1->caption(1), QStringLiteral("sizes.ico"));
    f.form().ListView1->clearSelection();
    f.form().ListView1->item(1)->setSelected(true);
    f.form().ViewButtonClick();
    settle();
    EXPECT_EQ(pagePanel(), QStringLiteral("image 2 of 3"));
    press(*OKBottomDlg, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(pagePanel(), QStringLiteral("image 3 of 3"));
    EXPECT_EQ(OKBottomDlg->canvas()->image().size(), QSize(48, 48));
    press(*OKBottomDlg, Qt::Key_PageUp, Qt::ControlModifier);
    press(*OKBottomDlg, Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(pagePanel(), QStringLiteral("image 1 of 3"));
    EXPECT_EQ(shownAt({8, 8}), qRgb(255, 0, 0));

    // A file of one image has no pages to step through.
    press(*OKBottomDlg, Qt::Key_Left);
    EXPECT_EQ(OKBottomDlg->windowTitle(), QStringLiteral("single.ico"));
    EXPECT_EQ(OKBottomDlg->pageCount(), 1);
    EXPECT_TRUE(pagePanel().isEmpty());
    press(*OKBottomDlg, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(OKBottomDlg->windowTitle(), QStringLiteral("single.ico"));
    EXPECT_EQ(OKBottomDlg->canvas()->image().size(), QSize(32, 32));
}
