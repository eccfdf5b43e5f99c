// Start-up and close: the settings file, the first activation, the busy state and the hints.
#include "platform/application.h"
#include "platform/busy.h"
#include "platform/directory_list_box.h"
#include "platform/drive_combo_box.h"
#include "platform/dirs.h"
#include "platform/header_control.h"
#include "platform/image_list.h"
#include "platform/list_view.h"
#include "platform/status_bar.h"
#include "support/mainwindow_fixture.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <gtest/gtest.h>

using testing_support::MainWindowFixture;

namespace {

// Gives body the section heading the keys are read from. The lines in body bring their own line
// ends.
QByteArray settings(const QByteArray& body)
{
    return "[Main]\n" + body;
}

} // namespace

// The fixture is given no settings, so the values seen after create are the built-in defaults.
TEST(Settings, FirstRunUsesTheDefaultsAndTheCloseWritesAllFourKeys)
{
    MainWindowFixture f;
    f.create();
    TForm1& form = f.form();
    EXPECT_EQ(form.catalogue().ThumbWidth, 40);
    EXPECT_EQ(form.catalogue().ThumbHeight, 40);
    EXPECT_EQ(form.StartDirectory, f.start().path());
    EXPECT_EQ(form.BrowseDirectory, f.start().path());
    EXPECT_TRUE(form.FirstActivation);
    EXPECT_EQ(form.ImageList1->width(), 40);
    EXPECT_EQ(form.ImageList1->height(), 40);
    EXPECT_TRUE(form.BMP1->isChecked());
    EXPECT_TRUE(form.BmpButton->isChecked());

    form.FormClose();
    // The whole text is compared, which fixes the order of the keys, the spelling of the values
    // and the final line end, and shows that nothing else is written.
    EXPECT_EQ(QString::fromUtf8(f.settingsText()),
              QStringLiteral("[Main]\nThumbSizew=40\nThumbSizeh=40\nDirectory=%1\nImageType=Bmp\n")
                  .arg(f.start().path()));
    EXPECT_TRUE(f.modal().boxes().empty());
}

// Both dimensions go through the same reading but hold different kinds of value in each case, so
// one that falls back to the default must not disturb the other.
TEST(Settings, IntegerValuesAreDecimalOrHexAndGarbageGivesTheDefault)
{
    // 0x30 is 48 and 0X20 is 32, so either case of the prefix is taken, and blanks around a number
    // are ignored. A number with letters after it is no number and gives 40, as an empty value
    // does. Out of range, -5 becomes 20 and 151 becomes 150, the two ends of the range.
    const struct {
        const char* w;
        const char* h;
        int width;
        int height;
    } cases[] = {
        {"0x30", "100", 48, 100},
        {"abc", "", 40, 40},
        {"0X20", " 60 ", 32, 60},
        {"99999999999", "-5", 40, 20},  // not an int: the default; out of range: brought into it
        {"12px", "151", 40, 150},
    };
    for (const auto& c : cases) {
        MainWindowFixture f(settings(QByteArray("ThumbSizew=") + c.w + "\nThumbSizeh=" + c.h + "\n"));
        f.create();
        EXPECT_EQ(f.form().catalogue().ThumbWidth, c.width) << c.w;
        EXPECT_EQ(f.form().catalogue().ThumbHeight, c.height) << c.h;
        // The image list has to follow the catalogue's thumbnail size, so the corrected values are
        // expected in both.
        EXPECT_EQ(f.form().ImageList1->width(), c.width);
        EXPECT_EQ(f.form().ImageList1->height(), c.height);
    }
}

TEST(Settings, ASavedDirectoryThatIsGoneIsReportedAndTheStartDirectoryBrowsed)
{
    // The width stands beside the bad directory to show that an error in one key does not lose the
    // others: 50 is neither the default nor a corrected value.
    MainWindowFixture f(settings("Directory=/no/such/directory/here\nThumbSizew=50\n"));
    // The box comes up inside create, so its answer has to be scripted before.
    f.modal().answer(platform::mrOk);
    f.create();
    ASSERT_EQ(f.modal().boxes().size(), 1u);
    EXPECT_EQ(f.modal().boxes()[0].title, QStringLiteral("Pictavo"));
    EXPECT_EQ(f.modal().boxes()[0].type, platform::MsgDlgType::mtError);
    EXPECT_EQ(f.modal().boxes()[0].text, QStringLiteral("File not found."));
    // The failed directory uses up the first activation. FormActivate below therefore builds no
    // catalogue, and the label keeps the text it was created with.
    EXPECT_FALSE(f.form().FirstActivation);
    EXPECT_EQ(platform::GetCurrentDir(), f.start().path());
    // The rest of the start-up still ran.
    EXPECT_EQ(f.form().ImageList1->width(), 50);
    f.form().FormActivate();
    EXPECT_EQ(f.form().Label1->text(), QStringLiteral("Label1"));
}

// A key that is present but empty differs from a missing one: the first run, without the key,
// browses the start directory, while this one goes to the root and still has its first activation
// to come.
TEST(Settings, AnEmptySavedDirectoryEntersTheRoot)
{
    MainWindowFixture f(settings("Directory=\n"));
    f.create();
    EXPECT_EQ(f.form().BrowseDirectory, QStringLiteral("/"));
    EXPECT_EQ(platform::GetCurrentDir(), QStringLiteral("/"));
    EXPECT_TRUE(f.form().FirstActivation);
}

TEST(Settings, TheSavedDirectoryIsBrowsedAtTheFirstActivationAndSavedAgain)
{
    // The fixture is made first because its start directory is needed for the path. The settings
    // are then written by hand, which must happen before create reads them.
    MainWindowFixture f;
    QDir(f.start().path()).mkdir(QStringLiteral("pictures"));
    const QString pictures = f.start().file(QStringLiteral("pictures"));
    testing_support::writeFile(f.settingsPath(), settings("Directory=" + pictures.toUtf8() + "\n"));
    f.create();
    // Until the first activation the list still stands at the start directory; the saved one is
    // entered by FormActivate, not by create.
    EXPECT_EQ(f.form().DirectoryListBox1->Directory(), f.start().path());
    f.form().FormActivate();
    EXPECT_EQ(f.form().DirectoryListBox1->Directory(), pictures);
    // The new folder is empty, so a count of 0 in place of the label's first text shows that the
    // catalogue was built.
    EXPECT_EQ(f.form().Label1->text(), QStringLiteral("0 Files"));
    EXPECT_FALSE(f.form().FirstActivation);
    f.form().FormClose();
    EXPECT_TRUE(f.settingsText().contains("Directory=" + pictures.toUtf8() + "\n"));
}

TEST(Settings, TheKindInForceIsSavedAndComesBackAtTheNextStart)
{
    // Each row names the command that chooses the kind, the word written for it and the menu item
    // that must be checked after the next start. The word is not always the item's name: Jpeg1 is
    // saved as "Jpg". Bmp is the default and would be checked even if the value were not read.
    const struct {
        void (TForm1::*command)();
        const char* value;
        QAction* TForm1::*item;
    } cases[] = {
        {&TForm1::Gif1Click, "Gif", &TForm1::Gif1},
        {&TForm1::Jpeg1Click, "Jpg", &TForm1::Jpeg1},
        {&TForm1::Tiff1Click, "Tiff", &TForm1::Tiff1},
        {&TForm1::Icon1Click, "Icon", &TForm1::Icon1},
    };
    for (const auto& c : cases) {
        {
            MainWindowFixture f;
            f.create();
            (f.form().*c.command)();
            f.form().FormClose();
            EXPECT_TRUE(f.settingsText().contains(QByteArray("ImageType=") + c.value + "\n")) << c.value;
        }
        // The folder it browsed is gone with the first fixture; only the kind is carried over.
        MainWindowFixture again(QByteArray("[Main]\nImageType=") + c.value + "\n");
        again.create();
        EXPECT_TRUE((again.form().*c.item)->isChecked()) << c.value;
    }
}

TEST(Settings, AnUnwritableSettingsFileAbandonsTheClose)
{
    // The window is created before the file is made unwritable, so start-up is undisturbed and
    // only the close meets the obstacle.
    MainWindowFixture f;
    f.create();
    // A directory where the file should be: nothing can be written under that name.
    QDir().mkpath(f.settingsPath());
    f.modal().answer(platform::mrOk);
    // QWidget::close returns false when the window refuses the close event, so the failed write
    // keeps the program open.
    EXPECT_FALSE(f.form().close());
    ASSERT_EQ(f.modal().boxes().size(), 1u);
    EXPECT_EQ(f.modal().boxes()[0].title, QStringLiteral("Pictavo"));
    EXPECT_EQ(f.modal().boxes()[0].text, QStringLiteral("Unable to write to Pictavo.Ini."));
}

TEST(BusyState, TheStatusLineKeepsTheOperationsTextWhileTheMouseMoves)
{
    // A box that asks during the work comes up under the mouse, and the mouse moves on over
    // the disabled window: neither takes the operation's text away.
    MainWindowFixture f;
    f.create();
    TForm1& form = f.form();
    form.show();
    // Sets a hint other than the list's own. The hint handler runs only on a change of text, so
    // with the list's hint already in force the enter event would prove nothing.
    platform::app().setHint(QStringLiteral("Copy File"));
    QCursor::setPos(form.ListView1->viewport()->mapToGlobal(QPoint(20, 20)));
    QEvent enter(QEvent::Enter);

    form.StatusBar1->setPanelText(0, QStringLiteral("Copying Files"));
    platform::enterBusy(form);
    // The event is sent to the viewport directly, so the test does not depend on the window system
    // reporting the mouse.
    QApplication::sendEvent(form.ListView1->viewport(), &enter);
    EXPECT_EQ(form.StatusBar1->panelText(0), QStringLiteral("Copying Files"));

    platform::leaveBusy(form);
    // The same event after the work does replace the text, which shows that it was the busy state
    // that held it back before.
    QApplication::sendEvent(form.ListView1->viewport(), &enter);
    EXPECT_EQ(form.StatusBar1->panelText(0), QStringLiteral("  Image Display"));
    // The application object outlives this test, so the hint is cleared for the tests after it.
    platform::app().setHint({});
}

TEST(Hints, TheStatusLineShowsTwoBlanksAndTheHintOfWhatIsPointedAt)
{
    MainWindowFixture f;
    f.create();
    TForm1& form = f.form();
    platform::Application& app = platform::app();
    // A widget without a hint gives the two blanks alone. The two panels are kept apart by a
    // button, so each row's text differs from the one before and a text left standing cannot pass.
    const struct {
        QWidget* widget;
        const char* text;
    } widgets[] = {
        {form.ListView1, "  Image Display"},
        {form.DirectoryListBox1, "  Directory Selection"},
        {form.DriveComboBox1, "  Drive Selection"},
        {form.HeaderControl1, "  Size Control"},
        {form.Panel2, "  "},
        {form.MoveButton, "  Move File"},
        {form.Panel1, "  "},
        {form.BmpButton, "  Bmp File Display"},
    };
    for (const auto& w : widgets) {
        app.hintFromWidget(w.widget);
        EXPECT_EQ(form.StatusBar1->panelText(0), QString::fromUtf8(w.text)) << w.text;
    }
    // The menu item and the button of one command have separate hints: "Move Selected Files" here,
    // "Move File" above. The blank at the end of "Print Thumb Nails " is part of the comparison.
    const struct {
        QAction* item;
        const char* text;
    } items[] = {
        {form.Move1, "  Move Selected Files"},
        {form.SelectAll1, "  "},
        {form.Print1, "  Print Thumb Nails "},
        {form.Wmf1, "  Show Wmf Images"},
    };
    for (const auto& i : items) {
        app.hintFromMenuItem(i.item);
        EXPECT_EQ(form.StatusBar1->panelText(0), QString::fromUtf8(i.text)) << i.text;
    }
    // The handler runs only when the text changes: an operation's text stays until then.
    app.hintFromWidget(form.ListView1);
    form.StatusBar1->setPanelText(0, QStringLiteral("Finished"));
    app.hintFromWidget(form.ListView1);
    EXPECT_EQ(form.StatusBar1->panelText(0), QStringLiteral("Finished"));
    app.hintFromWidget(form.DirectoryListBox1);
    EXPECT_EQ(form.StatusBar1->panelText(0), QStringLiteral("  Directory Selection"));
}

TEST(Layout, TheCommandTableIsComplete)
{
    MainWindowFixture f;
    f.create();
    TForm1& form = f.form();
    // Captions are compared to the letter, with the ampersand that marks the access key and the
    // double blank in "&Print  Thumb". An empty sequence asserts that the item has no shortcut.
    const struct {
        QAction* item;
        const char* caption;
        QKeySequence shortcut;
    } items[] = {
        {form.Move1, "&Move", QKeySequence(Qt::CTRL | Qt::Key_M)},
        {form.Copy1, "&Copy", QKeySequence(Qt::CTRL | Qt::Key_C)},
        {form.Rename1, "&Rename", QKeySequence(Qt::CTRL | Qt::Key_R)},
        {form.Delete1, "&Delete", QKeySequence(Qt::Key_Delete)},
        {form.SelectAll1, "&Select All", {}},
        {form.Print1, "&Print  Thumb", QKeySequence(Qt::CTRL | Qt::Key_P)},
        {form.PrintsetUp1, "P&rint set Up", {}},
        {form.Exit1, "E&xit", {}},
        {form.Convert1, "&Convert", {}},
        {form.Print2, "&Print", {}},
        {form.ThumbSize1, "&Thumb Size", {}},
        {form.Sorted1, "&Sorted", {}},
        {form.View1, "&View", {}},
        {form.About1, "&About", {}},
        {form.Help2, "H&elp", {}},
        {form.Search1, "&Search Help", {}},
        {form.UsingHelp1, "&Using Help", {}},
    };
    for (const auto& i : items) {
        EXPECT_EQ(i.item->text(), QString::fromUtf8(i.caption));
        EXPECT_EQ(i.item->shortcut(), i.shortcut) << i.caption;
    }
    EXPECT_TRUE(form.Sorted1->isChecked());
    const QToolButton* top[] = {form.MoveButton, form.CopyButton, form.DeleteButton, form.RenameButton,
                                form.PrintButton, form.PrintSetUpButton, form.ViewButton,
                                form.ThumbSizeButton, form.HelpButton, form.ExitButton};
    // The buttons stand edge to edge, 40 wide from x = 8: the first covers 8 to 47 and the tenth
    // starts at 368. The order of top is therefore the order on screen, and the bound must match
    // its length.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(top[i]->geometry(), QRect(8 + 40 * i, 2, 40, 40));
        EXPECT_FALSE(top[i]->icon().isNull());
        EXPECT_EQ(top[i]->toolTip(), top[i]->statusTip());
    }
    // The button order differs from the menu order: JPG stands before ICON.
    EXPECT_LT(form.JpegButton->x(), form.IconButton->x());
    EXPECT_EQ(form.BmpButton->geometry(), QRect(176, 3, 30, 25));
    EXPECT_EQ(form.WmfButton->geometry(), QRect(379, 3, 30, 25));
}
