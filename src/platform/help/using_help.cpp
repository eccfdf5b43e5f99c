/*
 * Holds the built-in pages on using help and hands them out as a parsed document. They are written
 * in the format of a help file and go through the same reader, so the window treats them like any
 * other document.
 */
#include "platform/help/using_help.h"

namespace platform {

namespace {

// The text starts right after the opening parenthesis so that the format line comes first, and a
// closing parenthesis directly before a quote would end the literal. Lines of a paragraph may be
// wrapped freely, but the continuation of a list item must stay indented. Each id in double
// brackets has to match an @topic line. The pages name the window's tabs, buttons and shortcuts,
// so a change to those needs a change here.
const char kUsingHelp[] = R"(@pictavo-help 1
@title Using Help
@contents using

@topic using Using Help
@keywords help window; using help; print topic
The help window shows one topic at a time on the right. On the left, the *finder* lists the
topics of the help file in three ways: its contents, an index of words, and a search through the
whole text. The program stays usable while the help window is open: keep it beside your work.

- [[finding|Finding a topic]]: the Contents, Index and Search tabs.
- [[moving|Moving between topics]]: links, Back and Forward.
- [[problems|When help cannot be shown]].

= The buttons
- *Contents* shows the first topic of the help file, from which every other topic can be reached.
- *Topics* shows or hides the finder (Ctrl+F).
- *Back* and *Forward* step through the topics you have seen (Alt+Left and Alt+Right).
- *Print* prints the topic shown (Ctrl+P), after the print dialog, on the printer the program
  prints to.
- *Using Help* shows these pages.

@topic finding Finding a topic
@parent using
@keywords contents; index; search; finding a topic
= Contents
The Contents tab lists every topic, grouped by subject. Click a topic to show it.

= Index
The Index tab lists the words of the help file in alphabetical order. Type the first letters
of a word and the list jumps to the first entry that begins with them. Press Enter, double-click
the entry or click *Display* to show its topic. A word that belongs to several topics lists them
under it: pick one and press Enter.

= Search
The Search tab finds every topic that holds all the words you type; the last word may be
unfinished, so "conv" finds "convert" and "conversion". The list is updated as you type. The
topics that use your words most, above all in their titles, come first. Show a topic with
Enter, a double-click or *Display*: the words you searched for are highlighted in it. Up and
Down move through the list while you type.

@topic moving Moving between topics
@parent using
@keywords links; back; forward; history
Underlined words are links: click one to go to the topic it names. *Back* returns to the topic
shown before and *Forward* goes on again, as in a web browser (Alt+Left, Alt+Right). Closing the
help window and opening it again keeps the topics you have seen.

@topic problems When help cannot be shown
@parent using
@keywords missing help file; damaged help file; problems
When the help file cannot be found, the help window says so and lists every place it was
looked for. When the file is there but cannot be read, the window shows the file's full path
and the reason. Installing the program again puts a good copy of the help file in place.

When only part of a help file can be read (it was cut short or damaged), the topics that could
be read are shown. The first of them comes under a yellow bar that names the first problem;
rest the mouse on the bar to see them all. A link to a topic that is not in the file shows a
note in the same bar.

@end
)";

} // namespace

std::shared_ptr<const HelpDocument> helpOnHelp()
{
    // Parsed at the first call and kept, so each call returns the same pointer and the window can
    // tell that the document has not changed. The reader's error is not looked at: an edit that
    // spoils the format line would leave a null document, which showContents would then
    // dereference.
    static const std::shared_ptr<const HelpDocument> doc = readHelpText(QByteArrayView(kUsingHelp)).document;
    return doc;
}

} // namespace platform
