// The busy state of a command and its ending.
#include "platform/busy.h"

#include "platform/application.h"
#include "platform/messagedlg.h"
#include "platform/modal.h"
#include "platform/status_bar.h"
#include "support/queued_input.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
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

    // A scope begun inside another (the rebuild at the end of a move) leaves the window busy
    // until the outer one ends, and still writes its text.
    {
        platform::BusyScope outer(window);
        {
            platform::BusyScope inner(window, status, QStringLiteral("Finished"));
        }
        EXPECT_FALSE(window.isEnabled());
        EXPECT_EQ(platform::app().screenCursor(), platform::crHourGlass);
        EXPECT_EQ(status.panelText(0), QStringLiteral("Finished"));
    }
    EXPECT_TRUE(window.isEnabled());
    EXPECT_EQ(platform::app().screenCursor(), platform::crDefault);
}

namespace {

// A window with a button and a shortcut, counting what reaches them.
struct CountingWindow {
    CountingWindow()
    {
        button = new QPushButton(QStringLiteral("Delete"), &window);
        button->setGeometry(10, 10, 80, 30);
        action = new QAction(&window);
        action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
        window.addAction(action);
        window.resize(200, 100);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        QObject::connect(action, &QAction::triggered, [this] { ++shortcuts; });
        testing_support::showActive(window);
    }
    void queueInput()
    {
        testing_support::queueClick(*button);
        testing_support::queueKey(window, Qt::Key_M, Qt::ControlModifier);
    }
    QWidget window;
    QPushButton* button;
    QAction* action;
    int clicks = 0;
    int shortcuts = 0;
};

} // namespace

TEST(BusyState, InputQueuedWhileBusyIsDiscardedNotReplayed)
{
    CountingWindow w;
    // The same input reaches an idle window, so the test's input is live.
    w.queueInput();
    QCoreApplication::processEvents();
    ASSERT_EQ(w.clicks, 1);
    ASSERT_EQ(w.shortcuts, 1);

    {
        platform::BusyScope busy(w.window);
        w.queueInput();  // waits while the command works, which processes no events
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(w.clicks, 1);
    EXPECT_EQ(w.shortcuts, 1);

    // Input that reaches the window while a command processes events is dropped as well.
    {
        platform::BusyScope busy(w.window);
        w.queueInput();
        platform::app().ProcessMessages();
    }
    EXPECT_EQ(w.clicks, 1);
    EXPECT_EQ(w.shortcuts, 1);

    w.queueInput();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.clicks, 2);
    EXPECT_EQ(w.shortcuts, 2);
}

TEST(BusyState, ABoxShownDuringTheRunTakesItsOwnInput)
{
    CountingWindow w;
    platform::BusyScope busy(w.window);
    w.queueInput();  // queued before the box: for the main window, not for the box
    QTimer::singleShot(0, [] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        QTest::keyClick(box->windowHandle(), Qt::Key_Escape);
        // A box that its key did not reach would hang the run; end it as a failure.
        QTimer::singleShot(0, box, [box] {
            if (box->isVisible()) {
                ADD_FAILURE() << "the key did not reach the box";
                box->close();
            }
        });
    });
    platform::ScreenModal screen;
    const int answer = screen.messageBox(platform::makeMessageBox(
        QStringLiteral("Error copying file a.bmp"), platform::MsgDlgType::mtConfirmation, platform::mbOKCancel));
    EXPECT_EQ(answer, platform::mrCancel);
    EXPECT_EQ(w.clicks, 0);
    EXPECT_EQ(w.shortcuts, 0);
}
