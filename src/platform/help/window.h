// The help window: a topic view with back and forward, and beside it the finder with the
// contents, the keyword index and the full-text search of the help file shown.
#pragma once

#include "platform/help/document.h"
#include "platform/help/keyword_index.h"
#include "platform/help/search.h"

#include <QMainWindow>

#include <memory>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTextBrowser;
class QTreeWidget;
class QTreeWidgetItem;
class QUrl;

namespace platform {

using HelpDocumentPtr = std::shared_ptr<const HelpDocument>;

class HelpWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // Shows the window with the document's contents topic.
    void showContents(const HelpDocumentPtr& doc);
    // Shows the window with the finder open on the tab last used (the index the first time);
    // behind it the document's contents topic, unless a topic of the document is shown already.
    void showFinder(const HelpDocumentPtr& doc);
    // Shows a topic by its index in the document, with the words the terms find highlighted.
    void showTopic(const HelpDocumentPtr& doc, int topic, const QStringList& highlight = {});
    // The engine's own report that the help asked for cannot be shown.
    void showProblem(const QString& heading, const QStringList& details);

    void back();
    void forward();
    // Prints the topic shown on the program's printer, after its print dialog, on as many pages
    // as it takes. A failing printer ends in the general error report.
    void printTopic();
    bool canGoBack() const { return at_ > 0; }
    bool canGoForward() const { return at_ + 1 < int(history_.size()); }

    // What is shown: the document (null on a problem page) and the topic's index (-1 there).
    const HelpDocument* document() const;
    int currentTopic() const;
    // The text of the bar above the topic: the damage of a file read in part, or a link that
    // leads nowhere; empty when the bar is hidden.
    QString notice() const;

    QAction* contentsAction;
    QAction* topicsAction;
    QAction* backAction;
    QAction* forwardAction;
    QAction* printAction;
    QAction* usingHelpAction;
    QSplitter* splitter;
    QTabWidget* finder;
    QTreeWidget* contentsTree;
    QLineEdit* indexEdit;
    QTreeWidget* indexList;
    QPushButton* indexDisplay;
    QLineEdit* searchEdit;
    QListWidget* searchResults;
    QLabel* searchCount;
    QPushButton* searchDisplay;
    QLabel* noticeBar;
    QTextBrowser* view;

private:
    struct Entry {
        HelpDocumentPtr doc;
        int topic = -1;
        QStringList highlight;
        QString problemHtml;
        int scroll = 0;
    };
    void go(Entry entry);
    void display(const Entry& entry);
    void setNotice(const QString& text, const QString& details = {});
    void setFinderDocument(const HelpDocumentPtr& doc);
    void linkClicked(const QUrl& url);
    void indexEdited(const QString& text);
    void openIndexItem(QTreeWidgetItem* item);
    void searchEdited(const QString& text);
    void openSearchResult(int row);
    void updateActions();
    void bringToFront();
    void focusFinder();

    std::vector<Entry> history_;
    int at_ = -1;
    HelpDocumentPtr finderDoc_;
    HelpDocumentPtr toldDamage_;
    std::vector<QTreeWidgetItem*> contentsItems_;  // by topic
    std::vector<HelpKeyword> keywords_;
    bool finderUsed_ = false;
    // Built by the first key typed into the search of a document.
    std::unique_ptr<HelpSearch> search_;
    std::vector<HelpSearch::Hit> hits_;
    QStringList hitTerms_;
};

} // namespace platform
