// Print (one image) and Print Set Up.
#pragma once

class Catalogue;
class TOKBottomDlg;

namespace view_print {

// After the print dialog, prints the first selected item through the viewer's component, three
// device pixels for each of its pixels. Nothing happens without a selection.
void printImage(Catalogue& catalogue, TOKBottomDlg& viewer);
// The printer set-up dialog; a confirmed choice is in the printer from then on.
void setUpPrinter();

} // namespace view_print
