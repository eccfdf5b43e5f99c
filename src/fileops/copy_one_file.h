// The copy of one file into another directory, for Copy and Move.
#pragma once

#include <QString>

// Copies FileName (a bare name) from SourceDir into TargetDir, asking before it replaces a
// file of that name there, and for a move removes the source once the copy is complete and
// on disk. Reports its own failures ("Error copying file " + name) and raises nothing. It
// moves the current directory between the two; the caller makes its own current again.
//
// The copy is written beside its name and renamed into place: a failure leaves no partial
// file and keeps a file it was to replace as it was. It gets the source's permission bits.
void CopyOneFile(const QString& FileName, const QString& SourceDir, const QString& TargetDir, bool MoveFile);
