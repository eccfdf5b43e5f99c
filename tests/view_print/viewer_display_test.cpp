// How the viewers show a picture: inside the screen's available area, fitted when larger than
// it, zoomed in steps and panned, the zoom kept while browsing only when asked; a metafile
// played again at each zoom. On the offscreen platform (no frame: outer sizes are client sizes).
#include "imaging/codecs/colour_transform.h"
#include "imaging/image.h"
#include "imaging/imaging_fixtures.h"
#include "imaging/multi_image.h"
#include "platform/list_view.h"
#include "platform/status_bar.h"
#include "support/colour_photos.h"
#include "support/mainwindow_fixture.h"
#include "support/pdf_pages.h"
#include "view_print/metafile_viewer.h"
#include "view_print/picture_view.h"
#include "view_print/viewer_layout.h"
#include "view_print/viewer_window.h"
#include "view_print/viewer_steps.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <cmath>

using testing_support::MainWindowFixture;
using testing_support::bmp24;
using testing_support::solid;
using testing_support::writeFile;

namespace {

using viewer_steps::press;
using viewer_steps::settle;

void view(TForm1& form, const QString& caption)
{
    viewer_steps::view(form, {caption});
}

QRect area()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

QString zoomPanel()
{
    return OKBottomDlg->StatusBar1->panelText(1);
}

QSize shown()
{
    return OKBottomDlg->canvas()->size();
}

// A picture twice the screen's height and one and a half its width, and two that fit.
class Showing : public ::testing::Test {
protected:
    void SetUp() override
    {
        huge = QSize(area().width() * 3 / 2, area().height() * 2);
        writeFile(f.start().file(QStringLiteral("huge.bmp")), bmp24(solid(huge.width(), huge.height(), Qt::red)));
        writeFile(f.start().file(QStringLiteral("large.bmp")), bmp24(solid(640, 480, Qt::blue)));
        writeFile(f.start().file(QStringLiteral("small.bmp")), bmp24(solid(300, 200, Qt::green)));
        f.create();
        f.form().UpdateListbox();
    }
    QSize huge;
    MainWindowFixture f;
};

} // namespace

TEST_F(Showing, APictureLargerThanTheScreenIsFittedAndTheNextOneFromInsideIt)
{
    TForm1& form = f.form();
    view(form, QStringLiteral("small.bmp"));
    OKBottomDlg->move(area().right() - 400, area().bottom() - 300);
    settle();

    view(form, QStringLiteral("huge.bmp"));
    const QRect outer = OKBottomDlg->frameGeometry();
    EXPECT_TRUE(area().contains(outer)) << outer.x() << "," << outer.y() << " " << outer.width() << "x" << outer.height();
    // Fitted as a whole, never enlarged: its height takes the whole area, its width follows.
    EXPECT_LT(OKBottomDlg->zoom(), 1);
    EXPECT_EQ(outer.height(), area().height());
    EXPECT_EQ(outer.size(), shown() + view_print::kFitMargins);
    EXPECT_EQ(shown(), view_print::zoomedSize(huge, OKBottomDlg->zoom()));
    EXPECT_EQ(zoomPanel(), QStringLiteral("%1%").arg(std::lround(OKBottomDlg->zoom() * 100)));
    // The component holds the whole picture, for printing and conversion.
    EXPECT_EQ(OKBottomDlg->PMultiImage1->size(), huge);
    // The shown picture is the file's, reduced.
    EXPECT_EQ(OKBottomDlg->canvas()->grab().toImage().pixel(shown().width() / 2, shown().height() / 2), qRgb(255, 0, 0));

    view(form, QStringLiteral("small.bmp"));
    EXPECT_EQ(OKBottomDlg->frameGeometry(), QRect(outer.topLeft(), QSize(310, 245)));
    EXPECT_EQ(OKBottomDlg->zoom(), 1);
    EXPECT_EQ(zoomPanel(), QStringLiteral("100%"));
    EXPECT_TRUE(f.modal().boxes().empty());
}

TEST_F(Showing, ACornerThatWouldPutTheWindowOffScreenMovesJustEnough)
{
    const QRect a = area();
    const struct {
        const char* edge;
        QPoint from;
        QPoint to;
    } cases[] = {
        {"left", {a.left() - 40, a.top() + 50}, {a.left(), a.top() + 50}},
        {"right", {a.right() - 100, a.top() + 50}, {a.right() + 1 - 310, a.top() + 50}},
        {"top", {a.left() + 50, a.top() - 30}, {a.left() + 50, a.top()}},
        {"bottom", {a.left() + 50, a.bottom() - 20}, {a.left() + 50, a.bottom() + 1 - 245}},
        {"bottom right", {a.right(), a.bottom()}, {a.right() + 1 - 310, a.bottom() + 1 - 245}},
        {"inside", {a.left() + 20, a.top() + 30}, {a.left() + 20, a.top() + 30}},
    };
    for (const auto& c : cases) {
        view(f.form(), QStringLiteral("small.bmp"));
        OKBottomDlg->move(c.from);
        settle();
        view(f.form(), QStringLiteral("small.bmp"));
        EXPECT_EQ(OKBottomDlg->frameGeometry(), QRect(c.to, QSize(310, 245))) << c.edge;
    }
}

TEST_F(Showing, ZoomStepsFitTheWindowToThePictureWithinTheScreen)
{
    view(f.form(), QStringLiteral("small.bmp"));
    const struct {
        int key;
        double zoom;
        const char* panel;
    } steps[] = {
        {Qt::Key_Plus, 1.5, "150%"}, {Qt::Key_Equal, 2, "200%"}, {Qt::Key_Minus, 1.5, "150%"},
        {Qt::Key_1, 1, "100%"},      {Qt::Key_Minus, 2.0 / 3, "67%"}, {Qt::Key_Minus, 0.5, "50%"},
    };
    for (const auto& s : steps) {
        press(*OKBottomDlg, s.key);
        EXPECT_DOUBLE_EQ(OKBottomDlg->zoom(), s.zoom) << s.panel;
        EXPECT_EQ(zoomPanel(), QLatin1String(s.panel));
        EXPECT_EQ(shown(), view_print::zoomedSize({300, 200}, s.zoom)) << s.panel;
        EXPECT_EQ(OKBottomDlg->frameGeometry().size(), shown() + view_print::kFitMargins) << s.panel;
    }

    // Larger than the screen allows: the window stops at the area, the picture pans.
    press(*OKBottomDlg, Qt::Key_1);
    for (int i = 0; i < 4; ++i)
        press(*OKBottomDlg, Qt::Key_Plus);
    EXPECT_DOUBLE_EQ(OKBottomDlg->zoom(), 4);
    EXPECT_TRUE(area().contains(OKBottomDlg->frameGeometry()));
    const QSize view = OKBottomDlg->scrollArea()->viewport()->size();
    EXPECT_GT(shown().width(), view.width());

    // F: the whole picture in the window as it is, touching two of its sides.
    const QSize room = OKBottomDlg->scrollArea()->maximumViewportSize();
    press(*OKBottomDlg, Qt::Key_F);
    EXPECT_TRUE(shown().width() == room.width() || shown().height() == room.height())
        << shown().width() << "x" << shown().height();
    EXPECT_LE(shown().width(), room.width());
    EXPECT_LE(shown().height(), room.height());
    EXPECT_EQ(OKBottomDlg->scrollArea()->horizontalScrollBar()->maximum(), 0);
}

TEST_F(Showing, ThePictureIsPannedByKeysAndDraggingAndZoomedAroundThePointer)
{
    view(f.form(), QStringLiteral("large.bmp"));
    press(*OKBottomDlg, Qt::Key_4);  // no command: nothing changes
    EXPECT_EQ(OKBottomDlg->zoom(), 1);
    for (int i = 0; i < 4; ++i)
        press(*OKBottomDlg, Qt::Key_Plus);  // 400%: 2560 x 1920
    view_print::ViewerScrollArea& scroll = *OKBottomDlg->scrollArea();
    QScrollBar& across = *scroll.horizontalScrollBar();
    QScrollBar& down = *scroll.verticalScrollBar();
    ASSERT_GT(across.maximum(), 0);
    ASSERT_GT(down.maximum(), 0);
    across.setValue(500);
    down.setValue(400);

    const QString title = OKBottomDlg->windowTitle();
    press(*OKBottomDlg, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_GT(across.value(), 500);
    press(*OKBottomDlg, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_GT(down.value(), 400);
    EXPECT_EQ(OKBottomDlg->windowTitle(), title);  // panned, not browsed

    across.setValue(500);
    down.setValue(400);
    QWidget* viewport = scroll.viewport();
    auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(at), viewport->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport, &e);
    };
    mouse(QEvent::MouseButtonPress, {200, 200}, Qt::LeftButton);
    mouse(QEvent::MouseMove, {150, 180}, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {150, 180}, Qt::NoButton);
    EXPECT_EQ(across.value(), 550);
    EXPECT_EQ(down.value(), 420);

    // Ctrl with the wheel: one step, and the picture's point under the pointer stays there.
    const QPoint pointer(120, 90);
    const QPointF before = QPointF(scroll.pictureAt(pointer)) / OKBottomDlg->zoom();
    QWheelEvent wheel(QPointF(pointer), viewport->mapToGlobal(QPointF(pointer)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    settle();
    EXPECT_DOUBLE_EQ(OKBottomDlg->zoom(), 6);
    const QPointF after = QPointF(scroll.pictureAt(pointer)) / OKBottomDlg->zoom();
    EXPECT_NEAR(after.x(), before.x(), 1);
    EXPECT_NEAR(after.y(), before.y(), 1);
}

TEST_F(Showing, TheZoomHoldsWhileBrowsingOnlyWhenAskedFor)
{
    TForm1& form = f.form();
    view(form, QStringLiteral("small.bmp"));
    press(*OKBottomDlg, Qt::Key_Plus);
    view(form, QStringLiteral("large.bmp"));
    EXPECT_EQ(OKBottomDlg->zoom(), 1);

    press(*OKBottomDlg, Qt::Key_Plus);
    press(*OKBottomDlg, Qt::Key_Z);
    EXPECT_TRUE(OKBottomDlg->keepZoom());
    EXPECT_TRUE(Form7->keepZoom());  // one choice for both windows
    for (const char* name : {"small.bmp", "huge.bmp"}) {
        view(form, QLatin1String(name));
        EXPECT_DOUBLE_EQ(OKBottomDlg->zoom(), 1.5) << name;
        EXPECT_TRUE(area().contains(OKBottomDlg->frameGeometry())) << name;
    }

    press(*OKBottomDlg, Qt::Key_Z);
    view(form, QStringLiteral("small.bmp"));
    EXPECT_EQ(OKBottomDlg->zoom(), 1);
    EXPECT_FALSE(Form7->keepZoom());
}

TEST(ShowingMetafile, ZoomingPlaysTheMetafileAgainAtTheNewSize)
{
    MainWindowFixture f;
    writeFile(f.start().file(QStringLiteral("good.wmf")), imaging_fixtures::wmfFile(200, 100, 96));
    f.create();
    f.modal().ignoringBoxes([&] { f.form().Wmf1Click(); });
    view(f.form(), QStringLiteral("good.wmf"));
    ASSERT_TRUE(Form7->isVisible());
    const QSize window = Form7->size();
    EXPECT_EQ(Form7->zoom(), 0);  // stretched over the window, as it opens

    press(*Form7, Qt::Key_1);
    EXPECT_EQ(Form7->Image1->size(), QSize(200, 100));
    press(*Form7, Qt::Key_Plus);
    press(*Form7, Qt::Key_Plus);
    EXPECT_EQ(Form7->Image1->size(), QSize(400, 200));
    EXPECT_EQ(Form7->StatusBar1->panelText(1), QStringLiteral("200%"));
    EXPECT_EQ(Form7->size(), window);  // the metafile viewer keeps its own size
    const QImage expected = imaging::renderOnWhite(*Form7->Image1->picture().graphic(), QSize(400, 200));
    EXPECT_EQ(Form7->Image1->grab().toImage().convertToFormat(QImage::Format_RGB32), expected);

    press(*Form7, Qt::Key_F);
    EXPECT_EQ(Form7->zoom(), 0);
    EXPECT_EQ(Form7->Image1->size(), Form7->scrollArea()->viewport()->size());
    EXPECT_EQ(Form7->StatusBar1->panelText(1), QString());
}

// The viewer paints a photo's numbers in the display's colours, at its own size and fitted:
// a picture whose profile swaps red and green shows its red block green, and a display with a
// profile of its own gets the engine's conversion into that profile.
TEST(ShowingColours, AProfiledPictureIsShownInTheDisplaysColoursAtEveryZoom)
{
    namespace cp = colour_photos;
    MainWindowFixture f;
    const QByteArray swapped = cp::ref::swappedRedGreen();
    const QSize big(area().width() * 2, area().height() * 2);
    const QByteArray small = cp::photoFile(cp::Format::Png, solid(40, 30, Qt::red), swapped);
    const QByteArray large = cp::photoFile(cp::Format::Png, solid(big.width(), big.height(), Qt::red), swapped);
    writeFile(f.start().file(QStringLiteral("small.png")), small);
    writeFile(f.start().file(QStringLiteral("large.png")), large);
    f.create();
    f.form().Png1Click();
    const QRgb green = cp::engineShows(small, cp::Format::Png, swapped).pixel(0, 0);
    ASSERT_GT(qGreen(green), 200);
    ASSERT_LT(qRed(green), 60);
    const auto centre = [] {
        const QImage shownImage = OKBottomDlg->canvas()->grab().toImage();
        return shownImage.pixel(shownImage.width() / 2, shownImage.height() / 2);
    };

    view(f.form(), QStringLiteral("small.png"));
    EXPECT_EQ(OKBottomDlg->zoom(), 1);
    EXPECT_TRUE(testing_support::nearColour(centre(), green)) << std::hex << centre();
    view(f.form(), QStringLiteral("large.png"));
    EXPECT_LT(OKBottomDlg->zoom(), 1);
    EXPECT_TRUE(testing_support::nearColour(centre(), green)) << std::hex << centre();
    // The component keeps the file's numbers for printing and conversion.
    EXPECT_EQ(OKBottomDlg->PMultiImage1->picture().bitmap()->image().pixel(0, 0), qRgb(255, 0, 0));

    // A display whose own profile is Adobe RGB is sent that profile's numbers.
    const QByteArray display = imaging::codecs::displayProfile(
        {reinterpret_cast<const std::uint8_t*>(cp::ref::adobeRgb().constData()), std::size_t(cp::ref::adobeRgb().size())});
    ASSERT_FALSE(display.isEmpty());
    OKBottomDlg->canvas()->setTarget(display);
    settle();
    const QRgb onDisplay = cp::engineShows(small, cp::Format::Png, swapped, display).pixel(0, 0);
    EXPECT_TRUE(testing_support::nearColour(centre(), onDisplay)) << std::hex << centre() << " " << onDisplay;
    OKBottomDlg->canvas()->setTarget({});
    EXPECT_TRUE(f.modal().boxes().empty());
}
