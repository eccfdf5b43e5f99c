// The main of every test program: the tests run with a home, configuration, cache, data and
// runtime folder of their own under the build folder, however the program is started, so
// that nothing of the user's is read (default printers, dialog history) or written.
#include <QByteArray>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

void useFoldersOfOurOwn()
{
    const QString home = QStringLiteral(PICTAVO_TEST_HOME);
    const struct {
        const char* variable;
        const char* folder;
    } folders[] = {
        {"HOME", ""},
        {"XDG_CONFIG_HOME", "/.config"},
        {"XDG_CACHE_HOME", "/.cache"},
        {"XDG_DATA_HOME", "/.local/share"},
        {"XDG_RUNTIME_DIR", "/runtime"},
    };
    for (const auto& f : folders) {
        const QString path = home + QLatin1String(f.folder);
        QDir().mkpath(path);
        qputenv(f.variable, QFile::encodeName(path));
    }
    // Qt refuses a runtime folder that others may enter.
    QFile::setPermissions(home + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

int main(int argc, char** argv)
{
    useFoldersOfOurOwn();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
