// The help engine: the program's help commands, carried out in the help window.
#pragma once

#include "platform/help_file.h"

#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

namespace platform {

class HelpWindow;

// The help commands the program sends.
enum HelpCommandCode : unsigned {
    HELP_CONTENTS = 0x0003,    // the contents topic of the help file
    HELP_HELPONHELP = 0x0004,  // the built-in page on using the help window; needs no help file
    HELP_FINDER = 0x000B,      // the finder: contents, index and search of the help file
};

// Carries out a help command for helpFile in the help window and returns at once; the window
// is modeless. It is made by the first command and lives until owner is destroyed (until the
// application quits when there is no owner). A help file that cannot be found or read is
// reported in the window itself, with where it was looked for and why it could not be read.
// data is not used by these commands. Returns false for a command it does not know.
bool WinHelp(QWidget* owner, const QString& helpFile, unsigned command, quintptr data);

// Where a help file is looked for, in order: the name as it stands (a bare name in the
// current directory), then in the data folder of an installed Pictavo (share/pictavo beside
// the program's bin folder), beside the program itself (its build folder), and in the data
// folder it was built to be installed into. A name with a directory part is only taken as it
// stands.
QStringList helpFileCandidates(const QString& helpFile, const QString& programFolder);

// The built-in pages on using the help window.
std::shared_ptr<const HelpDocument> helpOnHelp();

// The help window, once a command has made it; null before and after its owner has gone.
HelpWindow* helpWindow();

} // namespace platform
