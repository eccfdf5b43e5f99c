// The pictures of the command buttons and the window icon, drawn in code.
#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

enum class Glyph { Move, Copy, Delete, Rename, Print, PrintSetUp, View, ThumbSize, Help, Exit };

// A 32 x 32 picture for a command button.
QIcon glyphIcon(Glyph glyph);
// The program's icon: a framed picture of hills under a sun, at 16, 32 and 48 pixels.
QIcon programIcon();
// The same picture drawn at size x size pixels, with a transparent background.
QImage programIconImage(int size);
