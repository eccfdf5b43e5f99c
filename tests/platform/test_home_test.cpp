// A test run keeps to folders of its own: nothing under the user's home is read or written.
#include <QDir>
#include <QStandardPaths>
#include <gtest/gtest.h>

TEST(TestEnvironment, HomeConfigurationCacheAndDataFoldersAreTheTestsOwn)
{
    const QString home = QDir::cleanPath(QStringLiteral(PICTAVO_TEST_HOME));
    EXPECT_EQ(QDir::homePath(), home);
    for (auto location : {QStandardPaths::GenericConfigLocation, QStandardPaths::GenericCacheLocation,
                          QStandardPaths::GenericDataLocation, QStandardPaths::RuntimeLocation}) {
        const QString path = QStandardPaths::writableLocation(location);
        EXPECT_TRUE(path.startsWith(home + u'/')) << path.toStdString();
    }
}
