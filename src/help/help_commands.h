// The Help menu: the help file at its contents or its finder, help on using help, and the
// About box.
#pragma once

class QString;
class TAboutBox;

namespace help {

// The help file of the start directory at its contents, or with its finder open. The start
// directory is current for the moment of the call, the browsing directory again afterwards.
void showContents(const QString& startDirectory);
void showFinder(const QString& startDirectory);
// The help engine's own page on using help; no help file, so no directory is touched.
void showHelpOnHelp();
void showAbout(TAboutBox& about);

} // namespace help
