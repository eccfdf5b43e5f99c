// Print (one image) and Print Set Up.
#include "app/main_window.h"

#include "imaging/multiimage.h"
#include "platform/application.h"
#include "platform/busy.h"
#include "platform/listview.h"
#include "platform/printer.h"
#include "platform/statusbar.h"
#include "view_print/viewer_window.h"

void TForm1::Print2Click()
{
    const int first = ListView1->firstSelected();
    if (first < 0)
        return;
    if (!platform::printer().executePrintDialog())
        return;
    platform::app().ProcessMessages();
    platform::BusyScope busy(*this, *StatusBar1, QStringLiteral("Finished Printing"));
    StatusBar1->setPanelText(0, QStringLiteral("printing Image"));
    StatusBar1->repaintNow();

    // The viewer's component sizes itself to the picture; three device pixels for each of its
    // pixels, whatever the printer's resolution.
    imaging::TPMultiImage* component = OKBottomDlg->PMultiImage1;
    component->setImageName(ListView1->caption(first));
    component->Print(0, 0, 3 * component->width(), 3 * component->height());
}

void TForm1::PrintsetUp1Click()
{
    // A confirmed choice is in the printer already; a cancelled one changed nothing.
    platform::printer().executeSetupDialog();
}
