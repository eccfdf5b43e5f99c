#include "app/program.h"

#include "app/main_window.h"
#include "platform/application.h"
#include "platform/modal.h"
#include "catalogue/thumbsize_dialog.h"
#include "view_print/thumbnail_form.h"

#include <QApplication>
#include <QTimer>
#include <memory>

int RunProgram(int argc, char** argv, std::function<void()> afterShow)
{
    std::unique_ptr<QApplication> own;
    if (!qApp)
        own = std::make_unique<QApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    platform::Application& app = platform::app();
    app.Initialize();
    app.setTitle(QStringLiteral("Pictavo"));
    app.setHelpFile(QStringLiteral("pictavo.hlp"));

    // Windows in their creation order; the main window loads the settings first, since the
    // hidden thumbnail form sizes its component from them.
    auto form1 = std::make_unique<TForm1>();
    std::unique_ptr<TForm2> form2;
    std::unique_ptr<TForm3> form3;
    platform::guarded([&] {
        form2 = std::make_unique<TForm2>();
        Form2 = form2.get();
        form3 = std::make_unique<TForm3>();
        Form3 = form3.get();
    });

    form1->show();
    if (afterShow)
        QTimer::singleShot(0, form1.get(), [afterShow] { afterShow(); });
    const int result = QApplication::exec();

    Form3 = nullptr;
    Form2 = nullptr;
    form3.reset();
    form2.reset();
    form1.reset();
    return result;
}
