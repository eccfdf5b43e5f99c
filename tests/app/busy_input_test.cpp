// Clicks and keys made while a long command works are dropped, never acted on once it ends.
#include "convert/convert_dialog.h"
#include "fileops/copy_dialog.h"
#include "platform/application.h"
#include "platform/list_view.h"
#include "support/mainwindow_fixture.h"
#include "support/pdf_pages.h"
#include "support/queued_input.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>

using namespace testing_support;

namespace {

// A click on the first catalogue item, Del, a click on the Delete button and Ctrl+M (Move):
// each would ask a question or open a dialog in an idle window.
void queueUserInput(TForm1& form)
{
    QListWidget& list = *form.ListView1;
    if (list.count() > 0)
        queueClick(*list.viewport(), list.visualItemRect(list.item(0)).center());
    queueKey(form, Qt::Key_Delete);
    queueClick(*form.DeleteButton);
    queueKey(form, Qt::Key_M, Qt::ControlModifier);
}

// Queues the user's input the moment the window turns busy, so that it waits in the queue
// while the command works, as what a user does then waits.
class InputWhenBusy : public QObject {
public:
    explicit InputWhenBusy(TForm1& form) : form_(form) { form.installEventFilter(this); }
    int times = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &form_ && event->type() == QEvent::EnabledChange && !form_.isEnabled()) {
            ++times;
            queueUserInput(form_);
        }
        return false;
    }

private:
    TForm1& form_;
};

struct Scene {
    Scene()
    {
        for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
            writeFile(f.start().file(QLatin1String(name)), bmp24(solid(8, 8, Qt::red)));
        QDir(f.start().path()).mkdir(QStringLiteral("out"));
        f.create();
        showActive(f.form());
        // The first showing builds the catalogue.
        for (int i = 0; i < 100 && f.form().Label1->text() == QStringLiteral("Label1"); ++i)
            QCoreApplication::processEvents();
    }
    void selectFirst()
    {
        f.form().ListView1->clearSelection();
        f.form().ListView1->item(0)->setSelected(true);
    }
    QStringList files() { return QDir(f.start().path()).entryList({QStringLiteral("*.bmp")}, QDir::Files); }
    QString out() { return f.start().file(QStringLiteral("out")); }

    MainWindowFixture f;
};

void chooseTarget(ScriptedModal& modal, const QString& dir)
{
    modal.form([dir](platform::ModalForm& form) {
        auto& d = static_cast<TForm5&>(form);
        d.Edit1->setText(dir);
        d.Okbutton->click();
    });
}

} // namespace

TEST(InputWhileBusy, ReachesAnIdleWindow)
{
    // The input of the cases below is live: in an idle window it asks twice and opens Move.
    Scene s;
    bool moveOpened = false;
    s.f.modal().answer(platform::mrCancel).answer(platform::mrCancel).form([&](platform::ModalForm& form) {
        moveOpened = form.windowTitle() == QStringLiteral("Move");
        static_cast<TForm5&>(form).CancelButton->click();
    });
    queueUserInput(s.f.form());
    QCoreApplication::processEvents();
    EXPECT_EQ(s.f.modal().texts(), (std::vector<QString>{QStringLiteral("Confirm File Delete"),
                                                         QStringLiteral("Confirm File Delete")}));
    EXPECT_TRUE(moveOpened);
    EXPECT_TRUE(s.f.modal().allUsed());
}

TEST(InputWhileBusy, IsDroppedDuringEveryLongCommand)
{
    struct Case {
        const char* name;
        // Scripts the command's own dialogs and boxes, and runs it.
        std::function<void(Scene&)> run;
        QStringList filesAfter;
        std::vector<QString> boxes;  // the command's own
    };
    const QStringList all{QStringLiteral("a.bmp"), QStringLiteral("b.bmp"), QStringLiteral("c.bmp")};
    const QStringList withoutA{QStringLiteral("b.bmp"), QStringLiteral("c.bmp")};
    auto printer = [](Scene& s) {
        s.f.modal().printer(true, [&s](QPrinter& p) {
            usePdfPrinter(p, s.f.start().file(QStringLiteral("sheet.pdf")), QSize(2000, 2000));
        });
    };
    const Case cases[] = {
        {"build", [](Scene& s) { s.f.form().UpdateListbox(); }, all, {}},
        {"conversion",
         [](Scene& s) {
             s.f.modal().form([&s](platform::ModalForm& form) {
                 auto& d = static_cast<TForm6&>(form);
                 d.PngButton->setChecked(true);
                 d.Edit1->setText(s.out());
                 d.BitBtn2->click();
             });
             s.f.form().Convert1Click();
         },
         all, {}},
        {"sheet printing", [&](Scene& s) { printer(s); s.f.form().PrintButtonClick(); }, all, {}},
        {"image printing", [&](Scene& s) { printer(s); s.f.form().Print2Click(); }, all, {}},
        {"copy",
         [](Scene& s) {
             chooseTarget(s.f.modal(), s.out());
             s.f.form().Copy1Click(s.f.form().Copy1);
         },
         all, {}},
        {"move",
         [](Scene& s) {
             chooseTarget(s.f.modal(), s.out());
             s.f.form().Copy1Click(s.f.form().Move1);
         },
         withoutA, {}},
        {"delete",
         [](Scene& s) {
             s.f.modal().answer(platform::mrOk);
             s.f.form().Delete1Click();
         },
         withoutA, {QStringLiteral("Confirm File Delete")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.selectFirst();
        InputWhenBusy input(s.f.form());
        platform::guarded([&] { c.run(s); });
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();

        EXPECT_GE(input.times, 1);
        // Any box or dialog but the command's own fails the test in the scripted seam.
        EXPECT_EQ(s.f.modal().texts(), c.boxes);
        EXPECT_TRUE(s.f.modal().allUsed());
        EXPECT_EQ(s.files(), c.filesAfter);
        EXPECT_TRUE(s.f.form().isEnabled());
        EXPECT_EQ(platform::app().screenCursor(), platform::crDefault);
    }
}
