// The Convert command: the selected images re-encoded into one of six formats, written under
// their own names with the new extension into a chosen directory.
#pragma once

class Catalogue;
class TForm6;
class TOKBottomDlg;

namespace convert {

// Asks for the target format and directory, then converts the selected files, each loaded into
// the viewer's component and saved with its settings. The kind browsed is not offered. Nothing
// happens without a selection; the browsing directory is current again however it ends.
void convertSelected(Catalogue& catalogue, TForm6& dialog, TOKBottomDlg& viewer);

} // namespace convert
