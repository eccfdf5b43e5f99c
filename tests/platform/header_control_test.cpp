/*
 * Checks the sizes that the header strip and the status bar keep, and which width changes the
 * strip reports. The widgets are driven directly, without a main window.
 */
#include "platform/header_control.h"
#include "platform/status_bar.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(HeaderStrip, OnlyResizesAfterSetUpAreReported)
{
    HeaderControl header;
    std::vector<int> resized;
    // Connected before the sections are added, so a report made during set-up would be caught.
    QObject::connect(&header, &HeaderControl::sectionResize, [&](int i) { resized.push_back(i); });
    header.addSection("Directory", 161);
    header.addSection("Files", 1000);
    ASSERT_EQ(header.sectionCount(), 2);
    EXPECT_EQ(header.sectionText(0), "Directory");
    EXPECT_EQ(header.sectionText(1), "Files");
    EXPECT_EQ(header.sectionWidth(0), 161);
    EXPECT_EQ(header.sectionWidth(1), 1000);
    EXPECT_TRUE(resized.empty());

    header.setSectionWidth(0, 200);
    header.setSectionWidth(0, 200);  // no change, no event
    EXPECT_EQ(resized, std::vector<int>{0});
    EXPECT_EQ(header.sectionWidth(0), 200);
    EXPECT_EQ(header.sectionResizeMode(0), QHeaderView::Interactive);
    EXPECT_FALSE(header.stretchLastSection());
}

TEST(StatusBar, FixedPanelsKeepTheirWidth)
{
    StatusBar bar;
    bar.addPanel(450);
    bar.resize(800, 19);
    // 202 characters are meant to be too long for the panel, whose width must not follow its text.
    bar.setPanelText(0, "  " + QString(200, 'x'));
    bar.show();
    bar.repaintNow();
    EXPECT_EQ(bar.panelText(0), "  " + QString(200, 'x'));
    EXPECT_EQ(bar.findChildren<QWidget*>().front()->width(), 450);
}
