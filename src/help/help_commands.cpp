// The Help menu: the help file at its contents or its finder, help on using help, and the
// About box.
#include "app/main_window.h"

#include "help/about_box.h"
#include "platform/application.h"
#include "platform/dirs.h"
#include "platform/help_engine.h"
#include "platform/modal.h"

namespace {

// The help file is looked for in the start directory, so that directory is current for the
// moment of the call; the browsing directory is current again afterwards. A directory that
// cannot be entered ends the command with the general error report.
void helpFromStartDirectory(const QString& startDirectory, unsigned command)
{
    platform::returningTo(platform::GetCurrentDir(), [&] {
        platform::ChDir(startDirectory);
        platform::app().HelpCommand(command, 0);
    });
}

} // namespace

void TForm1::Help2Click()
{
    helpFromStartDirectory(StartDirectory, platform::HELP_CONTENTS);
}

void TForm1::Search1Click()
{
    helpFromStartDirectory(StartDirectory, platform::HELP_FINDER);
}

void TForm1::UsingHelp1Click()
{
    // The help engine's own pages: no help file, so no directory is touched.
    platform::app().HelpCommand(platform::HELP_HELPONHELP, 0);
}

void TForm1::About1Click()
{
    platform::modal().showModal(*AboutBox);
}
