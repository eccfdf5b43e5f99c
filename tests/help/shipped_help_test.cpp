// The help file that ships with the program: it reads without a fault, and its index names every
// command of the main window, by the menu item's caption and by the button's hint.
#include "platform/help/document.h"
#include "platform/help/keyword_index.h"
#include "support/mainwindow_fixture.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

platform::HelpReadResult shipped()
{
    return platform::readHelpFile(QStringLiteral(PICTAVO_HELP_SOURCE));
}

} // namespace

TEST(ShippedHelp, ReadsWithoutAWarningAndEveryTopicIsInTheContents)
{
    const platform::HelpReadResult r = shipped();
    ASSERT_TRUE(r.document) << r.error.toStdString();
    const platform::HelpDocument& doc = *r.document;
    EXPECT_TRUE(doc.warnings.isEmpty()) << doc.warnings.join(u'\n').toStdString();
    EXPECT_EQ(doc.title, QStringLiteral("Pictavo Help"));
    // Every topic but the contents topic stands somewhere below it.
    for (std::size_t i = 0; i < doc.topics.size(); ++i) {
        if (int(i) == doc.contents)
            continue;
        int top = int(i);
        while (doc.parentOf[std::size_t(top)] >= 0)
            top = doc.parentOf[std::size_t(top)];
        EXPECT_EQ(top, doc.contents) << doc.topics[i].id.toStdString();
    }
}

TEST(ShippedHelp, TheIndexNamesEveryMenuItemAndEveryCommandButton)
{
    const platform::HelpReadResult r = shipped();
    ASSERT_TRUE(r.document);
    QStringList words;
    for (const platform::HelpKeyword& k : platform::keywordIndex(*r.document))
        words << k.text.toCaseFolded();

    testing_support::MainWindowFixture f;
    f.create();
    QStringList names;
    for (QAction* menu : f.form().menuBar()->actions()) {
        names << menu->text();
        for (QAction* item : menu->menu()->actions())
            if (!item->isSeparator())
                names << item->text();
    }
    for (QToolButton* button : f.form().Panel2->findChildren<QToolButton*>())
        names << button->statusTip();
    ASSERT_GT(names.size(), 30);  // the menus were found
    for (QString name : names) {
        name.remove(u'&');
        EXPECT_TRUE(words.contains(name.toCaseFolded())) << "no index entry for \"" << name.toStdString() << "\"";
    }
}
