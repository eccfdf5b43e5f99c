#include "help/help_commands.h"

#include "help/about_box.h"
#include "platform/application.h"
#include "platform/dirs.h"
#include "platform/modal.h"

namespace help {

namespace {

// A directory that cannot be entered ends the command with the general error report.
void helpFromStartDirectory(const QString& startDirectory, unsigned command)
{
    platform::returningTo(platform::GetCurrentDir(), [&] {
        platform::ChDir(startDirectory);
        platform::app().HelpCommand(command, 0);
    });
}

} // namespace

void showContents(const QString& startDirectory)
{
    helpFromStartDirectory(startDirectory, platform::HELP_CONTENTS);
}

void showFinder(const QString& startDirectory)
{
    helpFromStartDirectory(startDirectory, platform::HELP_FINDER);
}

void showHelpOnHelp()
{
    platform::app().HelpCommand(platform::HELP_HELPONHELP, 0);
}

void showAbout(TAboutBox& about)
{
    platform::modal().showModal(about);
}

} // namespace help
