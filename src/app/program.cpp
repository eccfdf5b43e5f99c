#include "app/program.h"

#include "app/main_window.h"
#include "platform/application.h"
#include "platform/help/engine.h"
#include "platform/modal.h"
#include "app/windows.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

int RunProgram(int argc, char** argv, std::function<void()> afterShow, Ending ending)
{
    std::unique_ptr<QApplication> own;
    if (!qApp)
        own = std::make_unique<QApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // The desktop entry the installed program is started from, so the desktop shows its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.pictavo.Pictavo"));

    platform::Application& app = platform::app();
    app.Initialize();
    app.setTitle(QStringLiteral("Pictavo"));
    app.setHelpFile(QStringLiteral("pictavo.hlp"));
    app.setHelpHandler(platform::WinHelp);

    // Windows in their creation order; the main window loads the settings first, since the
    // hidden thumbnail form sizes its component from them.
    auto form1 = std::make_unique<TForm1>();
    std::unique_ptr<ProgramWindows> windows;
    platform::guarded([&] { windows = std::make_unique<ProgramWindows>(form1->catalogue()); });

    form1->show();
    if (afterShow)
        QTimer::singleShot(0, form1.get(), [afterShow] { afterShow(); });
    const int result = QApplication::exec();
    if (ending == Ending::AtOnce) {
        std::fflush(nullptr);
        std::_Exit(result);
    }

    windows.reset();
    form1.reset();
    return result;
}
