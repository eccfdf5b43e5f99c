// The help engine and its window: the three commands, the finder, moving between topics, and
// the reports of a help file that cannot be shown.
#include "platform/help/engine.h"
#include "platform/help/using_help.h"
#include "platform/help/window.h"
#include "platform/printer.h"
#include "support/fixtures.h"
#include "support/pdf_pages.h"
#include "support/scripted_modal.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>

using namespace platform;
using testing_support::ScratchDir;
using testing_support::writeFile;

namespace {

// Small enough to work out results by hand. "files" is a keyword of two topics, while "copy" and
// "rename" belong to one each. The links in the start topic have no words of their own and so show
// the titles of the other two, which puts those words into its text as well.
const QByteArray kHelp = "@pictavo-help 1\n"
                         "@title Fixture Help\n"
                         "@contents start\n"
                         "@topic start Start Here\n"
                         "See [[copy]] and [[rename]].\n"
                         "@topic copy Copying files\n"
                         "@parent start\n"
                         "@keywords copy; files\n"
                         "Copy puts the selected files into another folder.\n"
                         "@topic rename Renaming a file\n"
                         "@parent start\n"
                         "@keywords rename; files\n"
                         "Rename gives one file a new name.\n"
                         "@end\n";

// An owner for the help window; the window goes when it goes, so every test starts afresh.
struct Owner {
    std::unique_ptr<QWidget> widget = std::make_unique<QWidget>();
    // The widget is passed as the owner of the help window, which ties the window's life to this
    // struct.
    bool command(const QString& file, unsigned cmd) { return WinHelp(widget.get(), file, cmd, 0); }
};

// A help file in a scratch current folder, opened by a help command.
struct OpenedHelp {
    // The members are built before this body runs, so the scratch folder is already the current
    // one when the file is written and its bare name is looked up.
    explicit OpenedHelp(unsigned command, const QByteArray& text = kHelp)
    {
        writeFile(dir.file(QStringLiteral("pictavo.hlp")), text);
        owner.command(QStringLiteral("pictavo.hlp"), command);
    }
    // Requires that the command did open a window, since the pointer is used without a test.
    HelpWindow& window() { return *helpWindow(); }
    // Declared before the owner and therefore destroyed after it: the window is gone before its
    // folder is.
    ScratchDir dir;
    Owner owner;
};

// Sends one key press for each character straight to the widget, so neither focus nor an event
// loop is needed. The field is not cleared first: typing "fil" and then "e ren" leaves "file ren".
void type(QWidget* target, const QString& text)
{
    for (QChar c : text) {
        // The key code is 0 because the text alone tells an edit field what to insert. Keys that
        // act without text, such as Return, go through press instead.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
    }
}

void press(QWidget* target, int key)
{
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

// The runs of highlighted text in the view, in order.
QStringList highlighted(const QTextBrowser& view)
{
    QStringList runs;
    // Tells whether the fragment before was highlighted. Qt splits text wherever the format
    // changes, so a marked word that is partly bold comes in several fragments, and these are
    // joined into one run.
    bool last = false;
    for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            // The same colour that topicHtml writes as #ffe45c; the two have to change together.
            const bool on = f.charFormat().background().color() == QColor(0xff, 0xe4, 0x5c);
            if (on && last)
                runs.back() += f.text();
            else if (on)
                runs << f.text();
            last = on;
        }
        // A new block starts a new run, even if the last word of one paragraph and the first of
        // the next are both marked.
        last = false;
    }
    return runs;
}

// Empty when the window has no document or no current topic, so a comparison fails cleanly instead
// of reading outside the topics.
QString shownTitle(const HelpWindow& w)
{
    return w.document() && w.currentTopic() >= 0 ? w.document()->topics[std::size_t(w.currentTopic())].title : QString();
}

} // namespace

TEST(HelpEngine, ContentsShowsTheContentsTopicOfTheFileInTheCurrentFolder)
{
    OpenedHelp help(HELP_CONTENTS);
    HelpWindow* w = helpWindow();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    // The program stays usable while help is open.
    EXPECT_FALSE(w->isModal());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Fixture Help"));
    EXPECT_EQ(shownTitle(*w), QStringLiteral("Start Here"));
    EXPECT_TRUE(w->view->toPlainText().contains(QStringLiteral("See Copying files and Renaming a file.")));
    // Both other topics name start as their parent, so the tree has a single root with two
    // children.
    EXPECT_EQ(w->contentsTree->topLevelItemCount(), 1);
    EXPECT_EQ(w->contentsTree->topLevelItem(0)->childCount(), 2);
    EXPECT_TRUE(w->notice().isEmpty());
    EXPECT_FALSE(help.owner.command(QStringLiteral("pictavo.hlp"), 0x0001));  // a command it does not know
}

TEST(HelpEngine, LinksBackAndForwardAndALinkThatLeadsNowhere)
{
    OpenedHelp help(HELP_CONTENTS);
    HelpWindow& w = help.window();
    EXPECT_FALSE(w.backAction->isEnabled());

    // The signal is raised directly in place of a mouse click on the link.
    emit w.view->anchorClicked(QUrl(QStringLiteral("topic:rename")));
    EXPECT_EQ(shownTitle(w), QStringLiteral("Renaming a file"));
    EXPECT_TRUE(w.backAction->isEnabled());
    EXPECT_FALSE(w.forwardAction->isEnabled());
    w.backAction->trigger();
    EXPECT_EQ(shownTitle(w), QStringLiteral("Start Here"));
    EXPECT_TRUE(w.forwardAction->isEnabled());
    w.forwardAction->trigger();
    EXPECT_EQ(shownTitle(w), QStringLiteral("Renaming a file"));
    // Back at the start topic, with "Renaming a file" still ahead, so that there is a way forward
    // to lose further down.
    w.backAction->trigger();

    emit w.view->anchorClicked(QUrl(QStringLiteral("topic:gone")));
    EXPECT_EQ(shownTitle(w), QStringLiteral("Start Here"));  // stays where it was
    // The id from the address is named in the notice, and the next step that succeeds clears it
    // again.
    EXPECT_EQ(w.notice(), QStringLiteral("This link leads to \"gone\", a topic that is not in this help file."));
    // A new step drops the way forward.
    emit w.view->anchorClicked(QUrl(QStringLiteral("topic:copy")));
    EXPECT_FALSE(w.forwardAction->isEnabled());
    EXPECT_TRUE(w.notice().isEmpty());
}

TEST(HelpEngine, TheFinderOpensOnTheIndexWhereTypingJumpsToTheWord)
{
    OpenedHelp help(HELP_FINDER);
    HelpWindow& w = help.window();
    EXPECT_TRUE(w.finder->isVisible());
    // Tab 1 is the index, which the finder opens on when no tab has been used before. The contents
    // topic already stands behind it.
    EXPECT_EQ(w.finder->currentIndex(), 1);
    EXPECT_EQ(shownTitle(w), QStringLiteral("Start Here"));
    ASSERT_EQ(w.indexList->topLevelItemCount(), 3);  // copy, files, rename

    type(w.indexEdit, QStringLiteral("re"));
    // Typing only moves the selection to the first entry that begins with "re". It takes Return or
    // the display button to show a topic.
    EXPECT_EQ(w.indexList->currentItem()->text(0), QStringLiteral("rename"));
    press(w.indexEdit, Qt::Key_Return);
    EXPECT_EQ(shownTitle(w), QStringLiteral("Renaming a file"));

    // A word of two topics lists them to choose from.
    w.indexEdit->clear();
    // "f" leads to "files", which stands for two topics, so there is no single one to show at
    // once.
    type(w.indexEdit, QStringLiteral("f"));
    QTreeWidgetItem* files = w.indexList->currentItem();
    ASSERT_EQ(files->text(0), QStringLiteral("files"));
    // The first click opens the entry and selects the first topic below it, while the view keeps
    // the old one. The second click, with a topic selected, shows it.
    w.indexDisplay->click();
    EXPECT_TRUE(files->isExpanded());
    EXPECT_EQ(w.indexList->currentItem()->text(0), QStringLiteral("Copying files"));
    EXPECT_EQ(shownTitle(w), QStringLiteral("Renaming a file"));
    w.indexDisplay->click();
    EXPECT_EQ(shownTitle(w), QStringLiteral("Copying files"));

    // The finder opens again on the tab last used, over the topic already shown.
    w.finder->setCurrentIndex(2);
    // The same command as at the start, but it now leaves both the tab and the topic alone.
    help.owner.command(QStringLiteral("pictavo.hlp"), HELP_FINDER);
    EXPECT_EQ(w.finder->currentIndex(), 2);
    EXPECT_EQ(shownTitle(w), QStringLiteral("Copying files"));
}

TEST(HelpEngine, SearchListsTheTopicsAsTheUserTypesAndShowsTheWordsHighlighted)
{
    OpenedHelp help(HELP_FINDER);
    HelpWindow& w = help.window();
    // Tab 2 is the search.
    w.finder->setCurrentIndex(2);

    // The contents topic names the other two in its links, so it holds their words too.
    type(w.searchEdit, QStringLiteral("fil"));
    ASSERT_EQ(w.searchResults->count(), 3);
    EXPECT_EQ(w.searchCount->text(), QStringLiteral("3 topics found"));
    EXPECT_EQ(w.searchResults->item(0)->text(), QStringLiteral("Copying files"));  // in title, keywords and text
    // The field now holds "file ren". The copying topic has no word that begins with "ren" and
    // drops out. The start topic stays through the titles in its links, but ranks below the topic
    // with both words in its own title.
    type(w.searchEdit, QStringLiteral("e ren"));
    ASSERT_EQ(w.searchResults->count(), 2);
    EXPECT_EQ(w.searchResults->item(0)->text(), QStringLiteral("Renaming a file"));
    EXPECT_EQ(w.searchResults->item(1)->text(), QStringLiteral("Start Here"));
    // With "file ren giv" only the topic that has "gives" is left.
    type(w.searchEdit, QStringLiteral(" giv"));
    ASSERT_EQ(w.searchResults->count(), 1);
    EXPECT_EQ(w.searchCount->text(), QStringLiteral("1 topic found"));
    press(w.searchEdit, Qt::Key_Return);
    EXPECT_EQ(shownTitle(w), QStringLiteral("Renaming a file"));
    // The topic opens with the search's words marked: two in the title and three in the text.
    // "ren" and "giv" mark the whole words they begin, while "a", "one", "new" and "name" stay
    // plain.
    EXPECT_EQ(highlighted(*w.view), (QStringList{"Renaming", "file", "Rename", "gives", "file"}));

    type(w.searchEdit, QStringLiteral("zzz"));
    EXPECT_EQ(w.searchResults->count(), 0);
    // The label gives a sentence in place of a count of zero.
    EXPECT_EQ(w.searchCount->text(), QStringLiteral("No topic holds these words."));
}

TEST(HelpEngine, UsingHelpShowsItsOwnPagesWithoutAnyHelpFile)
{
    ScratchDir dir;  // holds no help file
    Owner owner;
    // The file name may be empty for this command, as the pages come from the program itself.
    owner.command(QString(), HELP_HELPONHELP);
    HelpWindow& w = *helpWindow();
    // Compared by address: the window shows the very document that helpOnHelp hands out, not one
    // read anew.
    EXPECT_EQ(w.document(), helpOnHelp().get());
    EXPECT_EQ(shownTitle(w), QStringLiteral("Using Help"));
    EXPECT_TRUE(helpOnHelp()->warnings.isEmpty()) << helpOnHelp()->warnings.join(u'\n').toStdString();
    EXPECT_GE(helpOnHelp()->topics.size(), 3u);
}

TEST(HelpEngine, AHelpFileThatCannotBeShownIsReportedInTheWindowWithItsPathAndTheReason)
{
    ScratchDir dir;
    // The length is given because the bytes include zeros, at the first of which a plain C string
    // would end. The twelfth byte is the literal's own closing zero.
    writeFile(dir.file(QStringLiteral("damaged.hlp")), QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 12));
    QDir(dir.path()).mkdir(QStringLiteral("folder.hlp"));
    const struct {
        const char* file;
        QStringList parts;
    } cases[] = {
        {"no-such-help.hlp",
         {"Help cannot be shown", "The help file no-such-help.hlp is not there.",
          dir.file(QStringLiteral("no-such-help.hlp")), "Installing Pictavo again"}},
        {"damaged.hlp",
         {QStringLiteral("The help file %1 cannot be read.").arg(dir.file(QStringLiteral("damaged.hlp"))),
          "This is not a Pictavo help file."}},
        {"folder.hlp", {dir.file(QStringLiteral("folder.hlp")), "It is a folder, not a file."}},
        {"", {"No help file has been named for this program."}},
    };
    for (const auto& c : cases) {
        // Both commands must lead to the same report. The casts give the list a single element
        // type, which the loop needs.
        for (unsigned command : {unsigned(HELP_CONTENTS), unsigned(HELP_FINDER)}) {
            // A new owner for each round, so no window or document from the round before can make
            // a check pass.
            Owner owner;
            owner.command(QString::fromUtf8(c.file), command);
            HelpWindow& w = *helpWindow();
            EXPECT_TRUE(w.isVisible());
            EXPECT_EQ(w.document(), nullptr);
            // With no document there is nothing to list or search.
            EXPECT_FALSE(w.finder->isEnabled());
            const QString page = w.view->toPlainText();
            // The page is checked as plain text and only for the parts that matter: the path tried
            // and the reason.
            for (const QString& part : c.parts)
                EXPECT_TRUE(page.contains(part)) << c.file << ": no \"" << part.toStdString() << "\" in\n"
                                                 << page.toStdString();
            // Using Help still works from there.
            w.usingHelpAction->trigger();
            EXPECT_EQ(w.document(), helpOnHelp().get());
        }
    }
}

TEST(HelpEngine, AFileReadInPartIsShownUnderANoteOfTheDamage)
{
    // The cut falls 20 characters into the line, after "@topic rename Renami", in the middle of
    // the title and before @end.
    OpenedHelp help(HELP_CONTENTS, kHelp.left(kHelp.indexOf("@topic rename") + 20));
    HelpWindow& w = help.window();
    ASSERT_TRUE(w.document());
    // The topic with half a title still counts as the third.
    EXPECT_EQ(w.document()->topics.size(), 3u);
    EXPECT_TRUE(w.notice().startsWith(QStringLiteral("Some of this help file could not be read")));
    // The notice bar has only a general sentence; the reader's own warnings are in its tool tip.
    EXPECT_TRUE(w.noticeBar->toolTip().contains(QStringLiteral("cut short")));
}

TEST(HelpEngine, AChangedHelpFileIsReadAgain)
{
    ScratchDir dir;
    writeFile(dir.file(QStringLiteral("pictavo.hlp")), kHelp);
    Owner owner;
    owner.command(QStringLiteral("pictavo.hlp"), HELP_CONTENTS);
    const HelpDocument* first = helpWindow()->document();
    owner.command(QStringLiteral("pictavo.hlp"), HELP_CONTENTS);
    // The same address shows that the document was kept and not built again.
    EXPECT_EQ(helpWindow()->document(), first);  // unchanged: not read again

    QByteArray changed = kHelp;
    // The new title is longer, so the file differs in size as well as in content.
    changed.replace("Fixture Help", "Changed Help, a little longer");
    writeFile(dir.file(QStringLiteral("pictavo.hlp")), changed);
    owner.command(QStringLiteral("pictavo.hlp"), HELP_CONTENTS);
    // Checked by the title and not by the address, since the earlier document may be gone by now
    // and "first" must not be used any more.
    EXPECT_EQ(helpWindow()->windowTitle(), QStringLiteral("Changed Help, a little longer"));
}

TEST(HelpEngine, TheWindowGoesWithItsOwner)
{
    ScratchDir dir;
    // On the heap, so that the test can end the owner's life before its own end.
    auto owner = std::make_unique<Owner>();
    owner->command(QString(), HELP_HELPONHELP);
    ASSERT_TRUE(helpWindow());
    owner.reset();
    // The window is not only closed: helpWindow gives null afterwards, not a pointer to a deleted
    // window.
    EXPECT_EQ(helpWindow(), nullptr);
}

TEST(HelpEngine, AHelpFileIsLookedForInTheCurrentFolderThenWhereTheProgramIsInstalled)
{
    ScratchDir dir;
    // A bare name is looked for in four places, in this order, so a file in the current folder
    // wins over an installed one. The second place is found from the program's folder by going up
    // from bin and down into share/pictavo.
    const QStringList bare = helpFileCandidates(QStringLiteral("pictavo.hlp"), QStringLiteral("/opt/pictavo/bin"));
    ASSERT_EQ(bare.size(), 4);
    EXPECT_EQ(bare[0], dir.file(QStringLiteral("pictavo.hlp")));
    EXPECT_EQ(bare[1], QStringLiteral("/opt/pictavo/share/pictavo/pictavo.hlp"));
    EXPECT_EQ(bare[2], QStringLiteral("/opt/pictavo/bin/pictavo.hlp"));
    // Only the end of the last path is checked, not the folder it starts from.
    EXPECT_TRUE(bare[3].endsWith(QStringLiteral("/share/pictavo/pictavo.hlp")));
    // A name that already has a folder in it gives just one place, taken from the current folder;
    // the installed places are not tried.
    EXPECT_EQ(helpFileCandidates(QStringLiteral("docs/pictavo.hlp"), QStringLiteral("/opt/pictavo/bin")),
              QStringList{dir.file(QStringLiteral("docs/pictavo.hlp"))});
}

TEST(HelpEngine, TheTopicShownPrintsOnTheProgramsPrinterOnAsManyPagesAsItTakes)
{
    testing_support::ScriptedModalScope modal;
    QByteArray help = "@pictavo-help 1\n@topic long Long Topic\nFirst paragraph opens.\n";
    // Enough paragraphs to overrun one page, between an opening and a closing sentence whose words
    // occur nowhere else.
    for (int i = 0; i < 120; ++i)
        help += "\nParagraph number " + QByteArray::number(i) + " of the long topic.\n";
    help += "\nLast paragraph closes.\n@end\n";
    OpenedHelp opened(HELP_CONTENTS, help);
    HelpWindow& w = opened.window();

    const QString pdf = opened.dir.file(QStringLiteral("topic.pdf"));
    testing_support::usePdfPrinter(printer().settings(), pdf, QSize(2480, 3508));  // A4 at 300 dpi
    // The answer for the print dialog is set before the action runs, because the dialog is
    // answered while trigger is still at work. False cancels it.
    modal->printer(false);
    w.printAction->trigger();
    EXPECT_FALSE(QFileInfo::exists(pdf));  // the print dialog was cancelled

    modal->printer(true);
    w.printAction->trigger();
    EXPECT_TRUE(modal->boxes().empty());
    const int pages = testing_support::pdfPageCount(pdf);
    // A lower bound only, as the exact number depends on the fonts at hand.
    EXPECT_GE(pages, 2);
    QStringList first, last;
    for (const testing_support::PdfWord& word : testing_support::pdfWords(pdf)) {
        // Two separate tests, not an either-or, so that a word goes into both lists if the first
        // page is also the last.
        if (word.page == 1)
            first << word.text;
        if (word.page == pages)
            last << word.text;
    }
    EXPECT_TRUE(first.contains(QStringLiteral("Long")) && first.contains(QStringLiteral("opens.")));
    // The closing sentence on the last page shows that the topic was printed to its end and not
    // cut off after a page.
    EXPECT_TRUE(last.contains(QStringLiteral("closes."))) << last.join(u' ').toStdString();
    EXPECT_TRUE(printer().Title.isEmpty());  // later jobs keep their own name
    // Both answers were taken, so the dialog did appear each time.
    EXPECT_TRUE(modal->allUsed());
}
