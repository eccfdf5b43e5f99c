#include "app/main_window.h"

#include "catalogue/catalogue.h"
#include "catalogue/thumbsize_dialog.h"
#include "platform/modal.h"

void TForm1::ThumbSize1Click()
{
    // However the dialog was closed, the size in force is applied and the catalogue rebuilt.
    platform::modal().showModal(*Form2);
    catalogue_->applyThumbSize();
    UpdateListbox();
}
