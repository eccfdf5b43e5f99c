// The directory scan of the catalogue build.
#pragma once

#include "platform/folder_listing.h"

#include <QString>
#include <QStringList>

// Appends to found the names (without directory) of the entries of dir whose extension is ext
// (or alsoExt, when given), letters compared without regard to case, in the order the
// directory lists them. Hidden files
// count; directories (and links to directories) do not. A directory that cannot be listed adds
// nothing and reports nothing. Names that are not UTF-8 come as platform::decodeFileName makes
// them, so that each still names its own file. Where the listing does not say which entries
// are directories, the names of the extension are stat'ed many at once (platform::listFolder).
void ListFiles(const QString& dir, const QString& ext, QStringList& found, const QString& alsoExt = {},
               platform::ListingCalls& calls = platform::systemListingCalls());

// The progress bar's position after the file at index i of count: i / count * 100 in floating
// point, rounded to the nearest whole number, a half going to the even neighbour.
int ProgressPosition(int i, int count);
