// The busy state of a command and its ending.
#include "platform/busy.h"

#include "platform/application.h"
#include "platform/status_bar.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <stdexcept>

TEST(BusyState, IsOneLevelDeepAndEndsAtTheDefaultCursor)
{
    QWidget window;
    platform::leaveBusy(window);
    EXPECT_TRUE(window.isEnabled());
    EXPECT_EQ(platform::app().screenCursor(), platform::crDefault);
    platform::enterBusy(window);
    platform::enterBusy(window);
    EXPECT_FALSE(window.isEnabled());
    EXPECT_EQ(platform::app().screenCursor(), platform::crHourGlass);
    platform::leaveBusy(window);
    EXPECT_TRUE(window.isEnabled());
    EXPECT_EQ(platform::app().screenCursor(), platform::crDefault);
}

TEST(BusyScope, LeavesTheBusyStateAndWritesTheFinalTextHoweverTheCommandEnds)
{
    QWidget window;
    platform::StatusBar status(&window);
    status.addPanel(450);
    for (const bool fails : {false, true}) {
        status.setPanelText(0, QStringLiteral("Working"));
        try {
            platform::BusyScope busy(window, status, QStringLiteral("Finished"));
            EXPECT_FALSE(window.isEnabled());
            EXPECT_EQ(platform::app().screenCursor(), platform::crHourGlass);
            if (fails)
                throw std::runtime_error("failed");
        } catch (const std::runtime_error&) {
        }
        EXPECT_TRUE(window.isEnabled()) << fails;
        EXPECT_EQ(platform::app().screenCursor(), platform::crDefault) << fails;
        EXPECT_EQ(status.panelText(0), QStringLiteral("Finished")) << fails;
    }

    // Without a status bar the status line keeps what the command wrote.
    {
        platform::BusyScope busy(window);
        status.setPanelText(0, QStringLiteral("Copying Files"));
        EXPECT_FALSE(window.isEnabled());
    }
    EXPECT_TRUE(window.isEnabled());
    EXPECT_EQ(status.panelText(0), QStringLiteral("Copying Files"));
}
