// The view command: the first selected catalogue item at its own size in a viewer window.
#pragma once

class Catalogue;
class TForm7;
class TOKBottomDlg;

namespace view_print {

// Shows the first selected item in the metafile viewer while metafiles are browsed, in the
// image viewer otherwise; "Error Loading Image" when it cannot be loaded. Nothing happens
// without a selection.
void viewFirstSelected(const Catalogue& catalogue, TOKBottomDlg& viewer, TForm7& metafileViewer);

} // namespace view_print
