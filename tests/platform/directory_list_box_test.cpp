/*
 * Tests the directory list and the drive picker on a real temporary tree. The list and the process
 * share one current directory: moving the list changes it, and a failed move must leave both as
 * they were. The picker is tied to the list, follows its moves and sends it back to the last
 * directory used on a drive. The fixture therefore enters the tree before each test and leaves it
 * afterwards, and message boxes are answered by a script.
 */
#include "platform/directory_list_box.h"
#include "platform/dirs.h"
#include "platform/drive_combo_box.h"
#include "platform/errors.h"
#include "platform/screen.h"
#include "support/scripted_modal.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform;
using testing_support::ScriptedModalScope;

namespace {

// A small tree, entered for the test and left afterwards.
class DirList : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        // The system reports the current directory with links resolved, so the root has to be
        // canonical too, or the comparisons would fail where the temporary folder is reached
        // through a link.
        root_ = QDir(tmp_.path()).canonicalPath();
        // Mixed case tests the sorting, the dotted name must stay hidden, and the nested ones give
        // a second level to move into.
        for (const char* d : {"b", "A", "c/inner", ".hidden", "Drive/deep"})
            ASSERT_TRUE(QDir(root_).mkpath(d));
        before_ = GetCurrentDir();
        ChDir(root_);
    }
    void TearDown() override
    {
        // The process leaves the tree here, before tmp_ is destroyed and removes it.
        ChDir(before_);
        setDriveList({});
    }

    // Joins each row's text and its path, as in "A -> /tmp/x/A", so one comparison covers order,
    // labels and targets.
    QStringList rows(const DirectoryListBox& list) const
    {
        QStringList out;
        for (int i = 0; i < list.count(); ++i)
            out << list.item(i)->text() + " -> " + list.pathOfRow(i);
        return out;
    }

    QTemporaryDir tmp_;
    QString root_;
    QString before_;
};

} // namespace

TEST_F(DirList, ShowsThePathThenTheVisibleSubdirectories)
{
    DirectoryListBox list;
    EXPECT_EQ(list.Directory(), root_);

    // For a root of /tmp/x the rows are "/", "tmp" and "x", each with its full path, and then the
    // children. These are sorted without regard to case: by character code "Drive" would come
    // before "b".
    QStringList expected{"/ -> /"};
    QString path;
    for (const QString& part : root_.split('/', Qt::SkipEmptyParts)) {
        path += '/' + part;
        expected << part + " -> " + path;
    }
    for (const char* child : {"A", "b", "c", "Drive"})
        expected << QString(child) + " -> " + root_ + '/' + child;
    EXPECT_EQ(rows(list), expected);
}

TEST_F(DirList, MovesOnlyToAnotherDirectory)
{
    DirectoryListBox list;
    int changes = 0;
    QObject::connect(&list, &DirectoryListBox::changed, [&] { ++changes; });

    // A repeated path, a trailing slash and "." all name the directory already shown, so none may
    // emit changed.
    list.setDirectory(root_);
    list.setDirectory(root_ + "/");
    list.setDirectory(".");
    EXPECT_EQ(changes, 0);

    list.setDirectory(root_ + "/c/");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(list.Directory(), root_ + "/c");
    EXPECT_EQ(GetCurrentDir(), root_ + "/c");
    EXPECT_EQ(list.item(list.count() - 1)->text(), "inner");

    // Relative to the directory it shows, which is the current one.
    list.setDirectory("inner");
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(list.Directory(), root_ + "/c/inner");
}

TEST_F(DirList, FailedMoveRaisesAndChangesNothing)
{
    DirectoryListBox list;
    int changes = 0;
    QObject::connect(&list, &DirectoryListBox::changed, [&] { ++changes; });
    // The exception reaches the caller here, whereas openRow, tested next, turns it into a
    // message.
    EXPECT_THROW(list.setDirectory(root_ + "/gone"), EInOutError);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(list.Directory(), root_);
    EXPECT_EQ(GetCurrentDir(), root_);
}

TEST_F(DirList, OpeningARowMovesThereAndReportsFailures)
{
    DirectoryListBox list;
    int changes = 0;
    QObject::connect(&list, &DirectoryListBox::changed, [&] { ++changes; });

    // The row is looked up while the folder exists. Removing the folder does not refresh the list,
    // so the row stays and can still be opened.
    const int rowOfB = int(list.findItems("b", Qt::MatchExactly).first()->listWidget()->row(
        list.findItems("b", Qt::MatchExactly).first()));
    ASSERT_TRUE(QDir(root_).rmdir("b"));
    ScriptedModalScope scripted;
    scripted->answer(mrOk);
    list.openRow(rowOfB);
    EXPECT_EQ(scripted->texts(), std::vector<QString>{"File not found."});
    EXPECT_EQ(changes, 0);

    list.openRow(list.count() - 1);  // "Drive"
    EXPECT_EQ(list.Directory(), root_ + "/Drive");
    list.openRow(0);
    EXPECT_EQ(list.Directory(), "/");
    EXPECT_EQ(changes, 2);
}

TEST_F(DirList, DrivePickerFollowsAndReturnsToTheLastDirectory)
{
    const QString drive = root_ + "/Drive";
    // An ordinary folder stands in as a second drive, so no real mount is needed.
    setDriveList({"/", drive});
    DirectoryListBox list;
    DriveComboBox drives;
    drives.setDirList(&list);
    EXPECT_EQ(drives.drive(), "/");
    // Both drives contain this path and the longer one wins. "Drivex" on the next line only begins
    // with the same letters, so it belongs to "/".
    EXPECT_EQ(drives.driveOf(drive + "/deep"), drive);
    EXPECT_EQ(drives.driveOf(drive + "x"), "/");

    list.setDirectory(drive + "/deep");
    EXPECT_EQ(drives.drive(), drive);

    int changes = 0;
    QObject::connect(&list, &DirectoryListBox::changed, [&] { ++changes; });
    // The list was last at root_ on "/" and at Drive/deep on the other drive, so the two picks
    // return to those places and emit changed once each.
    drives.setDrive("/");
    EXPECT_EQ(list.Directory(), root_);
    drives.setDrive(drive);
    EXPECT_EQ(list.Directory(), drive + "/deep");
    EXPECT_EQ(changes, 2);

    // The remembered directory has gone: reported, the picker shows the list's drive again,
    // and the next pick goes to the drive's root.
    list.setDirectory(root_);
    // Moving to root_ put the picker back on "/", while Drive/deep is still the remembered place
    // for the other drive.
    ASSERT_TRUE(QDir(drive).rmdir("deep"));
    ScriptedModalScope scripted;
    scripted->answer(mrOk);
    drives.setDrive(drive);
    EXPECT_EQ(scripted->texts(), std::vector<QString>{"File not found."});
    EXPECT_EQ(drives.drive(), "/");
    EXPECT_EQ(list.Directory(), root_);
    drives.setDrive(drive);
    EXPECT_EQ(list.Directory(), drive);
}

TEST(Drives, MountTableGivesRootFirstThenSorted)
{
    const std::vector<QString> drives = driveList();
    // The list must not be empty, because begin() + 1 below needs a first element.
    ASSERT_FALSE(drives.empty());
    EXPECT_EQ(drives.front(), "/");
    EXPECT_TRUE(std::is_sorted(drives.begin() + 1, drives.end()));
    // Looking at neighbours is enough to find any duplicate: the tail is sorted, and a second "/"
    // would sort to its front, right after the first.
    EXPECT_EQ(std::adjacent_find(drives.begin(), drives.end()), drives.end());
    for (const QString& d : drives)
        EXPECT_TRUE(d.startsWith('/')) << d.toStdString();
}
