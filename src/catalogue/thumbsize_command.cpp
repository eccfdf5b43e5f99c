#include "app/main_window.h"

#include "catalogue/thumbsize_dialog.h"
#include "imaging/multi_image.h"
#include "platform/image_list.h"
#include "platform/modal.h"
#include "view_print/thumbnail_form.h"

void TForm1::ThumbSize1Click()
{
    // However the dialog was closed, the size in force is applied and the catalogue rebuilt.
    platform::modal().showModal(*Form2);
    ImageList1->setWidth(ThumbWidth);
    ImageList1->setHeight(ThumbHeight);
    Form3->FormCreate();  // sizes the thumbnail component to the size in force
    UpdateListbox();
}
