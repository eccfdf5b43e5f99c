/*
 * Turns a selection or an index into a caption and a choice of viewer for the browser; a negative
 * index stops before the catalogue is asked.
 */
#include "view_print/view_command.h"

#include "catalogue/catalogue.h"
#include "view_print/browser.h"

namespace view_print {

void viewFirstSelected(const Catalogue& catalogue, Browser& browser)
{
    viewItem(catalogue, catalogue.firstSelected(), browser);
}

void viewItem(const Catalogue& catalogue, int index, Browser& browser)
{
    if (index < 0)
        return;
    browser.view(catalogue.caption(index), catalogue.currentKind() == ImageKind::Wmf);
}

} // namespace view_print
