/*
 * Checks ListFiles on folders built afresh in a ScratchDir, and ProgressPosition on fixed tables.
 * ListFiles gets a folder, an extension without its dot and a list to append to; a second
 * extension and another way of reading the folder can follow. The listing tests compare whole
 * lists, so an extra name fails as surely as a missing one.
 */
#include "catalogue/listfiles.h"
#include "support/fixtures.h"
#include "support/untyped_listing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <vector>
#include <gtest/gtest.h>
#include <sys/stat.h>

using testing_support::ScratchDir;
using testing_support::writeFile;

TEST(ListFiles, MatchesTheExtensionOnlyAndSkipsDirectories)
{
    ScratchDir dir;
    for (const char* name : {"a.bmp", "B.BMP", "c.Bmp", ".hidden.bmp", "d.bmp.txt", "e.bmpx",
                             "f.jpg", "g.jpeg", "two.dots.bmp", "nodot"})
        writeFile(dir.file(QString::fromUtf8(name)), "x");
    QDir(dir.path()).mkdir(QStringLiteral("album.bmp"));
    QDir(dir.path()).mkdir(QStringLiteral("target"));
    // A link is judged by what it leads to: linked.bmp leads to a folder and is left out, while
    // dangling.bmp leads nowhere and is expected in the list.
    QFile::link(dir.file(QStringLiteral("target")), dir.file(QStringLiteral("linked.bmp")));
    QFile::link(dir.file(QStringLiteral("missing")), dir.file(QStringLiteral("dangling.bmp")));

    QStringList bmp;
    ListFiles(dir.path(), QStringLiteral("bmp"), bmp);
    // Sorting goes by character code, which puts the dot before capitals and capitals before small
    // letters, and makes the comparison independent of directory order.
    bmp.sort();
    EXPECT_EQ(bmp, (QStringList{QStringLiteral(".hidden.bmp"), QStringLiteral("B.BMP"), QStringLiteral("a.bmp"),
                                QStringLiteral("c.Bmp"), QStringLiteral("dangling.bmp"), QStringLiteral("two.dots.bmp")}));

    QStringList jpg;
    ListFiles(dir.path(), QStringLiteral("jpg"), jpg);
    EXPECT_EQ(jpg, QStringList{QStringLiteral("f.jpg")});

    // A second extension is listed beside the first, in the same pass and with the same rule.
    for (const char* name : {"h.tif", "i.TIFF", "j.tiffx", "k.tiff.txt"})
        writeFile(dir.file(QString::fromUtf8(name)), "x");
    QStringList tif;
    ListFiles(dir.path(), QStringLiteral("tif"), tif, QStringLiteral("tiff"));
    tif.sort();
    EXPECT_EQ(tif, (QStringList{QStringLiteral("h.tif"), QStringLiteral("i.TIFF")}));
}

// A share that gives no entry types: the same names in the same order, folders and links to
// folders still left out, a FIFO still listed (it is never opened here).
TEST(ListFiles, WithoutEntryTypesListsWhatTheTypesTell)
{
    ScratchDir dir;
    // As 5 and 12 share no factor, i * 5 % 12 gives each number from 0 to 11 once but out of
    // order: p0.BMP, p5.bmp, p10.BMP, p3.bmp and so on.
    for (int i = 0; i < 12; ++i)
        writeFile(dir.file(QStringLiteral("p%1.%2").arg(i * 5 % 12).arg(i % 2 ? "bmp" : "BMP")), "x");
    writeFile(dir.file(QStringLiteral("other.jpg")), "x");
    QDir(dir.path()).mkdir(QStringLiteral("album.bmp"));
    QDir(dir.path()).mkdir(QStringLiteral("target"));
    QFile::link(dir.file(QStringLiteral("target")), dir.file(QStringLiteral("linked.bmp")));
    QFile::link(dir.file(QStringLiteral("missing")), dir.file(QStringLiteral("dangling.bmp")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.file(QStringLiteral("pipe.bmp"))).constData(), 0600), 0);

    QStringList typed;
    ListFiles(dir.path(), QStringLiteral("bmp"), typed);
    // Twelve p files, dangling.bmp and pipe.bmp make 14.
    ASSERT_EQ(typed.size(), 14);
    ASSERT_FALSE(typed.contains(QStringLiteral("album.bmp")) || typed.contains(QStringLiteral("linked.bmp")));
    testing_support::UntypedListing untyped;
    QStringList found;
    ListFiles(dir.path(), QStringLiteral("bmp"), found, {}, untyped);
    EXPECT_EQ(found, typed);
}

TEST(ListFiles, AppendsToWhatIsThereAndIgnoresAnUnreadableDirectory)
{
    ScratchDir dir;
    writeFile(dir.file(QStringLiteral("one.png")), "x");
    QStringList found{QStringLiteral("earlier")};
    ListFiles(dir.path() + QStringLiteral("/does-not-exist"), QStringLiteral("png"), found);
    EXPECT_EQ(found, QStringList{QStringLiteral("earlier")});
    ListFiles(dir.path(), QStringLiteral("png"), found);
    EXPECT_EQ(found, (QStringList{QStringLiteral("earlier"), QStringLiteral("one.png")}));
}

TEST(ProgressPosition, IsTheShareOfFilesBeforeRoundedHalfToEven)
{
    // For 8 files the exact shares are 12.5, 25, 37.5, 50, 62.5, 75 and 87.5; halves go to the
    // even neighbour, hence 12, 38, 62 and 88.
    const struct {
        int count;
        std::vector<int> positions;  // after the second, third ... file
    } cases[] = {
        {1, {}},
        {3, {33, 67}},
        {8, {12, 25, 38, 50, 62, 75, 88}},
    };
    for (const auto& c : cases) {
        std::vector<int> got;
        for (int i = 1; i < c.count; ++i)
            got.push_back(ProgressPosition(i, c.count));
        EXPECT_EQ(got, c.positions) << c.count << " files";
    }
}
