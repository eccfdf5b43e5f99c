// Starts the real program on the offscreen platform, closes it and reads the settings it wrote.
#include "app/main_window.h"
#include "app/program.h"
#include "platform/screen.h"
#include "support/fixtures.h"
#include "support/scripted_modal.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

TEST(Program, StartsShowsTheMainWindowAndSavesTheSettingsWhenClosed)
{
    testing_support::CacheHomeScope cache;
    testing_support::ScratchDir start;
    testing_support::ScriptedModalScope modal;  // any box would be a failure
    QTemporaryDir config;
    platform::setSettingsFolder(config.path());
    testing_support::writeFile(start.file(QStringLiteral("one.bmp")),
                               testing_support::bmp24(testing_support::solid(4, 4, Qt::red)));

    bool shown = false;
    QString count;
    char arg0[] = "pictavo";
    char* argv[] = {arg0, nullptr};
    // The first showing builds the catalogue; until it has, the check is put off. (The build
    // processes pending events first, so the check may run before it.)
    int tries = 0;
    std::function<void()> check = [&] {
        if (Form1->Label1->text() == QStringLiteral("Label1") && ++tries < 500) {
            QTimer::singleShot(10, Form1, check);
            return;
        }
        shown = Form1->isVisible();
        count = Form1->Label1->text();
        Form1->close();
    };
    const int rc = RunProgram(1, argv, check);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(shown);
    EXPECT_EQ(count, QStringLiteral("1 File"));

    const QByteArray ini = testing_support::readFile(QDir(config.path()).filePath(QStringLiteral("Pictavo.Ini")));
    for (const char* key : {"ThumbSizew=40\n", "ThumbSizeh=40\n", "ImageType=Bmp\n"})
        EXPECT_TRUE(ini.contains(key)) << key;
    EXPECT_TRUE(ini.contains("Directory=" + start.path().toUtf8() + "\n")) << ini.constData();
}
