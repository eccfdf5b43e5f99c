// The help engine: the program's help commands, carried out in the help window. The program
// installs WinHelp as the application object's help handler; nothing below it calls in here.
#pragma once

#include "platform/application.h"

#include <QString>
#include <QStringList>

class QWidget;

namespace platform {

class HelpWindow;

// Carries out a help command (HELP_CONTENTS, HELP_FINDER, HELP_HELPONHELP) for helpFile in the
// help window and returns at once; the window is modeless. It is made by the first command and
// lives until owner is destroyed (until the application quits when there is no owner). A help
// file that cannot be found or read is reported in the window itself, with where it was looked
// for and why it could not be read. data is not used by these commands. Returns false for a
// command it does not know.
bool WinHelp(QWidget* owner, const QString& helpFile, unsigned command, quintptr data);

// Where a help file is looked for, in order: the name as it stands (a bare name in the
// current directory), then in the data folder of an installed Pictavo (share/pictavo beside
// the program's bin folder), beside the program itself (its build folder), and in the data
// folder it was built to be installed into. A name with a directory part is only taken as it
// stands.
QStringList helpFileCandidates(const QString& helpFile, const QString& programFolder);

// The help window, once a command has made it; null before and after its owner has gone.
HelpWindow* helpWindow();

} // namespace platform
