/*
 * Shows help topics and problem texts in one window, beside a finder with contents, index and
 * search. A new page goes through go, which adds it to the history, while back and forward move
 * within that history; all three end in display, which renders the entry and brings title, notice,
 * finder and actions into line with it. at_ is the position in history_, negative before the first
 * page. setFinderDocument refills the finder only when the document changes, and the finder's
 * handlers work on the finderDoc_, keywords_ and hits_ that go with it.
 */
#include "platform/help/window.h"

#include "platform/application.h"
#include "platform/help/topic_html.h"
#include "platform/help/using_help.h"
#include "platform/messagedlg.h"
#include "platform/modal.h"
#include "platform/printer.h"

#include <QAction>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QAbstractTextDocumentLayout>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace platform {

namespace {

// Tree items carry the index of their topic under this role; in the index tab, -1 marks a keyword
// with several topics.
constexpr int kTopicRole = Qt::UserRole;

// A line edit whose Up and Down keys move in the list below it, so that the user can type and
// pick without reaching for the mouse.
class FinderEdit : public QLineEdit {
public:
    // The list is borrowed, not owned, and must be there whenever a key arrives.
    FinderEdit(QAbstractItemView* list, QWidget* parent) : QLineEdit(parent), list_(list) {}

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down || e->key() == Qt::Key_PageUp
            || e->key() == Qt::Key_PageDown) {
            // The list handles the key as if it had been pressed there, while the focus, and so
            // the typing, stays in the edit.
            QCoreApplication::sendEvent(list_, e);
            return;
        }
        QLineEdit::keyPressEvent(e);
    }

private:
    QAbstractItemView* list_;
};

QWidget* finderPage(QWidget* parent, QLineEdit* edit, const QString& caption, QWidget* list, QPushButton* button,
                    QLabel* status = nullptr)
{
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    auto* label = new QLabel(caption, page);
    // The letter marked with & in the caption then moves the focus to the edit.
    label->setBuddy(edit);
    column->addWidget(label);
    column->addWidget(edit);
    column->addWidget(list, 1);
    auto* row = new QHBoxLayout;
    if (status)
        row->addWidget(status, 1);
    else
        row->addStretch(1);
    // Either the status or the stretch takes the spare width, so the button stands at the right in
    // both cases. The layouts make the page the parent of the widgets passed in.
    row->addWidget(button);
    column->addLayout(row);
    return page;
}

} // namespace

HelpWindow::HelpWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Help"));

    QToolBar* bar = addToolBar(QStringLiteral("Help"));
    bar->setObjectName(QStringLiteral("HelpToolBar"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    contentsAction = bar->addAction(QStringLiteral("&Contents"));
    contentsAction->setToolTip(QStringLiteral("Show the contents topic"));
    topicsAction = bar->addAction(QStringLiteral("&Topics"));
    topicsAction->setToolTip(QStringLiteral("Show or hide the contents, the index and the search"));
    topicsAction->setCheckable(true);
    // Matches the finder, which starts out visible; the signal that ties the two together is
    // connected only further down.
    topicsAction->setChecked(true);
    topicsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    backAction = bar->addAction(QStringLiteral("&Back"));
    backAction->setShortcut(QKeySequence::Back);
    backAction->setToolTip(QStringLiteral("Back to the topic shown before (Alt+Left)"));
    forwardAction = bar->addAction(QStringLiteral("F&orward"));
    forwardAction->setShortcut(QKeySequence::Forward);
    forwardAction->setToolTip(QStringLiteral("Forward again (Alt+Right)"));
    printAction = bar->addAction(QStringLiteral("&Print"));
    printAction->setShortcut(QKeySequence::Print);
    printAction->setToolTip(QStringLiteral("Print the topic shown (Ctrl+P)"));
    usingHelpAction = bar->addAction(QStringLiteral("&Using Help"));
    usingHelpAction->setToolTip(QStringLiteral("How to use this window"));

    splitter = new QSplitter(this);
    splitter->setChildrenCollapsible(false);
    setCentralWidget(splitter);

    finder = new QTabWidget(splitter);
    finder->setObjectName(QStringLiteral("Finder"));

    contentsTree = new QTreeWidget(finder);
    contentsTree->setHeaderHidden(true);
    contentsTree->setUniformRowHeights(true);
    finder->addTab(contentsTree, QStringLiteral("C&ontents"));

    indexList = new QTreeWidget(finder);
    indexList->setHeaderHidden(true);
    indexList->setUniformRowHeights(true);
    indexEdit = new FinderEdit(indexList, finder);
    indexDisplay = new QPushButton(QStringLiteral("&Display"), finder);
    finder->addTab(finderPage(finder, indexEdit, QStringLiteral("&Type the first letters of a word:"), indexList,
                              indexDisplay),
                   QStringLiteral("&Index"));

    searchResults = new QListWidget(finder);
    searchResults->setUniformItemSizes(true);
    searchEdit = new FinderEdit(searchResults, finder);
    searchCount = new QLabel(finder);
    searchDisplay = new QPushButton(QStringLiteral("D&isplay"), finder);
    finder->addTab(finderPage(finder, searchEdit, QStringLiteral("&Words to find:"), searchResults, searchDisplay,
                              searchCount),
                   QStringLiteral("&Search"));
    // The order of the tabs is fixed by the addTab calls: contents 0, index 1, search 2.
    // showFinder and focusFinder use these numbers.
    finder->setCurrentIndex(0);

    auto* right = new QWidget(splitter);
    auto* column = new QVBoxLayout(right);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    noticeBar = new QLabel(right);
    noticeBar->setObjectName(QStringLiteral("NoticeBar"));
    noticeBar->setWordWrap(true);
    noticeBar->setMargin(6);
    // Notices quote the help file and its links, so any markup in them must show as plain
    // characters.
    noticeBar->setTextFormat(Qt::PlainText);
    noticeBar->setStyleSheet(QStringLiteral("background-color:#fff4c2; color:#000000;"));
    noticeBar->hide();
    column->addWidget(noticeBar);
    view = new QTextBrowser(right);
    // Text that needs no shaping (the Latin text of a help file) is laid out without it, in
    // about half the time.
    QFont font = view->font();
    font.setStyleStrategy(QFont::PreferNoShaping);
    view->setFont(font);
    // The view follows no link by itself; it only reports the click, and linkClicked decides what
    // happens.
    view->setOpenLinks(false);
    view->setOpenExternalLinks(false);
    column->addWidget(view, 1);

    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({260, 560});

    connect(contentsAction, &QAction::triggered, this, [this] {
        if (finderDoc_)
            showContents(finderDoc_);
    });
    // Because of this connection, showFinder can bring back a hidden finder just by checking the
    // action.
    connect(topicsAction, &QAction::toggled, finder, &QWidget::setVisible);
    // Choosing a tab puts the cursor where the user types next.
    connect(finder, &QTabWidget::currentChanged, this, &HelpWindow::focusFinder);
    connect(backAction, &QAction::triggered, this, &HelpWindow::back);
    connect(forwardAction, &QAction::triggered, this, &HelpWindow::forward);
    connect(printAction, &QAction::triggered, this, [this] { guarded([this] { printTopic(); }); });
    connect(usingHelpAction, &QAction::triggered, this, [this] { showContents(helpOnHelp()); });
    connect(view, &QTextBrowser::anchorClicked, this, &HelpWindow::linkClicked);
    connect(contentsTree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        showTopic(finderDoc_, item->data(0, kTopicRole).toInt());
    });
    connect(contentsTree, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        showTopic(finderDoc_, item->data(0, kTopicRole).toInt());
    });
    // textEdited comes only from the user's typing, so clearing the field in setFinderDocument
    // does not move the list. The search field uses textChanged and has its signals blocked there
    // instead.
    connect(indexEdit, &QLineEdit::textEdited, this, &HelpWindow::indexEdited);
    connect(indexEdit, &QLineEdit::returnPressed, this, [this] { openIndexItem(indexList->currentItem()); });
    connect(indexDisplay, &QPushButton::clicked, this, [this] { openIndexItem(indexList->currentItem()); });
    connect(indexList, &QTreeWidget::itemActivated, this, &HelpWindow::openIndexItem);
    connect(searchEdit, &QLineEdit::textChanged, this, &HelpWindow::searchEdited);
    connect(searchEdit, &QLineEdit::returnPressed, this, [this] { openSearchResult(searchResults->currentRow()); });
    connect(searchDisplay, &QPushButton::clicked, this, [this] { openSearchResult(searchResults->currentRow()); });
    connect(searchResults, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { openSearchResult(searchResults->row(item)); });

    resize(840, 620);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Near the top right corner: on a 1920 pixel wide area that starts at 0, right() is 1919
        // and the left edge comes to 1919 - 840 - 40 = 1039.
        move(area.right() - width() - 40, area.top() + 40);
    }
    // There is no document yet; setFinderDocument enables both with the first one.
    finder->setEnabled(false);
    contentsAction->setEnabled(false);
    updateActions();
}

void HelpWindow::bringToFront()
{
    show();
    // show alone leaves a minimised window minimised.
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void HelpWindow::showContents(const HelpDocumentPtr& doc)
{
    // doc must not be null: it is read here before showTopic gets to check it.
    showTopic(doc, doc->contents);
}

void HelpWindow::showFinder(const HelpDocumentPtr& doc)
{
    // If this document is on screen already, the topic being read stays; otherwise its contents
    // topic is shown first.
    if (document() != doc.get())
        showTopic(doc, doc->contents);
    else
        bringToFront();
    topicsAction->setChecked(true);
    if (!finderUsed_) {  // the index the first time, the tab last used afterwards
        finderUsed_ = true;
        finder->setCurrentIndex(1);
    }
    // Needed although a change of tab does this too, because that signal is not sent when the tab
    // stays the same.
    focusFinder();
}

void HelpWindow::focusFinder()
{
    QWidget* field = finder->currentIndex() == 1 ? static_cast<QWidget*>(indexEdit)
        : finder->currentIndex() == 2                ? static_cast<QWidget*>(searchEdit)
                                                     : static_cast<QWidget*>(contentsTree);
    field->setFocus();
    // With the old text selected, typing replaces it. The contents tree is no line edit, so the
    // cast gives null for it.
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        edit->selectAll();
}

void HelpWindow::showTopic(const HelpDocumentPtr& doc, int topic, const QStringList& highlight)
{
    // Without a document or with an index out of range, the page shown and the history stay as
    // they are.
    if (!doc || topic < 0 || topic >= int(doc->topics.size()))
        return;
    Entry entry;
    // The entry shares ownership, so a page in the history stays valid after the file has been
    // read again into a new document.
    entry.doc = doc;
    entry.topic = topic;
    entry.highlight = highlight;
    go(std::move(entry));
}

void HelpWindow::showProblem(const QString& heading, const QStringList& details)
{
    QString html = QStringLiteral("<html><body><h2>%1</h2>").arg(heading.toHtmlEscaped());
    for (const QString& line : details)
        html += QStringLiteral("<p>%1</p>").arg(line.toHtmlEscaped());
    html += QStringLiteral("</body></html>");
    // An entry without a document is a problem page; display, printTopic and document tell the two
    // kinds apart by that.
    Entry entry;
    entry.problemHtml = html;
    go(std::move(entry));
}

void HelpWindow::go(Entry entry)
{
    // The scroll position has to be saved before display replaces the text in the view.
    if (at_ >= 0)
        history_[std::size_t(at_)].scroll = view->verticalScrollBar()->value();
    // A new page drops the ones that Forward could reach: with five entries and at_ at 2, entries
    // 3 and 4 go and the new one becomes entry 3. Before the first page at_ + 1 is 0.
    history_.resize(std::size_t(at_ + 1));
    history_.push_back(std::move(entry));
    at_ = int(history_.size()) - 1;
    display(history_.back());
}

void HelpWindow::back()
{
    if (!canGoBack())
        return;
    history_[std::size_t(at_)].scroll = view->verticalScrollBar()->value();
    // at_ moves before display runs, because display ends by setting the Back and Forward actions
    // from it.
    display(history_[std::size_t(--at_)]);
}

void HelpWindow::forward()
{
    if (!canGoForward())
        return;
    history_[std::size_t(at_)].scroll = view->verticalScrollBar()->value();
    display(history_[std::size_t(++at_)]);
}

void HelpWindow::printTopic()
{
    if (at_ < 0)
        return;
    const Entry& entry = history_[std::size_t(at_)];
    Printer& printer = platform::printer();
    // Asked before anything is changed, so cancelling leaves the printer's title alone.
    if (!printer.executePrintDialog())
        return;
    // The words a search found are not highlighted on paper.
    const HelpTopic* topic = entry.doc ? &entry.doc->topics[std::size_t(entry.topic)] : nullptr;
    QTextDocument text;
    text.setHtml(topic ? topicHtml(*topic) : entry.problemHtml);
    const QString title = printer.Title;
    // Puts the shared printer's title back on every way out, exceptions included. It is declared
    // before job and therefore destroyed after it, so the topic's title holds until the job is
    // done with.
    struct KeepTitle {
        Printer& printer;
        QString title;
        ~KeepTitle() { printer.Title = title; }
    } keep{printer, title};
    printer.Title = topic ? topic->title : windowTitle();

    PrintJob job(printer);
    QPainter& canvas = printer.Canvas();
    // Laid out for the printer's own pixels, a page of text a page of paper.
    text.documentLayout()->setPaintDevice(canvas.device());
    text.setDefaultFont(view->font());
    text.setDocumentMargin(printer.resolution() / 4.0);  // a quarter of an inch
    const QSizeF page(printer.PageWidth(), printer.PageHeight());
    text.setPageSize(page);
    // The document is one tall strip cut into pages. With a page height of 3000, page 2 is the
    // part from 6000 to 9000, moved up by 6000 to the top of the paper. Saving and restoring keeps
    // the shifts from adding up.
    for (int p = 0; p < text.pageCount(); ++p) {
        if (p > 0)
            printer.NewPage();
        canvas.save();
        canvas.translate(0, -p * page.height());
        text.drawContents(&canvas, QRectF(QPointF(0, p * page.height()), page));
        canvas.restore();
    }
    job.End();
}

void HelpWindow::display(const Entry& entry)
{
    // This must come first: contentsItems_ has to belong to the entry's document before the
    // contents can follow the topic below.
    setFinderDocument(entry.doc);
    if (!entry.doc) {
        setWindowTitle(QStringLiteral("Help"));
        setNotice({});
        view->setHtml(entry.problemHtml);
    } else {
        const HelpDocument& doc = *entry.doc;
        setWindowTitle(doc.title);
        // The damage of a file read in part is told once, with the first topic shown of it.
        if (doc.warnings.isEmpty() || entry.doc == toldDamage_) {
            setNotice({});
        } else {
            // Only the document told last is remembered, by pointer, so a file read again after a
            // change is told again if it is still damaged.
            toldDamage_ = entry.doc;
            setNotice(QStringLiteral("Some of this help file could not be read; what could be read is shown. %1")
                          .arg(doc.warnings.first()),
                      doc.warnings.join(u'\n'));
        }
        // Making the matching contents item current sends neither itemClicked nor itemActivated,
        // so it does not lead back into showTopic.
        view->setHtml(topicHtml(doc.topics[std::size_t(entry.topic)], entry.highlight));
        // The contents follow the topic shown.
        contentsTree->setCurrentItem(contentsItems_[std::size_t(entry.topic)]);
    }
    // A page from a search opens at its first marked word, but a position saved when the user left
    // it wins, so Back returns to where they were reading.
    if (!entry.highlight.isEmpty() && entry.scroll == 0)
        view->scrollToAnchor(QStringLiteral("hit"));
    else
        view->verticalScrollBar()->setValue(entry.scroll);
    updateActions();
    bringToFront();
}

void HelpWindow::setNotice(const QString& text, const QString& details)
{
    noticeBar->setText(text);
    // Set each time, so a notice without details clears the tooltip of the one before.
    noticeBar->setToolTip(details);
    noticeBar->setVisible(!text.isEmpty());
}

void HelpWindow::setFinderDocument(const HelpDocumentPtr& doc)
{
    // Moving between topics of one document keeps the typed search, its results and the opened
    // branches.
    if (doc == finderDoc_)
        return;
    finderDoc_ = doc;
    // The search index is built only when the user first types in the search field, since it goes
    // through the whole text.
    search_.reset();
    hits_.clear();
    contentsTree->clear();
    // Clearing the tree has deleted the items, so these pointers must go with them.
    contentsItems_.clear();
    indexList->clear();
    keywords_.clear();
    // finderDoc_ is the new document already, so textChanged would run searchEdited and build its
    // search index at once.
    searchEdit->blockSignals(true);
    searchEdit->clear();
    searchEdit->blockSignals(false);
    indexEdit->clear();
    searchResults->clear();
    searchCount->clear();
    finder->setEnabled(bool(doc));
    contentsAction->setEnabled(bool(doc));
    if (!doc)
        return;

    std::vector<QTreeWidgetItem*>& items = contentsItems_;
    items.resize(doc->topics.size());
    // All items are made before any is joined, because a parent may stand later in the file than
    // its child.
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i] = new QTreeWidgetItem(QStringList(doc->topics[i].title));
        items[i]->setData(0, kTopicRole, int(i));
    }
    QList<QTreeWidgetItem*> top;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Loops and missing parents have been left out of parentOf, so each item hangs, directly
        // or through others, under a top one.
        const int parent = doc->parentOf[i];
        if (parent < 0)
            top << items[i];
        else
            items[std::size_t(parent)]->addChild(items[i]);
    }
    contentsTree->addTopLevelItems(top);
    // An item can be expanded only once it is in a tree, so this follows addTopLevelItems.
    for (QTreeWidgetItem* item : top)
        item->setExpanded(true);

    // The top-level rows are added in the order of keywords_, which lets indexEdited use a
    // position from keywordJump as a row.
    keywords_ = keywordIndex(*doc);
    QList<QTreeWidgetItem*> entries;
    entries.reserve(qsizetype(keywords_.size()));
    for (const HelpKeyword& keyword : keywords_) {
        auto* item = new QTreeWidgetItem(QStringList(keyword.text));
        if (keyword.topics.size() == 1) {
            item->setData(0, kTopicRole, keyword.topics.front());
        } else {
            item->setData(0, kTopicRole, -1);
            for (int t : keyword.topics) {
                auto* child = new QTreeWidgetItem(item, QStringList(doc->topics[std::size_t(t)].title));
                child->setData(0, kTopicRole, t);
            }
        }
        entries << item;
    }
    indexList->addTopLevelItems(entries);
    // With an item current from the start, Enter and Display have something to open before
    // anything is typed.
    if (!entries.isEmpty())
        indexList->setCurrentItem(entries.front());
}

void HelpWindow::linkClicked(const QUrl& url)
{
    const HelpDocument* doc = document();
    // A link of another kind gives an empty id, finds no topic and is named in the notice by its
    // whole address; it is not opened.
    const QString id = hrefTopic(url.toString());
    const int topic = doc ? doc->indexOf(id) : -1;
    if (topic < 0) {
        setNotice(QStringLiteral("This link leads to \"%1\", a topic that is not in this help file.")
                      .arg(id.isEmpty() ? url.toString() : id));
        return;
    }
    // The document is passed as a reference into history_; showTopic copies it into the new entry
    // before go changes that vector.
    showTopic(history_[std::size_t(at_)].doc, topic);
}

void HelpWindow::indexEdited(const QString& text)
{
    // An empty field leads to the first entry. Only outer spaces are dropped, since a keyword may
    // have spaces inside.
    const int i = keywordJump(keywords_, text.trimmed());
    if (i < 0)
        return;
    QTreeWidgetItem* item = indexList->topLevelItem(i);
    indexList->setCurrentItem(item);
    indexList->scrollToItem(item, QAbstractItemView::PositionAtTop);
}

void HelpWindow::openIndexItem(QTreeWidgetItem* item)
{
    // The item is null when the index is empty and nothing is current.
    if (!item || !finderDoc_)
        return;
    const int topic = item->data(0, kTopicRole).toInt();
    if (topic >= 0) {
        showTopic(finderDoc_, topic);
        return;
    }
    // A word of several topics: they are listed under it to choose from.
    item->setExpanded(true);
    // The first topic becomes current and the list takes the focus, so the arrow keys choose and
    // the next Enter opens the child, which carries a real topic index.
    if (item->childCount() > 0)
        indexList->setCurrentItem(item->child(0));
    indexList->setFocus();
}

void HelpWindow::searchEdited(const QString& text)
{
    if (!finderDoc_)
        return;
    if (!search_)
        search_ = std::make_unique<HelpSearch>(*finderDoc_);
    // The terms are kept together with the hits they gave, so openSearchResult highlights the
    // words that found the topic.
    hitTerms_ = searchTerms(text);
    hits_ = search_->find(text);
    searchResults->clear();
    QStringList titles;
    titles.reserve(qsizetype(hits_.size()));
    for (const HelpSearch::Hit& hit : hits_)
        titles << finderDoc_->topics[std::size_t(hit.topic)].title;
    // Row r of the list is hits_[r]; openSearchResult depends on this, so the list must not be
    // sorted or filtered by itself.
    searchResults->addItems(titles);
    // The best hit is made current, so Enter opens it straight from the search field.
    if (!hits_.empty())
        searchResults->setCurrentRow(0);
    // Text without any letter or digit has no terms; the count is then left blank instead of
    // saying that nothing was found.
    if (hitTerms_.isEmpty())
        searchCount->clear();
    else if (hits_.empty())
        searchCount->setText(QStringLiteral("No topic holds these words."));
    else
        searchCount->setText(hits_.size() == 1 ? QStringLiteral("1 topic found")
                                               : QStringLiteral("%1 topics found").arg(hits_.size()));
}

void HelpWindow::openSearchResult(int row)
{
    // The row is -1 when no result is current, for example after a search that found nothing.
    if (row < 0 || row >= int(hits_.size()) || !finderDoc_)
        return;
    showTopic(finderDoc_, hits_[std::size_t(row)].topic, hitTerms_);
}

void HelpWindow::updateActions()
{
    backAction->setEnabled(canGoBack());
    forwardAction->setEnabled(canGoForward());
}

const HelpDocument* HelpWindow::document() const
{
    // Null both before the first page and while a problem page is shown.
    return at_ < 0 ? nullptr : history_[std::size_t(at_)].doc.get();
}

int HelpWindow::currentTopic() const
{
    return at_ < 0 ? -1 : history_[std::size_t(at_)].topic;
}

QString HelpWindow::notice() const
{
    // isHidden tells whether the bar itself was hidden; isVisible would also be false while the
    // whole window is not on screen.
    return noticeBar->isHidden() ? QString() : noticeBar->text();
}

} // namespace platform
