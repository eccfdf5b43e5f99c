/*
 * Checks a list view whose items are addressed by display index, meaning their current position,
 * which shifts as sorting moves them. Tests add captions with image indices, then check that
 * order, images, selection and icons stay consistent. The view also follows its image list: a new
 * image size changes the icon size and clears icons whose images are gone.
 */
#include "platform/image_list.h"
#include "platform/list_view.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QStringList>
#include <gtest/gtest.h>

using namespace platform;

namespace {

QStringList captions(const ListView& view)
{
    QStringList out;
    for (int i = 0; i < view.itemCount(); ++i)
        out << view.caption(i);
    return out;
}

// Each caption is added with its position in the input as image index.
void addAll(ListView& view, const QStringList& names)
{
    for (int i = 0; i < names.size(); ++i)
        view.AddItem(names[i], i);
}

// An image index is the caption's position in names, so looking it up must give the caption back.
// A sort that moved captions without their images fails here.
void expectImagesStayWithCaptions(const ListView& view, const QStringList& names)
{
    for (int i = 0; i < view.itemCount(); ++i)
        EXPECT_EQ(names.at(view.imageIndex(i)), view.caption(i));
}

// Case and accents are mixed so that a plain comparison of character codes would give a different
// order.
const QStringList kNames = {"zeta.bmp", "Émile.bmp", "alpha.bmp", "Echo.bmp",
                            "beta.bmp", "Alpha.bmp", "fox.bmp",   "éclair.bmp"};

} // namespace

TEST(ListView, SortsLocaleAwareIgnoringCase)
{
    ListView view;
    addAll(view, kNames);
    // Accented letters sort among the plain ones: Echo, éclair, Émile follow ch, cl, m. Alpha.bmp
    // comes before alpha.bmp although it was added later.
    EXPECT_EQ(captions(view),
              (QStringList{"Alpha.bmp", "alpha.bmp", "beta.bmp", "Echo.bmp", "éclair.bmp",
                           "Émile.bmp", "fox.bmp", "zeta.bmp"}));
    expectImagesStayWithCaptions(view, kNames);
    for (int i = 0; i < view.itemCount(); ++i)
        EXPECT_EQ(view.stateIndex(i), -1);
}

TEST(ListView, UnsortedKeepsOrderUntilSortingReturns)
{
    ListView view;
    view.setSortType(SortType::stNone);
    addAll(view, kNames);
    EXPECT_EQ(captions(view), kNames);

    view.setSortType(SortType::stText);
    // Turning sorting on reorders the items already present, not just those added afterwards.
    EXPECT_EQ(captions(view).first(), "Alpha.bmp");
    EXPECT_EQ(captions(view).last(), "zeta.bmp");
    expectImagesStayWithCaptions(view, kNames);

    // Back to unsorted: the items stay where they are, new ones go to the end.
    view.setSortType(SortType::stNone);
    view.AddItem("aardvark.bmp", 99);
    EXPECT_EQ(captions(view).first(), "Alpha.bmp");
    EXPECT_EQ(captions(view).last(), "aardvark.bmp");
}

TEST(ListView, RenamedItemMovesToItsPlace)
{
    ListView view;
    addAll(view, {"a.bmp", "b.bmp", "c.bmp"});
    // The rename re-sorts at once, so index 0 now means b.bmp and the renamed item is found at
    // index 2, still with image 0.
    view.setCaption(0, "d.gif");
    EXPECT_EQ(captions(view), (QStringList{"b.bmp", "c.bmp", "d.gif"}));
    EXPECT_EQ(view.imageIndex(2), 0);
}

TEST(ListView, SelectionByDisplayIndex)
{
    ListView view;
    addAll(view, {"c.bmp", "a.bmp", "b.bmp"});
    EXPECT_EQ(view.selCount(), 0);
    EXPECT_EQ(view.firstSelected(), -1);
    // Sorted, the items are a, b, c, so this selects c.bmp and the next line b.bmp. The first
    // selected is the lowest index, 1, not the one selected earliest.
    view.item(2)->setSelected(true);
    view.item(1)->setSelected(true);
    EXPECT_EQ(view.selCount(), 2);
    EXPECT_EQ(view.firstSelected(), 1);
    EXPECT_TRUE(view.isSelected(2));
    EXPECT_FALSE(view.isSelected(0));
    EXPECT_EQ(view.caption(view.firstSelected()), "b.bmp");
}

TEST(ListView, IconsComeFromTheImageList)
{
    ImageList images(20, 30);
    ListView view;
    view.setLargeImages(&images);
    EXPECT_EQ(view.iconSize(), QSize(20, 30));
    QImage red(20, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    images.AddMasked(red, Qt::white);
    view.AddItem("a.bmp", 0);
    view.AddItem("b.bmp", 5);  // no such image: no icon rather than a crash
    EXPECT_FALSE(view.item(0)->icon().isNull());
    EXPECT_TRUE(view.item(1)->icon().isNull());

    // A new width empties the image list, so the icon of a.bmp has to disappear along with the
    // change of icon size.
    images.setWidth(40);
    EXPECT_EQ(view.iconSize(), QSize(40, 30));
    EXPECT_TRUE(view.item(0)->icon().isNull());
}

TEST(ListView, CaptionsAreNotEditable)
{
    ListView view;
    view.AddItem("a.bmp", 0);
    EXPECT_FALSE(view.item(0)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(view.editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(view.selectionMode(), QAbstractItemView::ExtendedSelection);
}

TEST(ListView, ANewListStartsAtTheTop)
{
    ImageList images(40, 40);
    ListView view;
    view.setLargeImages(&images);
    // A small window, so that 500 items need scrolling.
    view.resize(200, 150);
    view.show();
    // Numbers are padded to four digits, as in file0007.bmp, so that text order equals numeric
    // order.
    QStringList names;
    for (int i = 0; i < 500; ++i)
        names << QStringLiteral("file%1.bmp").arg(i, 4, 10, QLatin1Char('0'));
    addAll(view, names);
    QCoreApplication::processEvents();  // the items are laid out
    view.scrollToBottom();
    // Without a scrolled position here, the final check for 0 would prove nothing.
    ASSERT_GT(view.verticalScrollBar()->value(), 0);

    view.Clear();
    addAll(view, names);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);
}
