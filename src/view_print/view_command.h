// The view command: a catalogue item at its own size in a viewer window.
#pragma once

class Catalogue;

namespace view_print {

class Browser;

// Shows the first selected item in the metafile viewer while metafiles are browsed, in the
// image viewer otherwise; "Error Loading Image" when it cannot be loaded. Nothing happens
// without a selection. The viewer's keys browse on from it.
void viewFirstSelected(const Catalogue& catalogue, Browser& browser);

// The same for the item at index (the one Enter is pressed on); nothing for -1.
void viewItem(const Catalogue& catalogue, int index, Browser& browser);

} // namespace view_print
