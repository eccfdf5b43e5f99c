#include "view_print/image_printing.h"

#include "catalogue/catalogue.h"
#include "imaging/multi_image.h"
#include "platform/application.h"
#include "platform/busy.h"
#include "platform/printer.h"
#include "view_print/viewer_window.h"

namespace view_print {

void printImage(Catalogue& catalogue, TOKBottomDlg& viewer)
{
    const int first = catalogue.firstSelected();
    if (first < 0)
        return;
    if (!platform::printer().executePrintDialog())
        return;
    platform::app().ProcessMessages();
    platform::BusyScope busy = catalogue.busy(QStringLiteral("Finished Printing"));
    catalogue.showStatusNow(QStringLiteral("printing Image"));

    // The viewer's component sizes itself to the picture; three device pixels for each of its
    // pixels, whatever the printer's resolution.
    imaging::TPMultiImage* component = viewer.PMultiImage1;
    component->setImageName(catalogue.caption(first));
    component->Print(0, 0, 3 * component->width(), 3 * component->height());
}

void setUpPrinter()
{
    // A cancelled choice changed nothing.
    platform::printer().executeSetupDialog();
}

} // namespace view_print
