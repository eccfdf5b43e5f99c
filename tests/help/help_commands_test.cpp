// The Help menu of the main window: Help and Search Help open the help file of the start folder
// whatever folder is browsed, Using Help needs no file, and About shows the About box.
#include "help/about_box.h"
#include "platform/application.h"
#include "platform/busy.h"
#include "platform/dirs.h"
#include "platform/help/window.h"
#include "platform/help/engine.h"
#include "platform/help/using_help.h"
#include "support/mainwindow_fixture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>

using testing_support::MainWindowFixture;
using testing_support::writeFile;

namespace {

QByteArray helpTitled(const char* title)
{
    return QByteArray("@pictavo-help 1\n@title ") + title + "\n@topic welcome Welcome\n@keywords word\nText.\n@end\n";
}

QByteArray browsing(const QTemporaryDir& dir)
{
    return "[Main]\nDirectory=" + dir.path().toUtf8() + "\n";
}

struct Command {
    const char* name;
    std::function<void(TForm1&)> click;
};

const Command kHelpCommands[] = {
    {"Help menu item", [](TForm1& f) { f.Help2->trigger(); }},
    {"Help button", [](TForm1& f) { f.HelpButton->click(); }},
    {"Search Help", [](TForm1& f) { f.Search1->trigger(); }},
};

} // namespace

TEST(HelpCommands, HelpAndSearchHelpOpenTheStartFoldersFileWhateverFolderIsBrowsed)
{
    QTemporaryDir browse;
    writeFile(QDir(browse.path()).filePath(QStringLiteral("pictavo.hlp")), helpTitled("Browsed Folder Help"));
    MainWindowFixture f(browsing(browse));
    writeFile(f.start().file(QStringLiteral("pictavo.hlp")), helpTitled("Start Folder Help"));
    f.create();
    ASSERT_EQ(platform::GetCurrentDir(), browse.path());

    // Help leaves the finder as it was, Search Help opens it; the window is open already.
    f.form().UsingHelp1->trigger();
    for (const Command& c : kHelpCommands) {
        platform::helpWindow()->topicsAction->setChecked(false);
        c.click(f.form());
        platform::HelpWindow* w = platform::helpWindow();
        ASSERT_TRUE(w) << c.name;
        EXPECT_TRUE(w->isVisible()) << c.name;
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Start Folder Help")) << c.name;
        EXPECT_EQ(w->currentTopic(), 0) << c.name;
        const bool finder = QLatin1String(c.name) == QLatin1String("Search Help");
        EXPECT_EQ(w->finder->isVisible(), finder) << c.name;
        if (finder) {
            EXPECT_EQ(w->finder->currentIndex(), 1);
        }
        EXPECT_EQ(platform::GetCurrentDir(), browse.path()) << c.name;
    }
    EXPECT_TRUE(f.modal().boxes().empty());

    // The help window is no part of the main window: it stays usable while the main window is
    // busy, and the main window while help is open.
    {
        platform::BusyScope busy(f.form());
        EXPECT_TRUE(platform::helpWindow()->isEnabled());
    }
    EXPECT_TRUE(f.form().isEnabled());
    EXPECT_FALSE(platform::helpWindow()->isModal());
}

TEST(HelpCommands, AStartFolderThatIsGoneIsReportedAndNoHelpIsAsked)
{
    QTemporaryDir browse;
    MainWindowFixture f(browsing(browse));
    f.create();
    ASSERT_TRUE(QDir(f.start().path()).removeRecursively());

    for (const Command& c : kHelpCommands) {
        f.modal().clearRecord();
        f.modal().answer(platform::mrOk);
        c.click(f.form());
        ASSERT_EQ(f.modal().boxes().size(), 1u) << c.name;
        const auto& box = f.modal().boxes().front();
        EXPECT_EQ(box.title, QStringLiteral("Pictavo"));
        EXPECT_EQ(box.type, platform::MsgDlgType::mtError);
        EXPECT_EQ(box.text, QStringLiteral("File not found."));
        EXPECT_EQ(platform::helpWindow(), nullptr) << c.name;
        EXPECT_EQ(platform::GetCurrentDir(), browse.path()) << c.name;
    }
}

TEST(HelpCommands, UsingHelpNeedsNoHelpFileAndTouchesNoFolder)
{
    QTemporaryDir browse;
    MainWindowFixture f(browsing(browse));
    f.create();
    // Neither a help file nor even the start folder: Using Help does not look for them.
    ASSERT_TRUE(QDir(f.start().path()).removeRecursively());
    f.form().UsingHelp1->trigger();
    ASSERT_TRUE(platform::helpWindow());
    EXPECT_EQ(platform::helpWindow()->document(), platform::helpOnHelp().get());
    EXPECT_TRUE(platform::helpWindow()->isVisible());
    EXPECT_TRUE(f.modal().boxes().empty());
    EXPECT_EQ(platform::GetCurrentDir(), browse.path());
}

TEST(AboutBox, ShowsTheIconTheNameAndTheVersionAndOKClosesIt)
{
    MainWindowFixture f;
    f.create();
    ASSERT_TRUE(AboutBox);
    EXPECT_FALSE(AboutBox->isVisible());
    EXPECT_EQ(AboutBox->windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(AboutBox->size(), QSize(298, 213));
    EXPECT_EQ(AboutBox->minimumSize(), AboutBox->maximumSize());  // not resizable
    EXPECT_EQ(AboutBox->Panel1->geometry(), QRect(8, 8, 281, 161));
    EXPECT_EQ(AboutBox->ProgramIcon->parentWidget(), AboutBox->Panel1);
    EXPECT_EQ(AboutBox->ProgramIcon->geometry(), QRect(8, 8, 65, 57));
    EXPECT_TRUE(AboutBox->ProgramIcon->hasScaledContents());
    // The main window's icon, at 32 x 32.
    const QImage icon = AboutBox->ProgramIcon->pixmap().toImage();
    EXPECT_EQ(icon.size(), QSize(32, 32));
    EXPECT_EQ(icon, f.form().windowIcon().pixmap(32, 32).toImage().convertToFormat(icon.format()));
    EXPECT_EQ(AboutBox->ProductName->text(), QStringLiteral("Pictavo"));
    EXPECT_EQ(AboutBox->ProductName->pos(), QPoint(105, 16));
    EXPECT_EQ(AboutBox->Version->text(), QStringLiteral("Version 1.00"));
    EXPECT_EQ(AboutBox->Version->pos(), QPoint(111, 40));
    EXPECT_EQ(AboutBox->OKButton->text(), QStringLiteral("OK"));
    EXPECT_EQ(AboutBox->OKButton->geometry(), QRect(111, 180, 75, 25));
    EXPECT_TRUE(AboutBox->OKButton->isDefault());

    int result = -1;
    f.modal().form([&](platform::ModalForm& form) {
        EXPECT_EQ(&form, AboutBox);
        AboutBox->OKButton->click();
        result = form.modalResult();
    });
    f.form().About1->trigger();
    EXPECT_EQ(result, platform::mrOk);
    EXPECT_TRUE(f.modal().allUsed());
}

TEST(AboutBox, EnterClosesItOnTheScreen)
{
    MainWindowFixture f;
    f.create();
    QTimer::singleShot(0, AboutBox, [] {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(AboutBox, &enter);
    });
    // Should Enter be lost, the box is closed otherwise after a while, and the test fails.
    QTimer::singleShot(5000, AboutBox, [] { AboutBox->setModalResult(platform::mrCancel); });
    EXPECT_EQ(platform::ScreenModal().showModal(*AboutBox), platform::mrOk);
    EXPECT_FALSE(AboutBox->isVisible());
}
