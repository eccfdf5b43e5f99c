/*
 * Sets up the program's windows over scratch folders and takes them down again. The constructor
 * readies the application and the settings file; create() must follow before form() or
 * thumbnailOf() is used, which leaves a test time to put its files in place first.
 */
#include "support/mainwindow_fixture.h"

#include "platform/application.h"
#include "platform/help/engine.h"
#include "platform/screen.h"
#include "app/windows.h"
#include "catalogue/thumbsize_dialog.h"
#include "platform/image_list.h"
#include "platform/list_view.h"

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
    // Goes before form1_, whose catalogue it was built on.
    windows_.reset();
    form1_.reset();
    platform::app().setScreenCursor(platform::crDefault);
    platform::setSettingsFolder(QString());
}

void MainWindowFixture::create()
{
    platform::app().setHelpHandler(platform::WinHelp);
    form1_ = std::make_unique<TForm1>();
    windows_ = std::make_unique<ProgramWindows>(form1_->catalogue());
}

TForm2& MainWindowFixture::form2()
{
    return *Form2;
}

QString MainWindowFixture::settingsPath() const
{
    return QDir(settings_.path()).filePath(QStringLiteral("Pictavo.Ini"));
}

QImage MainWindowFixture::thumbnailOf(const QString& caption)
{
    // The first item with the caption wins. The picture is found through the item's image index,
    // which need not equal its row.
    for (int i = 0; i < form1_->ListView1->itemCount(); ++i)
        if (form1_->ListView1->caption(i) == caption)
            return form1_->ImageList1->image(form1_->ListView1->imageIndex(i));
    return {};
}

QByteArray MainWindowFixture::settingsText() const
{
    return readFile(settingsPath());
}

} // namespace testing_support
