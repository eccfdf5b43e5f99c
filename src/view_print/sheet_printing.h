// Print Thumb: every catalogue item in list order, as a grid of cells of three times the
// thumbnail size, each picture with its file name under it.
#pragma once

class Catalogue;
class TForm3;

namespace view_print {

// After the print dialog, prints the sheets, the pictures made with the thumbnail form's
// component and picture holder. A failure discards the whole job.
void printSheets(Catalogue& catalogue, TForm3& thumbnails);

} // namespace view_print
