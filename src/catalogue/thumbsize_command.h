// The thumb size command.
#pragma once

class Catalogue;
class TForm2;

namespace catalogue {

// Shows the thumb size dialog; however it was closed, the size in force is applied and the
// catalogue rebuilt.
void chooseThumbSize(Catalogue& catalogue, TForm2& dialog);

} // namespace catalogue
