#include "support/mainwindow_fixture.h"

#include "platform/application.h"
#include "platform/screen.h"
#include "catalogue/thumbsize_dialog.h"
#include "view_print/thumbnail_form.h"

#include <QDir>

namespace testing_support {

MainWindowFixture::MainWindowFixture(const QByteArray& settings)
{
    ensureApplication();
    platform::setSettingsFolder(settings_.path());
    if (!settings.isEmpty())
        writeFile(settingsPath(), settings);
}

MainWindowFixture::~MainWindowFixture()
{
    Form3 = nullptr;
    Form2 = nullptr;
    form3_.reset();
    form2_.reset();
    form1_.reset();
    platform::app().setScreenCursor(platform::crDefault);
    platform::setSettingsFolder(QString());
}

void MainWindowFixture::create()
{
    form1_ = std::make_unique<TForm1>();
    form2_ = std::make_unique<TForm2>();
    Form2 = form2_.get();
    form3_ = std::make_unique<TForm3>();
    Form3 = form3_.get();
}

QString MainWindowFixture::settingsPath() const
{
    return QDir(settings_.path()).filePath(QStringLiteral("Pictavo.Ini"));
}

QByteArray MainWindowFixture::settingsText() const
{
    return readFile(settingsPath());
}

} // namespace testing_support
