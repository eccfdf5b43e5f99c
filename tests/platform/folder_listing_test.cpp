#include "platform/files.h"
#include "platform/folder_listing.h"
#include "support/fixtures.h"
#include "support/untyped_listing.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

using platform::ListedEntry;
using platform::listFolder;
using testing_support::ScratchDir;
using testing_support::UntypedListing;
using testing_support::writeFile;

namespace {

// A slash after each folder's name puts name, kind and order into one list, so a single comparison
// checks all three.
QStringList described(const std::vector<ListedEntry>& entries)
{
    QStringList out;
    for (const ListedEntry& e : entries)
        out << QString::fromUtf8(e.name) + (e.directory ? QStringLiteral("/") : QString());
    return out;
}

} // namespace

// Without entry types each name must be stat'ed to tell a folder from a file; on a share each
// stat is a round trip, so they go out side by side, and the answers still come in the folder's
// own order, the same as when the types are given.
TEST(ListFolder, WithoutEntryTypesAsksSideBySideAndKeepsTheFoldersOrder)
{
    ScratchDir dir;
    QStringList expected;
    for (int i = 0; i < 40; ++i) {
        // 7919 leaves 39 when divided by 40, so the names run p0, p39, p38 and on down to p1:
        // forty different names, not created in ascending order.
        const QString name = QStringLiteral("p%1").arg(i * 7919 % 40);
        writeFile(dir.file(name), "x");
        expected << name;
    }
    for (const char* folder : {"sub", "other"})
        QDir(dir.path()).mkdir(QString::fromUtf8(folder));
    // A link counts as what it leads to, so this one is a folder, while the dangling one below is
    // listed as a plain entry.
    QFile::link(dir.file(QStringLiteral("sub")), dir.file(QStringLiteral("to-sub")));
    QFile::link(dir.file(QStringLiteral("missing")), dir.file(QStringLiteral("dangling")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.file(QStringLiteral("pipe"))).constData(), 0600), 0);
    writeFile(dir.file(QStringLiteral("left.out")), "x");
    expected << QStringLiteral("sub/") << QStringLiteral("other/") << QStringLiteral("to-sub/")
             << QStringLiteral("dangling") << QStringLiteral("pipe");
    expected.sort();

    const QByteArray folder = platform::encodeFileName(dir.path() + u'/');
    const auto wanted = [](const char* name) { return name[0] != '.' && !QByteArray(name).endsWith(".out"); };
    std::vector<ListedEntry> typed;
    ASSERT_TRUE(listFolder(folder, wanted, typed));
    // Only a copy is sorted, to check the content. The order in typed is the folder's own and
    // serves as the measure for the second listing.
    QStringList sorted = described(typed);
    sorted.sort();
    ASSERT_EQ(sorted, expected);

    UntypedListing untyped(8);
    std::vector<ListedEntry> entries;
    ASSERT_TRUE(listFolder(folder, wanted, entries, untyped));
    EXPECT_EQ(described(entries), described(typed));
    EXPECT_GE(untyped.most(), 8) << "the stats went out one after another";
    QStringList statted = untyped.statted();
    statted.sort();
    QStringList names = expected;
    names.replaceInStrings(QStringLiteral("/"), QString());
    names.sort();
    EXPECT_EQ(statted, names) << "only the names wanted are stat'ed, each once";
}

TEST(ListFolder, AFolderThatCannotBeListedGivesNothing)
{
    ScratchDir dir;
    // The entry put in beforehand shows that a failed listing leaves the caller's vector as it
    // was.
    std::vector<ListedEntry> entries{{"earlier", false}};
    EXPECT_FALSE(listFolder(platform::encodeFileName(dir.file(QStringLiteral("missing/"))),
                            [](const char*) { return true; }, entries));
    EXPECT_EQ(described(entries), QStringList{QStringLiteral("earlier")});
}
