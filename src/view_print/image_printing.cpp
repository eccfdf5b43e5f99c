// Print (one image) and Print Set Up.
#include "app/main_window.h"

#include "imaging/multi_image.h"
#include "platform/application.h"
#include "platform/list_view.h"
#include "platform/printer.h"
#include "platform/status_bar.h"
#include "view_print/print_ending.h"
#include "view_print/viewer_window.h"

void TForm1::Print2Click()
{
    const int first = ListView1->firstSelected();
    if (first < 0)
        return;
    if (!platform::printer().executePrintDialog())
        return;
    PrintEnding ending(*this, QStringLiteral("Finished Printing"));
    platform::app().ProcessMessages();
    disablewindow();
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
