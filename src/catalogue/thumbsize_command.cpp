/*
 * Waits for the dialog, which itself stores an accepted size in the catalogue, then applies the
 * size before rebuilding.
 */
#include "catalogue/thumbsize_command.h"

#include "catalogue/catalogue.h"
#include "catalogue/thumbsize_dialog.h"
#include "platform/modal.h"

namespace catalogue {

void chooseThumbSize(Catalogue& catalogue, TForm2& dialog)
{
    platform::modal().showModal(dialog);
    catalogue.applyThumbSize();
    catalogue.rebuild();
}

} // namespace catalogue
