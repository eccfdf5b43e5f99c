// Copy and Move over real files: the dialog, the questions, the ending, and the faults a copy
// must survive without losing a file.
#include "fileops/copy_dialog.h"
#include "fileops_fixture.h"
#include "platform/directory_list_box.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/status_bar.h"
#include "support/faulty_files.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using namespace testing_support;
using Call = FaultyFileCalls::Call;

namespace {

// Types the path into the dialog and presses OK; records the dialog's texts.
struct DialogSeen {
    QString caption;
    QString label;
};
// Queues a script and returns at once; the lambda runs later, when the command under test opens
// its dialog, so this call must come before the click. The path is captured by value, but seen is
// a bare pointer and must outlive that click.
void answerDialog(FileOpsFixture& f, const QString& target, DialogSeen* seen = nullptr)
{
    f.modal().form([target, seen](ModalForm& form) {
        auto& d = static_cast<TForm5&>(form);
        // The texts are taken before OK is clicked, while the dialog still stands as the user
        // would see it.
        if (seen)
            *seen = {d.windowTitle(), d.Label1->text()};
        d.Edit1->setText(target);
        d.Okbutton->click();
    });
}

// sendEvent delivers the key before it returns and takes no ownership, so an event on the stack is
// enough and the dialog has handled Esc by the time the caller goes on.
void pressEscape(QWidget& dialog)
{
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &esc);
}

// Texts as UTF-8, for readable failures of long lists.
std::vector<std::string> utf8(const std::vector<QString>& texts)
{
    std::vector<std::string> out;
    for (const QString& t : texts)
        out.push_back(t.toStdString());
    return out;
}

// Gives the permission bits together with the set-id and sticky bits, and drops the file type:
// 0100644 & 07777 is 0644. If stat fails, the expectation records it and the zeroed struct makes
// the result 0. Links are followed.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(encodeFileName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

} // namespace

TEST(CopyMove, EachControlRunsItsCommandWithItsTexts)
{
    struct Case {
        const char* what;
        QObject* TForm1::*control;
        bool move;
    };
    const Case cases[] = {
        {"Copy menu item", reinterpret_cast<QObject* TForm1::*>(&TForm1::Copy1), false},
        {"Copy button", reinterpret_cast<QObject* TForm1::*>(&TForm1::CopyButton), false},
        {"Move menu item", reinterpret_cast<QObject* TForm1::*>(&TForm1::Move1), true},
        {"Move button", reinterpret_cast<QObject* TForm1::*>(&TForm1::MoveButton), true},
    };
    // A new fixture for each control gives every case its own untouched files, which matters
    // because the two move cases take a.bmp away.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileOpsFixture f({"a.bmp", "b.bmp"});
        const QString target = f.makeDir(QStringLiteral("out"));
        // b.bmp stays unselected, so that a command which took the whole list instead of the
        // selection would show up in the target.
        f.select({"a.bmp"});
        DialogSeen seen;
        answerDialog(f, target, &seen);
        QObject* control = f.form().*c.control;
        // qobject_cast gives null for an object of another class, so menu items are triggered here
        // and the tool buttons fall through to click().
        if (auto* action = qobject_cast<QAction*>(control))
            action->trigger();
        else
            qobject_cast<QToolButton*>(control)->click();

        EXPECT_EQ(seen.caption, c.move ? QStringLiteral("Move") : QStringLiteral("Copy"));
        EXPECT_EQ(seen.label, c.move ? QStringLiteral("Location to Move Files") : QStringLiteral("Location to Copy Files"));
        EXPECT_EQ(readFile(target + QStringLiteral("/a.bmp")), f.content("a.bmp"));
        EXPECT_FALSE(FileExists(target + QStringLiteral("/b.bmp")));
        EXPECT_EQ(FileExists(f.file("a.bmp")), !c.move);
        // After a move the list must have dropped a.bmp, while a copy leaves both entries in
        // place.
        EXPECT_EQ(f.captions(), c.move ? QStringList{QStringLiteral("b.bmp")}
                                       : (QStringList{QStringLiteral("a.bmp"), QStringLiteral("b.bmp")}));
        // The text left behind differs by command: a move ends with the catalogue rebuilt and
        // reads "Finished", while a copy leaves its own "Copying Files" standing.
        EXPECT_EQ(f.form().StatusBar1->panelText(0), c.move ? QStringLiteral("Finished") : QStringLiteral("Copying Files"));
        EXPECT_TRUE(f.form().isEnabled());
        EXPECT_EQ(GetCurrentDir(), f.dir());
        // Catches a control that does nothing: its scripted dialog would still be waiting in the
        // queue.
        EXPECT_TRUE(f.modal().allUsed());
    }
    FileOpsFixture f;
    EXPECT_EQ(f.form().Copy1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
    EXPECT_EQ(f.form().Move1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_M));
}

TEST(CopyMove, NothingSelectedOpensNoDialogAndAnEmptyPathCopiesNothing)
{
    FileOpsFixture f({"a.bmp"});
    f.form().Copy1Click(f.form().Copy1);  // an unscripted dialog would fail the test
    EXPECT_TRUE(f.modal().boxes().empty());

    // Second half: the dialog does open, but OK is pressed with the edit box empty. The mrOk below
    // closes the error box that follows.
    f.select({"a.bmp"});
    answerDialog(f, QString());
    f.modal().answer(mrOk);
    f.form().Copy1Click(f.form().Copy1);
    EXPECT_EQ(f.modal().texts(), std::vector<QString>{QStringLiteral("No target path specified")});
    EXPECT_EQ(f.modal().boxes()[0].type, MsgDlgType::mtError);
    // The only file in the browsing directory is still the original, so the empty path was not
    // taken to mean some default folder.
    EXPECT_EQ(QDir(f.dir()).entryList(QDir::Files), QStringList{QStringLiteral("a.bmp")});
    EXPECT_EQ(f.form().StatusBar1->panelText(0), QStringLiteral("Finished"));  // the build's, unchanged
}

TEST(CopyMove, BrowsingFillsTheEditBoxAndACancelledChoiceEmptiesIt)
{
    FileOpsFixture f({"a.bmp"});
    f.select({"a.bmp"});
    const QString chosen = f.dir() + QStringLiteral("/made/by/chooser");
    // Filled in by the script while the dialog is open and checked after the command has returned;
    // both must therefore live outside the lambda, which holds them by reference.
    QString afterCancel, afterChoice;
    f.modal().form([&](ModalForm& form) {
        auto& d = static_cast<TForm5&>(form);
        // Text is put in first so that the cancelled choice can be seen to clear it; with an empty
        // box the check on afterCancel would prove nothing.
        d.Edit1->setText(QStringLiteral("typed"));
        d.BrowseButton->click();
        afterCancel = d.Edit1->text();
        d.BrowseButton->click();
        afterChoice = d.Edit1->text();
        d.Okbutton->click();
    });
    // Consumed in this order while the form script is still running: the first Browse is
    // cancelled, the second returns the chosen path, and mrYes agrees to create it.
    f.modal().directory(false).directory(true, chosen).answer(mrYes);
    f.form().Copy1Click(f.form().Copy1);

    EXPECT_EQ(afterCancel, QString());
    EXPECT_EQ(afterChoice, chosen);
    // One question in all: the folder was created while browsing, so OK finds it there and does
    // not ask about a missing path again.
    EXPECT_EQ(f.modal().texts(), std::vector<QString>{QStringLiteral("The specified directory does not exist. Create it?")});
    EXPECT_EQ(readFile(chosen + QStringLiteral("/a.bmp")), f.content("a.bmp"));
}

// Runs the three cases through one set of checks, with copied derived from the answer. For "move,
// close box" nothing may be created or copied, yet the list is still rebuilt.
TEST(CopyMove, AMissingTargetIsCreatedOnOkAndOnlyTheCloseBoxDeclines)
{
    struct Case {
        const char* what;
        bool move;
        int answer;
    };
    for (const Case& c : {Case{"copy, OK", false, mrOk}, Case{"move, OK", true, mrOk},
                          Case{"move, close box", true, mrCancel}}) {
        SCOPED_TRACE(c.what);
        FileOpsFixture f({"a.bmp", "b.bmp"});
        f.select({"a.bmp", "b.bmp"});
        // Relative: below the browsing directory, two levels that do not exist.
        answerDialog(f, QStringLiteral("new/sub"));
        f.modal().answer(c.answer);
        writeFile(f.file("late.bmp"), FileOpsFixture::picture("late.bmp"));  // shows after a rebuild
        // One handler serves both commands and tells them apart by the sender passed in. The cast
        // gives both arms of the conditional the common type QObject*.
        f.form().Copy1Click(c.move ? static_cast<QObject*>(f.form().Move1) : f.form().Copy1);

        const QString target = f.dir() + QStringLiteral("/new/sub");
        ASSERT_EQ(f.modal().boxes().size(), 1u);
        // The question shows the full path although a relative one was typed: "new/sub" must
        // appear as the browsing directory followed by /new/sub.
        EXPECT_EQ(f.modal().boxes()[0].text, QStringLiteral("Path does not exist ") + target + QStringLiteral(" Create ?"));
        // OK is the one button offered, so mrCancel in the table can stand only for closing the
        // box.
        EXPECT_EQ(f.modal().boxes()[0].buttons, std::vector<MsgDlgBtn>{mbOK});
        const bool copied = c.answer == mrOk;
        // Listing a folder that does not exist gives an empty list, which is what the declined
        // case expects.
        EXPECT_EQ(QDir(target).entryList(QDir::Files),
                  copied ? (QStringList{QStringLiteral("a.bmp"), QStringLiteral("b.bmp")}) : QStringList());
        // Looks at the upper of the two levels, so a declined question may not leave even a
        // half-made path behind.
        EXPECT_EQ(DirectoryExists(f.dir() + QStringLiteral("/new")), copied);
        // The folder made shows in the directory tree at once.
        EXPECT_EQ(!f.form().DirectoryListBox1->findItems(QStringLiteral("new"), Qt::MatchExactly).isEmpty(), copied);
        // A move rebuilds the catalogue however it went.
        EXPECT_EQ(f.captions().contains(QStringLiteral("late.bmp")), c.move);
        EXPECT_EQ(GetCurrentDir(), f.dir());
    }
}

TEST(CopyMove, TheEditBoxHasTheFocusAtEveryOpening)
{
    FileOpsFixture f({"a.bmp"});
    f.select({"a.bmp"});
    // Browse, Esc in the chooser and Esc in the dialog leave the focus on Browse.
    f.modal()
        .form([](ModalForm& form) {
            auto& d = static_cast<TForm5&>(form);
            // Moves the focus off the edit box on purpose. If the dialog simply kept its last
            // focus, the second opening would start on Browse.
            d.BrowseButton->setFocus();
            d.BrowseButton->click();
            pressEscape(d);
        })
        .directory(false);
    f.form().Copy1Click(f.form().Move1);
    QWidget* focused = nullptr;
    // The focus is read inside the script, while the dialog is open, and Esc then ends it without
    // starting a move.
    f.modal().form([&](ModalForm& form) {
        focused = form.focusWidget();
        pressEscape(form);
    });
    f.form().Copy1Click(f.form().Move1);
    // Form5 is still valid after the dialog has closed, so state such as the focus can carry over
    // from one opening to the next unless it is set anew.
    EXPECT_EQ(focused, Form5->Edit1);
    EXPECT_TRUE(f.modal().allUsed());
}

TEST(CopyMove, ATargetThatCannotBeCreatedIsReported)
{
    FileOpsFixture f({"a.bmp"});
    // A regular file cannot have entries below it, so creating plain/sub must fail whatever rights
    // the tests run with.
    writeFile(f.file("plain"), "a file where a folder would go");
    f.select({"a.bmp"});
    answerDialog(f, f.dir() + QStringLiteral("/plain/sub"));
    // Two boxes are expected: OK to the question whether to create the path, then OK to the error
    // that creating it failed.
    f.modal().answer(mrOk).answer(mrOk);
    f.form().Copy1Click(f.form().Move1);
    EXPECT_EQ(f.modal().texts()[1], QStringLiteral("Error cannot create path ") + f.dir() + QStringLiteral("/plain/sub"));
    EXPECT_TRUE(FileExists(f.file("a.bmp")));
    EXPECT_TRUE(f.form().isEnabled());
}

TEST(CopyMove, AnExistingTargetIsAskedAboutAndNoSkipsItWhileOkReplacesIt)
{
    // mrCancel stands for closing the box and must count as No: only an explicit OK may replace a
    // file.
    for (int answer : {int(mrNo), int(mrOk), int(mrCancel)}) {
        SCOPED_TRACE(answer);
        FileOpsFixture f({"a.bmp", "b.bmp", "c.bmp"});
        const QString target = f.makeDir(QStringLiteral("out"));
        writeFile(target + QStringLiteral("/b.bmp"), "old b");
        // The clash is placed in the middle of the selection, so a.bmp shows the work done before
        // the question and c.bmp shows that the walk goes on after it.
        f.select({"a.bmp", "b.bmp", "c.bmp"});
        answerDialog(f, target);
        f.modal().answer(answer);
        f.form().Copy1Click(f.form().Move1);

        ASSERT_EQ(f.modal().boxes().size(), 1u);
        EXPECT_EQ(f.modal().boxes()[0].text, QStringLiteral("File already exists b.bmp Overwrite ?"));
        EXPECT_EQ(f.modal().boxes()[0].buttons, (std::vector<MsgDlgBtn>{mbNo, mbOK}));
        const bool replaced = answer == mrOk;
        EXPECT_EQ(readFile(target + QStringLiteral("/a.bmp")), f.content("a.bmp"));
        EXPECT_EQ(readFile(target + QStringLiteral("/c.bmp")), f.content("c.bmp"));
        EXPECT_EQ(readFile(target + QStringLiteral("/b.bmp")), replaced ? f.content("b.bmp") : QByteArray("old b"));
        // A skipped file's source stays.
        EXPECT_EQ(f.captions(), replaced ? QStringList() : QStringList{QStringLiteral("b.bmp")});
        // Three names whatever the answer, because b.bmp is there as the old or the new file.
        // Hidden entries are counted too, so a leftover temporary file would make it four.
        EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden).size(), 3);
    }
}

TEST(CopyMove, DecliningTheLastOverwriteLeavesTheBrowsingDirectoryCurrent)
{
    FileOpsFixture f({"a.bmp", "b.bmp"});
    const QString target = f.makeDir(QStringLiteral("out"));
    writeFile(target + QStringLiteral("/b.bmp"), "old b");
    f.select({"a.bmp", "b.bmp"});
    answerDialog(f, target);
    // b.bmp is last in the selection, so no later file follows that could put the current
    // directory right after the refusal.
    f.modal().answer(mrNo);
    f.form().Copy1Click(f.form().Copy1);
    EXPECT_EQ(GetCurrentDir(), f.dir());
}

// Two faults at opposite ends of a move: failing to open the source means no copy, while failing
// to remove it means the copy exists and the source stays as well. Either way the user sees one
// box and the other two files are moved.
TEST(CopyMove, SourcesThatCannotBeReadOrRemovedAreReportedAndTheWalkGoesOn)
{
    struct Case {
        const char* what;
        Call call;
        int err;
        bool copied;  // the middle file reaches the target
    };
    const Case cases[] = {
        {"unreadable source", Call::Open, EACCES, false},
        {"source that cannot be removed", Call::Unlink, EPERM, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileOpsFixture f({"a.bmp", "b.bmp", "c.bmp"});
        const QString target = f.makeDir(QStringLiteral("out"));
        f.select({"a.bmp", "b.bmp", "c.bmp"});
        answerDialog(f, target);
        f.modal().answer(mrOk);
        FaultyFileCalls calls;
        calls.failOn(c.call, "b.bmp", c.err);
        {
            // The faults apply only inside this block; the checks below read the files with the
            // override gone.
            FileCallsOverride installed(calls);
            f.form().Copy1Click(f.form().Move1);
        }
        EXPECT_EQ(f.modal().texts(), std::vector<QString>{QStringLiteral("Error copying file b.bmp")});
        EXPECT_EQ(f.captions(), QStringList{QStringLiteral("b.bmp")});
        EXPECT_EQ(readFile(f.file("b.bmp")), f.content("b.bmp"));
        EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden),
                  c.copied ? (QStringList{QStringLiteral("a.bmp"), QStringLiteral("b.bmp"), QStringLiteral("c.bmp")})
                           : (QStringList{QStringLiteral("a.bmp"), QStringLiteral("c.bmp")}));
    }
}

TEST(CopyMove, AFailureInTheMiddleOfACopyKeepsTheOldTargetAndTheSource)
{
    struct Case {
        const char* what;
        Call call;
        // Which call of that kind fails, counted from one, so that the fault can be placed inside
        // the copy and not just at its start.
        int nth;
        int err;
        // Makes the range copy answer ENOSYS, as on a system without it, so that the copy has to
        // fall back to plain reads and writes. The Read and Write cases depend on this, since
        // those calls would otherwise not carry the data.
        bool kernelRefuses;
    };
    const Case cases[] = {
        {"disk full at the third block", Call::CopyRange, 3, ENOSPC, false},
        {"read error at the second block", Call::Read, 2, EIO, true},
        {"disk full at the fourth write", Call::Write, 4, ENOSPC, true},
        {"fsync fails", Call::Fsync, 1, EIO, false},
        {"the rename into place fails", Call::Rename, 1, EIO, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileOpsFixture f;
        // Large enough to need several blocks: 300 rows of 300 three-byte pixels are 270000 bytes,
        // and 270000 / 65536 is a little over 4. Failures at the second, third and fourth block
        // therefore all fall in the middle of the data.
        const QByteArray big = testing_support::bmp24(testing_support::solid(300, 300, Qt::darkCyan));
        writeFile(f.file("big.bmp"), big);
        const QString target = f.makeDir(QStringLiteral("out"));
        writeFile(target + QStringLiteral("/big.bmp"), "the old copy");
        // The fixture started empty and big.bmp was written afterwards, so the list must be
        // rebuilt before the file can be selected.
        f.form().UpdateListbox();
        f.select({"big.bmp"});
        answerDialog(f, target);
        // The first OK agrees to overwrite the old copy, the second closes the error box. Agreeing
        // matters: even then the old target may go only once the new one is complete.
        f.modal().answer(mrOk).answer(mrOk);
        FaultyFileCalls calls;
        calls.blocks(65536).fail(c.call, c.nth, c.err);
        if (c.kernelRefuses)
            calls.fail(Call::CopyRange, 1, ENOSYS, true);
        {
            FileCallsOverride installed(calls);
            f.form().Copy1Click(f.form().Move1);
        }
        EXPECT_EQ(f.modal().texts().back(), QStringLiteral("Error copying file big.bmp"));
        EXPECT_EQ(readFile(f.file("big.bmp")), big);
        EXPECT_EQ(readFile(target + QStringLiteral("/big.bmp")), QByteArray("the old copy"));
        // With hidden files included, the old copy is the single entry, so the unfinished copy was
        // cleared away after each kind of failure.
        EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("big.bmp")});
    }
}

// A new name is sure to survive a crash only once its folder has been synced as well. If that sync
// fails, removing the source could leave the file under neither name, so the move must report the
// file and keep the source.
TEST(CopyMove, AMoveKeepsItsSourcesWhenTheNewNamesMayNotOutlastACrash)
{
    FileOpsFixture f({"a.bmp", "b.bmp"});
    const QString target = f.makeDir(QStringLiteral("out"));
    f.select({"a.bmp", "b.bmp"});
    answerDialog(f, target);
    f.modal().answer(mrOk).answer(mrOk);
    FaultyFileCalls calls;
    calls.failFolderSyncs(EIO);  // the copies sync, their folder does not
    {
        FileCallsOverride installed(calls);
        f.form().Copy1Click(f.form().Move1);
    }
    // One failed folder sync puts both files in doubt, so each gets its own box and neither source
    // is removed.
    EXPECT_EQ(f.modal().texts(), (std::vector<QString>{QStringLiteral("Error copying file a.bmp"),
                                                       QStringLiteral("Error copying file b.bmp")}));
    EXPECT_EQ(readFile(f.file("a.bmp")), f.content("a.bmp"));
    EXPECT_EQ(readFile(f.file("b.bmp")), f.content("b.bmp"));
    EXPECT_EQ(f.captions(), (QStringList{QStringLiteral("a.bmp"), QStringLiteral("b.bmp")}));
}

TEST(CopyMove, TheTargetMayNotBeTheBrowsingDirectoryUnderAnyPath)
{
    FileOpsFixture f({"a.bmp"});
    // A link inside the browsing directory that points back at the directory itself; it also
    // serves below with a trailing slash.
    ASSERT_EQ(::symlink(encodeFileName(f.dir()).constData(), encodeFileName(f.file("here")).constData()), 0);
    f.makeDir(QStringLiteral("sub"));
    // Five spellings of one directory. Comparing the typed text would recognise the first at best,
    // so the check has to go by what the path leads to.
    QStringList forms{f.dir(), QStringLiteral("."), QStringLiteral("sub/.."), f.file("here"), QStringLiteral("here/")};
    // The browsing directory mounted a second time, where the system lets the tests mount.
    const QString mounted = f.makeDir(QStringLiteral("mounted"));
    // Mounting needs privileges, so a refusal is no failure: bound stays false and this form is
    // left out. Resolving links does not uncover a bind mount, which makes it a harder case than
    // the symlink.
    const bool bound = ::mount(encodeFileName(f.dir()).constData(), encodeFileName(mounted).constData(), nullptr,
                               MS_BIND, nullptr) == 0;
    struct Unmount {
        bool bound;
        QByteArray path;
        ~Unmount()
        {
            // Declared after the fixture and so destroyed before it, even when an ASSERT leaves
            // the test early. The second view of the directory is thus detached before the fixture
            // goes. MNT_DETACH lets this succeed while something still uses the mount.
            if (bound)
                ::umount2(path.constData(), MNT_DETACH);
        }
    } unmount{bound, encodeFileName(mounted)};
    if (bound)
        forms << mounted;
    for (const QString& form : forms) {
        SCOPED_TRACE(form.toStdString());
        f.form().UpdateListbox();
        f.select({"a.bmp"});
        // Drops what earlier rounds recorded, so that the count of one box below speaks for this
        // form alone.
        f.modal().clearRecord();
        answerDialog(f, form);
        f.modal().answer(mrOk);
        f.form().Copy1Click(f.form().Move1);
        ASSERT_EQ(f.modal().boxes().size(), 1u);
        // Only the fixed beginning is compared, as the same text has to fit every form in the
        // list.
        EXPECT_TRUE(f.modal().boxes()[0].text.startsWith(QStringLiteral("Source and target are the same directory ")));
        EXPECT_EQ(f.modal().boxes()[0].type, MsgDlgType::mtError);
        EXPECT_EQ(readFile(f.file("a.bmp")), f.content("a.bmp"));
        EXPECT_EQ(f.captions(), QStringList{QStringLiteral("a.bmp")});
    }
}

TEST(CopyMove, ATargetNameThatLeadsBackToTheSourceIsRefused)
{
    FileOpsFixture f({"a.bmp"});
    const QString target = f.makeDir(QStringLiteral("out"));
    // The name in the target is a link to the source, so both names mean one file. Treated as two,
    // a move could end by removing the only real content and leaving a link to nothing.
    ASSERT_EQ(::symlink(encodeFileName(f.file("a.bmp")).constData(), encodeFileName(target + "/a.bmp").constData()), 0);
    f.select({"a.bmp"});
    answerDialog(f, target);
    // The link counts as an existing target, so the overwrite question comes first; even after OK
    // the copy must be refused.
    f.modal().answer(mrOk).answer(mrOk);
    f.form().Copy1Click(f.form().Move1);
    EXPECT_EQ(f.modal().texts().back(), QStringLiteral("Error copying file a.bmp"));
    EXPECT_EQ(readFile(f.file("a.bmp")), f.content("a.bmp"));
}

TEST(CopyMove, OddFilesAndNamesAreCopiedAsThemselvesOrRefused)
{
    FileOpsFixture f;
    const QString target = f.makeDir(QStringLiteral("out"));
    // Kept as bytes because a file name need not be valid UTF-8: the \xe9 in the Latin-1 name is
    // not. Each name has to survive decodeFileName and encodeFileName unchanged. The last is 251 +
    // 4 = 255 bytes long, so a temporary name made by adding to it would be refused by the system.
    const QByteArray names[] = {
        "with spaces .bmp",
        "new\nline.bmp",
        "-leading-dash.bmp",
        "caf\xe9 latin1.bmp",
        QByteArray(251, 'x') + ".bmp",  // the longest name the system takes
    };
    for (const QByteArray& name : names)
        writeFile(f.file(decodeFileName(name)), FileOpsFixture::picture(name));
    writeFile(f.file("empty.bmp"), QByteArray());
    ASSERT_EQ(::chmod(encodeFileName(f.file("-leading-dash.bmp")).constData(), 0600), 0);
    // Read-only for everyone: the copy must end with mode 0444 and still receive its content, and
    // the missing write permission must not keep the source from being removed, as that depends on
    // the folder.
    ASSERT_EQ(::chmod(encodeFileName(f.file("with spaces .bmp")).constData(), 0444), 0);
    // Opening a FIFO for reading normally waits until someone opens it for writing, and nobody
    // does here.
    ASSERT_EQ(::mkfifo(encodeFileName(f.file("pipe.bmp")).constData(), 0644), 0);
    // A folder already holds the name in the target. A file cannot replace it, so taken.bmp must
    // be reported and the folder left alone.
    QDir(target).mkdir(QStringLiteral("taken.bmp"));
    writeFile(f.file("taken.bmp"), FileOpsFixture::picture("taken.bmp"));
    // The catalogue's own boxes for the empty file and the FIFO are not what this test is about.
    f.modal().tolerateBoxes();
    f.form().UpdateListbox();
    f.form().SelectAll1Click();
    f.modal().clearRecord();
    answerDialog(f, target);
    f.form().Copy1Click(f.form().Move1);  // a FIFO read would hang here

    // Other boxes are tolerated in this test and may be recorded too, so the copy errors are
    // picked out by their opening words.
    std::vector<QString> errors;
    for (const QString& text : f.modal().texts())
        if (text.startsWith(QStringLiteral("Error copying file ")))
            errors.push_back(text);
    EXPECT_EQ(errors, (std::vector<QString>{QStringLiteral("Error copying file pipe.bmp"),
                                            QStringLiteral("Error copying file taken.bmp")}));
    for (const QByteArray& name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(readFile(target + u'/' + decodeFileName(name)), FileOpsFixture::picture(name));
        EXPECT_FALSE(FileExists(f.file(decodeFileName(name))));
    }
    // An empty file is still a file to move: it must arrive with no content and its source must
    // go, as for any other.
    EXPECT_TRUE(QFileInfo(target + QStringLiteral("/empty.bmp")).isFile());
    EXPECT_EQ(readFile(target + QStringLiteral("/empty.bmp")), QByteArray());
    EXPECT_FALSE(QFileInfo::exists(f.file("empty.bmp")));
    EXPECT_EQ(modeOf(target + QStringLiteral("/-leading-dash.bmp")), 0600u);
    EXPECT_EQ(modeOf(target + QStringLiteral("/with spaces .bmp")), 0444u);
    EXPECT_EQ(f.captions(), (QStringList{QStringLiteral("pipe.bmp"), QStringLiteral("taken.bmp")}));
    EXPECT_TRUE(QFileInfo(target + QStringLiteral("/taken.bmp")).isDir());
}

// Many files, copied side by side: each failure, in any step, and each question still comes in
// its file's turn, and nothing is lost.
TEST(CopyMove, CopiesMadeSideBySideShowEveryBoxInItsTurnAndLoseNothing)
{
    FileOpsFixture f;
    const QString target = f.makeDir(QStringLiteral("out"));
    QStringList names;
    for (int i = 0; i < 150; ++i) {
        // Padded to three digits, so 7 becomes f007.bmp, and sorting by name agrees with the
        // number.
        const QString name = QStringLiteral("f%1.bmp").arg(i, 3, 10, QLatin1Char('0'));
        names << name;
        writeFile(f.file(name), FileOpsFixture::picture(name.toUtf8()));
    }
    // One file of a size no other has, whose sync fails.
    const QByteArray unsyncable = testing_support::bmp24(testing_support::solid(40, 40, Qt::red));
    writeFile(f.file("f090.bmp"), unsyncable);
    writeFile(target + QStringLiteral("/f060.bmp"), "old");
    FaultyFileCalls calls;
    calls.failOn(Call::Open, "f030.bmp", EACCES);          // the source cannot be read
    calls.failFsyncOfSize(unsyncable.size(), EIO);          // f090: its copy does not reach the disk
    calls.failOn(Call::LinkUnnamed, "f120.bmp", EIO);       // its copy cannot be given its name,
    calls.failOn(Call::Rename, "f120.bmp", EIO);            // whichever way it is given
    calls.failOn(Call::Unlink, "f140.bmp", EPERM);          // its source cannot be removed
    // The box each troubled file must raise. The same table later tells which sources stay,
    // because every file named here keeps its source.
    const std::map<QString, QString> boxes = {
        {QStringLiteral("f030.bmp"), QStringLiteral("Error copying file f030.bmp")},
        {QStringLiteral("f060.bmp"), QStringLiteral("File already exists f060.bmp Overwrite ?")},
        {QStringLiteral("f090.bmp"), QStringLiteral("Error copying file f090.bmp")},
        {QStringLiteral("f120.bmp"), QStringLiteral("Error copying file f120.bmp")},
        {QStringLiteral("f140.bmp"), QStringLiteral("Error copying file f140.bmp")},
    };
    f.form().UpdateListbox();
    f.form().SelectAll1Click();
    // Read before the move, which rebuilds the list. The expected boxes follow the order the user
    // saw, not the order in which parallel copies happen to finish.
    const QStringList order = f.captions();
    answerDialog(f, target);
    // Answers match the boxes by position: f030 OK, f060 No, f090, f120 and f140 OK. A box out of
    // its turn would take another file's answer, for instance the No meant for f060.
    f.modal().answer(mrOk).answer(mrNo).answer(mrOk).answer(mrOk).answer(mrOk);
    {
        FileCallsOverride installed(calls);
        f.form().Copy1Click(f.form().Move1);
    }

    std::vector<QString> expected;
    for (const QString& name : order)
        if (boxes.count(name))
            expected.push_back(boxes.at(name));
    EXPECT_EQ(utf8(f.modal().texts()), utf8(expected));
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray content = name == QStringLiteral("f090.bmp") ? unsyncable : FileOpsFixture::picture(name.toUtf8());
        const bool kept = boxes.count(name) > 0;
        // f140 is the one file in both places: its copy succeeded and only the removal failed. The
        // other four with a box have no new copy.
        const bool copied = !kept || name == QStringLiteral("f140.bmp");
        EXPECT_EQ(FileExists(f.file(name)), kept);
        if (kept) {
            EXPECT_EQ(readFile(f.file(name)), content);
        }
        if (copied)
            EXPECT_EQ(readFile(target + u'/' + name), content);
        else if (name == QStringLiteral("f060.bmp"))
            EXPECT_EQ(readFile(target + u'/' + name), QByteArray("old"));
        else
            EXPECT_FALSE(FileExists(target + u'/' + name));
    }
    // f030, f090 and f120 are absent from the target, while f060 counts through its old file,
    // which makes 147. Hidden names are included, so leftovers of the failed copies would show.
    EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden).size(), 150 - 3);
}

// The sources of a move are removed side by side, and one that cannot be removed is still
// reported in its turn. Each removal here waits for two more to be in flight (or a moment, for
// a batch of one).
TEST(CopyMove, TheSourcesOfAMoveAreRemovedSideBySide)
{
    // Measures how many removals overlap. Each call raises inFlight, notes the peak in most and
    // waits for company; the mutex guards both counters because the calls arrive from several
    // threads.
    struct SlowRemovals : FaultyFileCalls {
        std::mutex mutex;
        std::condition_variable changed;
        int inFlight = 0;
        int most = 0;
        int unlink(const char* path) override
        {
            {
                std::unique_lock lock(mutex);
                most = std::max(most, ++inFlight);
                changed.notify_all();
                // Waiting releases the mutex, so other removals can enter and be counted. The
                // third to arrive brings inFlight to 3 and wakes the rest. If removals ran one by
                // one, each would give up after 300 ms and most would stay at 1, so the test fails
                // instead of hanging.
                changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return inFlight >= 3; });
            }
            // Done without the lock, so the real removals can overlap as well; the base class
            // supplies the failure set for f13.bmp.
            const int result = FaultyFileCalls::unlink(path);
            std::lock_guard lock(mutex);
            --inFlight;
            return result;
        }
    };
    FileOpsFixture f;
    const QString target = f.makeDir(QStringLiteral("out"));
    QStringList names;
    for (int i = 0; i < 24; ++i) {
        names << QStringLiteral("f%1.bmp").arg(i, 2, 10, QLatin1Char('0'));
        writeFile(f.file(names.back()), FileOpsFixture::picture(names.back().toUtf8()));
    }
    f.form().UpdateListbox();
    f.form().SelectAll1Click();
    answerDialog(f, target);
    SlowRemovals calls;
    calls.failOn(Call::Unlink, "f13.bmp", EPERM);
    f.modal().answer(mrOk);
    {
        FileCallsOverride installed(calls);
        f.form().Copy1Click(f.form().Move1);
    }
    EXPECT_GE(calls.most, 3) << "the sources were removed one after another";
    EXPECT_EQ(utf8(f.modal().texts()), utf8({QStringLiteral("Error copying file f13.bmp")}));
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(readFile(target + u'/' + name), FileOpsFixture::picture(name.toUtf8()));
        // f13.bmp is copied like the others, but its source is still there because its removal was
        // refused.
        EXPECT_EQ(FileExists(f.file(name)), name == QStringLiteral("f13.bmp"));
    }
}

// A source changed after its copy was made, while the copy waited to be settled, is kept and
// reported: removing it would lose the change.
TEST(CopyMove, AMoveKeepsASourceChangedSinceItWasCopied)
{
    // The change comes as the copy of f03 is given its name: after the copy, before the removal.
    struct ChangeOnNaming : FaultyFileCalls {
        QString source;
        bool changed = false;
        // Acts on the final name in the target. The slash in the comparison ties it to the whole
        // file name, and changed makes it happen once even if naming is tried in both ways.
        void change(const char* to)
        {
            if (!changed && QByteArray(to).endsWith("/f03.bmp")) {
                changed = true;
                writeFile(source, FileOpsFixture::picture("changed meanwhile"));
            }
        }
        // A finished copy may get its name by linking an unnamed file or by a rename. Both ways
        // are hooked, so the change happens whichever one is used.
        int linkUnnamed(int fd, const char* to) override
        {
            change(to);
            return FaultyFileCalls::linkUnnamed(fd, to);
        }
        int rename(const char* from, const char* to, unsigned flags) override
        {
            change(to);
            return FaultyFileCalls::rename(from, to, flags);
        }
    };
    FileOpsFixture f;
    const QString target = f.makeDir(QStringLiteral("out"));
    QStringList names;
    for (int i = 0; i < 8; ++i) {
        names << QStringLiteral("f%1.bmp").arg(i, 2, 10, QLatin1Char('0'));
        writeFile(f.file(names.back()), FileOpsFixture::picture(names.back().toUtf8()));
    }
    f.form().UpdateListbox();
    f.form().SelectAll1Click();
    answerDialog(f, target);
    ChangeOnNaming calls;
    // Must be set before the override is installed, since change() writes to this path during the
    // move.
    calls.source = f.file(QStringLiteral("f03.bmp"));
    f.modal().answer(mrOk);
    {
        FileCallsOverride installed(calls);
        f.form().Copy1Click(f.form().Move1);
    }
    // Without this, a run in which neither hook saw f03.bmp would say nothing about changed
    // sources.
    ASSERT_TRUE(calls.changed);
    EXPECT_EQ(utf8(f.modal().texts()), utf8({QStringLiteral("Error copying file f03.bmp")}));
    EXPECT_EQ(readFile(f.file(QStringLiteral("f03.bmp"))), FileOpsFixture::picture("changed meanwhile"));
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        // Holds for f03.bmp too: its copy has the content from before the change, while the source
        // keeps the new one, so both versions survive.
        EXPECT_EQ(readFile(target + u'/' + name), FileOpsFixture::picture(name.toUtf8()));
        if (name != QStringLiteral("f03.bmp")) {
            EXPECT_FALSE(FileExists(f.file(name)));
        }
    }
}

// A low open-file limit: every pending copy must not hold a descriptor of its own for long.
TEST(CopyMove, ALowOpenFileLimitStillCopiesEveryFile)
{
    FileOpsFixture f;
    const QString target = f.makeDir(QStringLiteral("out"));
    for (int i = 0; i < 300; ++i)
        writeFile(f.file(QStringLiteral("f%1.bmp").arg(i)), QByteArray::number(i));
    f.modal().tolerateBoxes();  // the catalogue's boxes for these files that are no bitmaps
    f.form().UpdateListbox();
    f.form().SelectAll1Click();
    for (rlim_t limit : {rlim_t(256), rlim_t(64)}) {
        SCOPED_TRACE(limit);
        // With the target gone, each round starts by asking to create it, and the second finds no
        // copies from the first that would raise overwrite questions.
        QDir(target).removeRecursively();
        f.modal().clearRecord();
        answerDialog(f, target);
        f.modal().answer(mrOk);
        rlimit old {};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
        // Only the soft limit is lowered; the hard one stays, so the old value can be restored
        // without privileges. It is restored before the checks, which need descriptors themselves.
        // Taking the minimum avoids raising a limit that is already lower.
        rlimit low = old;
        low.rlim_cur = std::min(old.rlim_cur, limit);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
        f.form().Copy1Click(f.form().Copy1);
        ::setrlimit(RLIMIT_NOFILE, &old);

        // The question about the folder is the only box, so none of the 300 files was reported for
        // want of a descriptor, even at a limit of 64.
        EXPECT_EQ(utf8(f.modal().texts()), utf8({QStringLiteral("Path does not exist ") + target +
                                                 QStringLiteral(" Create ?")}));
        const QStringList copied = QDir(target).entryList(QDir::Files | QDir::Hidden);
        EXPECT_EQ(copied.size(), 300);
        EXPECT_EQ(readFile(target + QStringLiteral("/f299.bmp")), QByteArray("299"));
    }
}

// A run of files that give no copy to settle (each refused), longer than the copies the open
// files allow ahead of the walk: the walk must go on past them.
TEST(CopyMove, ARunOfRefusedFilesLongerThanTheWindowAheadGoesOn)
{
    FileOpsFixture f;
    const QString target = f.makeDir(QStringLiteral("out"));
    FaultyFileCalls calls;
    for (int i = 0; i < 50; ++i) {
        const QString name = QStringLiteral("f%1.bmp").arg(i, 2, 10, QLatin1Char('0'));
        writeFile(f.file(name), FileOpsFixture::picture(name.toUtf8()));
        // Refused at opening, so these fifty files produce no copy at all; a walk that moved on
        // only when a copy was settled would stop here.
        calls.failOn(Call::Open, name.toUtf8(), EACCES);
    }
    writeFile(f.file("g.bmp"), FileOpsFixture::picture("g.bmp"));  // one copy after the run
    f.form().UpdateListbox();
    f.form().SelectAll1Click();
    const QStringList order = f.captions();
    std::vector<QString> expected;
    for (const QString& name : order)
        if (name != QStringLiteral("g.bmp"))
            expected.push_back(QStringLiteral("Error copying file ") + name);
    // Descriptors for no worker (a window of one copy), or for a few workers and a window
    // shorter than the run.
    for (rlim_t spare : {rlim_t(0), rlim_t(40)}) {
        SCOPED_TRACE(spare);
        QDir(target).removeRecursively();
        // The target is made again at once, so neither a question about a missing path nor one
        // about an old g.bmp takes an answer meant for an error box.
        QDir().mkdir(target);
        f.modal().clearRecord();
        answerDialog(f, target);
        for (std::size_t i = 0; i < expected.size(); ++i)
            f.modal().answer(mrOk);
        rlimit old {};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
        rlimit low = old;
        // The limit is set relative to what the process already has open, as listed in
        // /proc/self/fd, because a fixed number would leave a different margin on each system.
        // With 20 entries there, the two rounds would run at 68 and 108.
        low.rlim_cur = std::min(old.rlim_cur, rlim_t(QDir(QStringLiteral("/proc/self/fd")).count()) + 48 + spare);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
        {
            FileCallsOverride installed(calls);
            f.form().Copy1Click(f.form().Copy1);
        }
        ::setrlimit(RLIMIT_NOFILE, &old);

        EXPECT_EQ(utf8(f.modal().texts()), utf8(expected));
        // g.bmp can arrive only if the walk got past all fifty refusals, and nothing else may be
        // in the target.
        EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("g.bmp")});
    }
}
