// Commands whose windows are not built yet. Each is bound in the command table so that the
// menus and buttons are complete; until its window lands it does nothing.
#include "app/main_window.h"

void TForm1::Convert1Click() {}
void TForm1::ViewButtonClick() {}
