// Commands whose windows are not built yet. Each is bound in the command table so that the
// menus and buttons are complete; until its window lands it does nothing.
#include "app/main_window.h"

void TForm1::About1Click() {}
void TForm1::Help2Click() {}
void TForm1::Search1Click() {}
void TForm1::UsingHelp1Click() {}
