// Delete, Rename and Select All over real files.
#include "fileops/rename_dialog.h"
#include "fileops_fixture.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/list_view.h"
#include "support/faulty_files.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <cerrno>

using namespace platform;
using namespace testing_support;
using Call = FaultyFileCalls::Call;

namespace {

// Types the new name into the rename dialog and presses OK (or Cancel); records the old name
// the dialog showed.
void answerRename(FileOpsFixture& f, const QString& newName, QString* shown = nullptr, bool ok = true)
{
    // Captures by value because the handler runs after this function has returned, when the
    // command opens the dialog. A non-null shown is written then and must still exist.
    f.modal().form([=](ModalForm& form) {
        auto& d = static_cast<TForm4&>(form);
        if (shown)
            *shown = d.Label2->text();
        // The box has to start empty: the old name appears in the label and is not offered for
        // editing.
        EXPECT_TRUE(d.Edit1->text().isEmpty());
        d.Edit1->setText(newName);
        (ok ? d.BitBtn1 : d.BitBtn2)->click();
    });
}

} // namespace

TEST(Delete, TheSelectedFilesGoAfterOneQuestionAndAFailureIsReportedPerFile)
{
    FileOpsFixture f({"a.bmp", "b.bmp", "c.bmp", "d.bmp"});
    f.select({"a.bmp", "b.bmp", "c.bmp"});
    // The first OK confirms the deletion, the second closes the error box for b.bmp.
    f.modal().answer(mrOk).answer(mrOk);
    FaultyFileCalls calls;
    // The fault is on the middle file, so c.bmp disappearing shows that the walk continues after
    // an error.
    calls.failOn(Call::Unlink, "b.bmp", EACCES);
    {
        FileCallsOverride installed(calls);
        f.form().Delete1->trigger();
    }
    ASSERT_EQ(f.modal().boxes().size(), 2u);
    EXPECT_EQ(f.modal().boxes()[0].text, QStringLiteral("Confirm File Delete"));
    EXPECT_EQ(f.modal().boxes()[0].type, MsgDlgType::mtConfirmation);
    EXPECT_EQ(f.modal().boxes()[0].buttons, (std::vector<MsgDlgBtn>{mbOK, mbCancel}));
    EXPECT_EQ(f.modal().boxes()[1].text, QStringLiteral("Error deleting File b.bmp"));
    // b.bmp stays because its unlink failed and d.bmp because it was not selected. The list and
    // the folder must agree on this.
    EXPECT_EQ(f.captions(), (QStringList{QStringLiteral("b.bmp"), QStringLiteral("d.bmp")}));
    EXPECT_EQ(QDir(f.dir()).entryList(QDir::Files), (QStringList{QStringLiteral("b.bmp"), QStringLiteral("d.bmp")}));
    EXPECT_EQ(f.form().Delete1->shortcut(), QKeySequence(Qt::Key_Delete));
}

TEST(Delete, DecliningOrNothingSelectedDeletesNothingAndDoesNotRebuild)
{
    FileOpsFixture f({"a.bmp"});
    f.modal().answer(mrOk);
    f.form().Delete1Click();
    // The selection is checked before the confirmation is asked, so the error is the only box.
    EXPECT_EQ(f.modal().texts(), std::vector<QString>{QStringLiteral("No Files Selected")});
    EXPECT_EQ(f.modal().boxes()[0].type, MsgDlgType::mtError);

    // Cancel, Esc and the close box all answer Cancel.
    f.select({"a.bmp"});
    // Written after the list was built, so it would show up as a second caption if the declined
    // command rebuilt the list.
    writeFile(f.file("late.bmp"), FileOpsFixture::picture("late.bmp"));
    f.modal().answer(mrCancel);
    f.form().Delete1Click();
    EXPECT_TRUE(FileExists(f.file("a.bmp")));
    EXPECT_EQ(f.captions(), QStringList{QStringLiteral("a.bmp")});
}

TEST(Delete, SelectAllThenDeleteAsksOnceAndEmptiesTheCatalogue)
{
    // Select All on an empty list must do nothing and raise no box.
    FileOpsFixture empty;
    empty.form().SelectAll1Click();
    EXPECT_EQ(empty.form().ListView1->selCount(), 0);

    FileOpsFixture f({"a.bmp", "b.bmp", "c.bmp"});
    // Remembered because selecting all rows must leave the current row where it was.
    const int current = f.form().ListView1->currentRow();
    f.form().SelectAll1->trigger();
    EXPECT_EQ(f.form().ListView1->selCount(), 3);
    EXPECT_EQ(f.form().ListView1->currentRow(), current);  // no focus change
    f.modal().answer(mrOk);
    f.form().Delete1Click();
    // One confirmation covers all three files; the question is not repeated for each.
    EXPECT_EQ(f.modal().boxes().size(), 1u);
    EXPECT_TRUE(f.captions().isEmpty());
    EXPECT_TRUE(QDir(f.dir()).entryList(QDir::Files).isEmpty());
}

TEST(Delete, ANameThatIsNotUtf8DeletesItselfAndNotItsLookalike)
{
    FileOpsFixture f;
    writeFile(f.file(decodeFileName("a\xe9.bmp")), FileOpsFixture::picture("latin1"));
    // EF BF BD is the UTF-8 form of U+FFFD, the character a lossy decoder puts in place of the
    // stray byte E9. If names were converted that way, both files would share one name and
    // deleting the first would hit this one.
    writeFile(f.file(decodeFileName("a\xef\xbf\xbd.bmp")), FileOpsFixture::picture("lookalike"));
    f.form().UpdateListbox();
    ASSERT_EQ(f.captions().size(), 2);
    const QString latin1 = decodeFileName("a\xe9.bmp");
    // Selects by exact caption, which works only if decodeFileName keeps the two names distinct.
    // Other rows are explicitly deselected.
    for (int i = 0; i < f.form().ListView1->itemCount(); ++i)
        f.form().ListView1->item(i)->setSelected(f.form().ListView1->caption(i) == latin1);
    f.modal().answer(mrOk);
    f.form().Delete1Click();
    EXPECT_FALSE(FileExists(f.file(latin1)));
    EXPECT_EQ(readFile(f.file(decodeFileName("a\xef\xbf\xbd.bmp"))), FileOpsFixture::picture("lookalike"));
}

TEST(Rename, TheFirstSelectedFileTakesTheNewNameInPlace)
{
    FileOpsFixture f({"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp", "f.bmp"});
    platform::ListView* view = f.form().ListView1;
    // Row 5 is selected before row 2 on purpose: "first" means the topmost selected row, c.bmp,
    // and not the one chosen first.
    view->item(5)->setSelected(true);
    view->item(2)->setSelected(true);
    const int thumbnail = view->imageIndex(2);
    QString shown;
    answerRename(f, QStringLiteral("z.gif"), &shown);
    f.form().Rename1->trigger();

    EXPECT_EQ(shown, QStringLiteral("c.bmp"));
    EXPECT_TRUE(f.modal().boxes().empty());
    EXPECT_FALSE(FileExists(f.file("c.bmp")));
    // The new extension changes the name alone; the bytes are still those of c.bmp.
    EXPECT_EQ(readFile(f.file("z.gif")), f.content("c.bmp"));
    EXPECT_TRUE(FileExists(f.file("f.bmp")));
    // Sorted into its new place, with its old thumbnail; no rebuild.
    EXPECT_EQ(f.captions(), (QStringList{QStringLiteral("a.bmp"), QStringLiteral("b.bmp"), QStringLiteral("d.bmp"),
                                         QStringLiteral("e.bmp"), QStringLiteral("f.bmp"), QStringLiteral("z.gif")}));
    // With c.bmp gone from row 2, the later files move up one and z.gif sorts last, at row 5. It
    // must bring along the image index it had at row 2.
    EXPECT_EQ(view->imageIndex(5), thumbnail);
    EXPECT_EQ(f.form().Rename1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
}

TEST(Rename, RefusedNamesLeaveTheFileAndTheItemAlone)
{
    struct Case {
        const char* what;
        QString newName;
        QString box;
    };
    // An existing file gives "File Already Exists", and the file's own name counts as one. A
    // folder of that name gives the general refusal instead, as do an empty name and a missing
    // folder.
    const Case cases[] = {
        {"empty name", QString(), QStringLiteral("Cannot Rename File")},
        {"the same name", QStringLiteral("a.bmp"), QStringLiteral("File Already Exists a.bmp")},
        {"another file's name", QStringLiteral("b.bmp"), QStringLiteral("File Already Exists b.bmp")},
        {"a folder's name", QStringLiteral("folder"), QStringLiteral("Cannot Rename File")},
        {"a folder part that does not exist", QStringLiteral("nowhere/a.bmp"), QStringLiteral("Cannot Rename File")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileOpsFixture f({"a.bmp", "b.bmp"});
        f.makeDir(QStringLiteral("folder"));
        f.select({"a.bmp"});
        answerRename(f, c.newName);
        // Closes the refusal box; the full comparison below allows no second one.
        f.modal().answer(mrOk);
        f.form().Rename1Click();
        EXPECT_EQ(f.modal().texts(), std::vector<QString>{c.box});
        EXPECT_EQ(readFile(f.file("a.bmp")), f.content("a.bmp"));
        EXPECT_EQ(readFile(f.file("b.bmp")), f.content("b.bmp"));
        EXPECT_EQ(f.captions(), (QStringList{QStringLiteral("a.bmp"), QStringLiteral("b.bmp")}));
    }
}

TEST(Rename, AFileThatTakesTheNameMeanwhileIsNeverReplaced)
{
    FileOpsFixture f({"a.bmp"});
    f.select({"a.bmp"});
    answerRename(f, QStringLiteral("b.bmp"));
    f.modal().answer(mrOk);
    FaultyFileCalls calls;
    // The hook creates b.bmp just before the rename, after any earlier look at the folder. Only a
    // rename that itself refuses an existing name can keep the other program's file; a plain one
    // would replace it silently.
    calls.beforeRename = [&] { writeFile(f.file("b.bmp"), "another program's"); };
    {
        FileCallsOverride installed(calls);
        f.form().Rename1Click();
    }
    // The late collision is reported with the same text as a name that was taken from the start.
    EXPECT_EQ(f.modal().texts(), std::vector<QString>{QStringLiteral("File Already Exists b.bmp")});
    EXPECT_EQ(readFile(f.file("b.bmp")), QByteArray("another program's"));
    EXPECT_EQ(readFile(f.file("a.bmp")), f.content("a.bmp"));
    EXPECT_EQ(f.captions(), QStringList{QStringLiteral("a.bmp")});
}

TEST(Rename, ADirectoryPartMovesTheFileAndCancelOrNoSelectionDoesNothing)
{
    FileOpsFixture f({"a.bmp", "b.bmp"});
    f.makeDir(QStringLiteral("sub"));
    f.form().Rename1Click();  // nothing selected: no dialog

    f.select({"b.bmp"});
    // A valid new name is typed and then cancelled, so the result depends on the button and not on
    // an empty box.
    answerRename(f, QStringLiteral("x.bmp"), nullptr, false);
    f.form().Rename1Click();
    EXPECT_TRUE(FileExists(f.file("b.bmp")));

    // No new selection is made: the cancelled rename must have left b.bmp selected.
    answerRename(f, QStringLiteral("sub/moved.bmp"));
    f.form().Rename1Click();
    EXPECT_FALSE(FileExists(f.file("b.bmp")));
    EXPECT_EQ(readFile(f.file("sub/moved.bmp")), f.content("b.bmp"));
    // The item stays in the list under the name as typed, folder part included, because a rename
    // edits the item and does not rebuild.
    EXPECT_EQ(f.captions(), (QStringList{QStringLiteral("a.bmp"), QStringLiteral("sub/moved.bmp")}));
    EXPECT_TRUE(f.modal().boxes().empty());
}
