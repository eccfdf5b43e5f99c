// Facts about the screen and the machine that tests can set.
#pragma once

#include <QString>
#include <vector>

namespace platform {

// Bits per pixel of the primary screen (24 or more on today's screens). A value set by
// setScreenColorDepth wins; 0 goes back to asking the screen.
int screenColorDepth();
void setScreenColorDepth(int bits);

// The folder that holds the settings file: Qt's generic configuration folder unless set.
QString settingsFolder();
void setSettingsFolder(const QString& folder);

// The "drives": mount points of the machine's real file systems, "/" first. Tests may set
// their own list; an empty list goes back to reading the mount table.
std::vector<QString> driveList();
void setDriveList(std::vector<QString> drives);

} // namespace platform
