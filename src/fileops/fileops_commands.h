// Copy and Move, Delete and Rename: the commands on the files of the selected catalogue items.
// Each is handed the catalogue and the dialog it shows.
#pragma once

class Catalogue;
class TForm4;
class TForm5;

namespace fileops {

enum class Mode { Copy, Move };

// Asks for the target directory (creating it on request) and copies or moves the selected
// files there, asking before it replaces one; a move rebuilds the catalogue afterwards. Nothing
// happens without a selection; the browsing directory is current again however it ends.
void copyOrMove(Catalogue& catalogue, TForm5& dialog, Mode mode);
// Deletes the selected files after the confirmation and rebuilds the catalogue.
void deleteSelected(Catalogue& catalogue);
// Asks for a new name of the first selected file and gives its item that caption.
void renameFirstSelected(Catalogue& catalogue, TForm4& dialog);

} // namespace fileops
