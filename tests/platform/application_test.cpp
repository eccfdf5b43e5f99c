/*
 * Exercises the process-wide application object: the hint text that follows the mouse and the
 * menus, the busy cursor, and the passing on of help requests. Hints are looked up from a widget
 * outwards, stored, and announced to one installed handler when the text changes. All tests share
 * that object, so they remove the handlers they install, which refer to local variables, and put
 * the cursor or main form back before they end.
 */
#include "platform/application.h"

#include <QApplication>
#include <QCursor>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QWidget>
#include <gtest/gtest.h>

using namespace platform;

// The button and its panel have no hint, so the lookup climbs two levels to the window. When that
// is cleared too, the result is an empty text, as it is for a null widget.
TEST(Hint, OwnThenNearestEnclosingThenNone)
{
    QWidget window;
    window.setStatusTip("Window hint");
    auto* panel = new QWidget(&window);
    auto* button = new QWidget(panel);
    auto* combo = new QWidget(panel);
    combo->setStatusTip("Drive Selection");
    auto* inCombo = new QWidget(combo);

    EXPECT_EQ(Application::hintOf(combo), "Drive Selection");
    EXPECT_EQ(Application::hintOf(inCombo), "Drive Selection");
    EXPECT_EQ(Application::hintOf(button), "Window hint");
    window.setStatusTip({});
    EXPECT_EQ(Application::hintOf(button), "");
    EXPECT_EQ(Application::hintOf(nullptr), "");

    // A dialog's controls do not borrow the hint of the window it belongs to.
    window.setStatusTip("Window hint");
    // The dialog has the window as its parent, so a plain climb through the parents would reach
    // "Window hint". The lookup has to stop at the dialog because it is a window of its own.
    QWidget dialog(&window, Qt::Dialog);
    auto* field = new QWidget(&dialog);
    EXPECT_EQ(Application::hintOf(field), "");
}

TEST(Hint, FollowsTheMouseAcrossControls)
{
    QWidget window;
    window.setGeometry(0, 0, 300, 200);
    auto* catalogue = new QWidget(&window);
    catalogue->setGeometry(0, 0, 150, 200);
    catalogue->setStatusTip("Image Display");
    auto* toolRow = new QWidget(&window);  // no hint of its own, nor has its window
    toolRow->setGeometry(150, 0, 150, 200);
    window.show();

    // A plain Enter event carries no position, so the cursor is moved first to agree with it.
    QCursor::setPos(catalogue->mapToGlobal(QPoint(20, 20)));
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(catalogue, &enter);
    EXPECT_EQ(app().hint(), "Image Display");

    QCursor::setPos(toolRow->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(toolRow, &enter);
    // Entering a control without a hint must clear the previous text, not leave "Image Display"
    // standing.
    EXPECT_EQ(app().hint(), "");
}

TEST(Hint, HandlerRunsOnlyWhenTheTextChanges)
{
    int calls = 0;
    // Set before the handler is installed, so it is not counted. The changes to "Image Display",
    // to empty and to "Directory Selection" make 3; the two repeats add nothing.
    app().setHint("start");
    app().setOnHint([&] { ++calls; });
    app().setHint("Image Display");
    app().setHint("Image Display");
    app().setHint("");
    app().setHint("");
    app().setHint("Directory Selection");
    app().setOnHint({});
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(app().hint(), "Directory Selection");
}

TEST(Hint, MenuItemsWhileAMenuIsOpen)
{
    std::vector<QString> shown;
    // A known text to start from, so that the menu's own hint counts as a change and is recorded
    // first.
    app().setHint("before");
    app().setOnHint([&] { shown.push_back(app().hint()); });

    QMainWindow window;
    QMenu* file = window.menuBar()->addMenu("&File");
    file->menuAction()->setStatusTip("File Options");
    QAction* move = file->addAction("&Move");
    move->setStatusTip("Move Selected Files");
    QAction* selectAll = file->addAction("&Select All");
    QAction* print = file->addAction("&Print  Thumb");
    print->setStatusTip("Print Thumb Nails ");
    window.show();

    file->popup(QPoint(10, 10));
    file->setActiveAction(move);
    // This item has no hint and gives an empty text; it does not fall back to "File Options".
    file->setActiveAction(selectAll);
    file->setActiveAction(print);
    file->hide();
    app().setOnHint({});

    // The last empty entry comes from hiding the menu, which clears the hint and does not bring
    // "before" back.
    EXPECT_EQ(shown, (std::vector<QString>{"File Options", "Move Selected Files", "",
                                           "Print Thumb Nails ", ""}));
}

TEST(Hint, QtsOwnStatusTipsAreSwallowed)
{
    QMainWindow window;
    // The call creates the status bar. Without one, Qt would have nowhere to show the tip and the
    // test would prove nothing.
    window.statusBar();
    QStatusTipEvent tip("Move Selected Files");
    QApplication::sendEvent(&window, &tip);
    EXPECT_EQ(window.statusBar()->currentMessage(), "");
}

// Qt keeps override cursors on a stack. Two hourglass requests must push only one, or the single
// return to the default would leave the wait cursor showing.
TEST(BusyCursor, NeverStacks)
{
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    app().setScreenCursor(crDefault);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    app().setScreenCursor(crHourGlass);
    app().setScreenCursor(crHourGlass);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_EQ(app().screenCursor(), crHourGlass);

    app().setScreenCursor(crDefault);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(app().screenCursor(), crDefault);
}

TEST(HelpCommand, ReachesTheInstalledHandlerWithTheMainWindowAndTheHelpFile)
{
    Application& a = Application::instance();
    // The earlier help file and main form are kept and put back at the end, because the local
    // widget set below is destroyed with this test.
    const QString file = a.helpFile();
    QWidget* form = a.mainForm();
    QWidget main;
    a.setMainForm(&main);
    a.setHelpFile(QStringLiteral("some.hlp"));
    a.setHelpHandler({});
    EXPECT_FALSE(a.HelpCommand(HELP_CONTENTS, 0));  // nothing installed: nothing done

    struct Call {
        QWidget* owner;
        QString file;
        unsigned command;
        quintptr data;
    };
    std::vector<Call> calls;
    // Records each request and refuses only command 1, so both a true and a false answer can be
    // seen coming back through HelpCommand.
    a.setHelpHandler([&](QWidget* owner, const QString& file, unsigned command, quintptr data) {
        calls.push_back({owner, file, command, data});
        return command != 0x0001;
    });
    EXPECT_TRUE(a.HelpCommand(HELP_FINDER, 7));
    EXPECT_FALSE(a.HelpCommand(0x0001, 0));  // the handler's answer comes back
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].owner, &main);
    EXPECT_EQ(calls[0].file, QStringLiteral("some.hlp"));
    EXPECT_EQ(calls[0].command, unsigned(HELP_FINDER));
    EXPECT_EQ(calls[0].data, quintptr(7));
    a.setHelpHandler({});
    a.setMainForm(form);
    a.setHelpFile(file);
}
