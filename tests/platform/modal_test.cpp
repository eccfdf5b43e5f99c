/*
 * Checks modal dialogs in two ways: with scripted answers that take the user's place, and with
 * ScreenModal, which waits on a real event loop. Scripted tests queue their answers first and then
 * call through modal(), which a ScriptedModalScope redirects for as long as it lives. Screen tests
 * post a zero timer before the blocking call, because nothing after that call runs until the
 * dialog has closed. OkForm serves both kinds and records what its handler saw and how often it
 * was activated.
 */
#include "platform/application.h"
#include "platform/errors.h"
#include "platform/modal.h"
#include "support/scripted_modal.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using namespace platform;
using testing_support::ScriptedModal;
using testing_support::ScriptedModalScope;

namespace {

// A dialog whose OK handler notes the modal result it finds, like the copy dialog does.
class OkForm : public ModalForm {
public:
    OkForm()
    {
        ok = new BitBtn(BitBtnKind::bkOK, "OK", this, this);
        cancel = new BitBtn(BitBtnKind::bkCancel, "Cancel", this, this);
        bind(ok, &QPushButton::clicked, this, [this] { resultInHandler = modalResult(); });
    }
    void FormActivate() override { ++activations; }

    BitBtn* ok;
    BitBtn* cancel;
    // Stays -1 until the OK handler runs, which is how CloseBoxAnswersCancel tells that closing
    // the form did not pass through OK.
    int resultInHandler = -1;
    int activations = 0;
};

// A real modal loop that the code fails to end would hang the run; end it as a failure.
void watchdog(QDialog& dialog)
{
    // The dialog is also the timer's context object, so if it is destroyed before the five seconds
    // are up the callback is dropped and the captured reference is not used.
    QTimer::singleShot(5000, &dialog, [&dialog] {
        if (dialog.isVisible()) {
            ADD_FAILURE() << "the dialog did not close";
            // Hiding a QDialog ends its exec() loop, so the blocked call can return and the test
            // run goes on.
            dialog.hide();
        }
    });
}

} // namespace

TEST(ScriptedForm, OkResultIsSetBeforeTheClickHandler)
{
    ScriptedModalScope scripted;
    OkForm form;
    // The step runs while showModal is in progress. click() calls its handlers before it returns,
    // so resultInHandler is filled by the time the step ends.
    scripted->form([](ModalForm& f) { static_cast<OkForm&>(f).ok->click(); });
    EXPECT_EQ(modal().showModal(form), mrOk);
    EXPECT_EQ(form.resultInHandler, mrOk);
    EXPECT_EQ(form.activations, 1);
    EXPECT_TRUE(scripted->allUsed());
}

TEST(ScriptedForm, EachShowingStartsWithoutResult)
{
    ScriptedModalScope scripted;
    OkForm form;
    // Steps are used up in order, one for each showing. The second does nothing on purpose: a
    // result left over from the first showing would come back as mrCancel instead of mrNone.
    scripted->form([](ModalForm& f) { static_cast<OkForm&>(f).cancel->click(); })
        .form([](ModalForm&) {});
    EXPECT_EQ(modal().showModal(form), mrCancel);
    EXPECT_EQ(modal().showModal(form), mrNone);
    EXPECT_EQ(form.activations, 2);
}

TEST(ScriptedModalItself, FailsOnWhatNobodyScripted)
{
    // The macro demands exactly one failure, with this text in it. The inner EXPECT_EQ must
    // therefore hold: an unscripted box reports its message and still answers mrNo, so the code
    // under test can carry on.
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedModalScope scripted;
            EXPECT_EQ(MessageDlg("Surprise", MsgDlgType::mtWarning, mbYesNo), mrNo);
        },
        "Surprise");
    // Likewise for forms: one failure is reported, and the unscripted form comes back as mrCancel.
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedModalScope scripted;
            OkForm form;
            EXPECT_EQ(modal().showModal(form), mrCancel);
        },
        "unexpected modal form");
    // A scripted answer has to be one of the box's own buttons; mrOk is not on a Yes/No box.
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedModalScope scripted;
            scripted->answer(mrOk);
            MessageDlg("Delete?", MsgDlgType::mtConfirmation, mbYesNo);
        },
        "not a button");

    ScriptedModalScope scripted;
    // Once boxes are tolerated, an unscripted one is no failure. It is answered mrYes here, not
    // mrNo as above, and is still recorded in boxes().
    scripted->tolerateBoxes();
    EXPECT_EQ(MessageDlg("Fine", MsgDlgType::mtConfirmation, mbYesNo), mrYes);
    EXPECT_EQ(scripted->boxes().size(), 1u);
}

TEST(ScriptedModalItself, ScopeRestoresThePrevious)
{
    // Scopes nest like a stack. Addresses are compared, since what matters is which object modal()
    // hands out after each scope ends.
    ModalInteraction* outer = &modal();
    {
        ScriptedModalScope a;
        EXPECT_EQ(&modal(), &*a);
        {
            ScriptedModalScope b;
            EXPECT_EQ(&modal(), &*b);
        }
        EXPECT_EQ(&modal(), &*a);
    }
    EXPECT_EQ(&modal(), outer);
}

TEST(ScriptedModalItself, ChooserAsksBeforeCreating)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString declined = tmp.filePath("no/such");
    const QString wanted = tmp.filePath("new/deep");
    ScriptedModalScope scripted;
    // Read as a dialogue: pick the first folder, refuse to create it, get the chooser again, pick
    // the second, agree. One selectDirectory call uses up all four steps, and the question is
    // asked twice.
    scripted->directory(true, declined).answer(mrNo).directory(true, wanted).answer(mrYes);
    QString dir;
    ASSERT_TRUE(modal().selectDirectory(dir, {true, true, true}));
    EXPECT_EQ(dir, wanted);
    EXPECT_TRUE(QDir(wanted).exists());
    EXPECT_FALSE(QDir(declined).exists());
    EXPECT_EQ(scripted->texts(),
              (std::vector<QString>(2, "The specified directory does not exist. Create it?")));
}

// The real modal loop: the button's result closes the form, the handler still sees it.
TEST(ScreenForm, OkClosesWithItsResult)
{
    OkForm form;
    // Queued now, but fires only once showModal is processing events, when the form is up and can
    // take the click.
    QTimer::singleShot(0, &form, [&form] { form.ok->click(); });
    watchdog(form);
    ScreenModal screen;
    EXPECT_EQ(screen.showModal(form), mrOk);
    EXPECT_EQ(form.resultInHandler, mrOk);
    EXPECT_EQ(form.activations, 1);
    EXPECT_FALSE(form.isVisible());
}

TEST(ScreenForm, CloseBoxAnswersCancel)
{
    OkForm form;
    // Closes the form without touching a button, so the result has to come from the form's own
    // closing.
    QTimer::singleShot(0, &form, [&form] { form.close(); });
    watchdog(form);
    ScreenModal screen;
    EXPECT_EQ(screen.showModal(form), mrCancel);
    EXPECT_EQ(form.resultInHandler, -1);
}

// The real chooser confirms through the same rules: No keeps it open, Yes creates the
// directory with its parents, and a directory that cannot be made is raised to the caller.
TEST(ScreenChooser, AsksThenCreatesOrRaises)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString wanted = tmp.filePath("new/deep");
    ScriptedModalScope scripted;  // answers the question box
    scripted->answer(mrNo).answer(mrYes);
    bool openAfterNo = false;
    auto typeAndConfirm = [&](const QString& path, bool twice) {
        // path and twice are copied because typeAndConfirm has returned long before the timer
        // fires. The rest is captured by reference and lives in the test body, which is blocked in
        // selectDirectory meanwhile.
        QTimer::singleShot(0, [&, path, twice] {
            auto* chooser = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(chooser, nullptr);
            watchdog(*chooser);
            // As the user types it into the name field.
            auto* field = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(field, nullptr);
            field->setText(path);
            // Lets the dialog react to the new text before the button's state is looked at.
            QApplication::processEvents();
            // Choose stays pressable for a directory that is yet to be made.
            auto* buttons = chooser->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            ASSERT_NE(buttons, nullptr);
            EXPECT_TRUE(buttons->button(QDialogButtonBox::Open)->isEnabled());
            chooser->accept();
            // The first accept() meets the scripted No and must leave the chooser open; the second
            // meets the Yes and ends it.
            if (twice) {
                openAfterNo = chooser->isVisible();
                chooser->accept();
            }
        });
    };
    ScreenModal screen;
    QString dir;
    typeAndConfirm(wanted, true);
    ASSERT_TRUE(screen.selectDirectory(dir, {true, true, true}));
    EXPECT_TRUE(openAfterNo);
    EXPECT_EQ(dir, wanted);
    EXPECT_TRUE(QDir(wanted).exists());
    EXPECT_EQ(scripted->texts(),
              (std::vector<QString>(2, "The specified directory does not exist. Create it?")));

    // Under a plain file no directory can be made.
    QFile file(tmp.filePath("plain"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The question comes before the attempt to create, so this failing case needs a Yes as well.
    scripted->answer(mrYes);
    typeAndConfirm(tmp.filePath("plain/sub"), false);
    // A value to recognise: the caller's string must be left alone when the call raises.
    QString unchanged = QStringLiteral("kept");
    EXPECT_THROW(screen.selectDirectory(unchanged, {true, true, true}), EInOutError);
    EXPECT_EQ(unchanged, QStringLiteral("kept"));
}
