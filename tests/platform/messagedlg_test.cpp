#include "platform/application.h"
#include "platform/errors.h"
#include "platform/messagedlg.h"
#include "platform/modal.h"
#include "support/scripted_modal.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace platform;
using testing_support::ScriptedModalScope;

namespace {

// One set of buttons with the box description expected from it.
struct BoxCase {
    MsgDlgButtons buttons;
    std::vector<MsgDlgBtn> order;
    MsgDlgBtn defaultButton;
    // The result Esc gives, which need not belong to a button on the box.
    int escapeResult;
};

} // namespace

TEST(MessageBoxRules, OrderDefaultAndEscape)
{
    // Buttons appear in one fixed order, however the flags are combined. In these cases the
    // default is OK if present, then Yes, then Retry, else the first button. Esc gives Cancel if
    // that button is present, then No, then OK, and mrCancel when none of them is there. So Yes,
    // No and OK together default to OK, while Esc answers No.
    const BoxCase cases[] = {
        {mbOK, {mbOK}, mbOK, mrOk},
        {mbYesNo, {mbYes, mbNo}, mbYes, mrNo},
        {mbYesNoCancel, {mbYes, mbNo, mbCancel}, mbYes, mrCancel},
        {mbOKCancel, {mbOK, mbCancel}, mbOK, mrCancel},
        {mbCancel | mbOK, {mbOK, mbCancel}, mbOK, mrCancel},
        {mbNo | mbYes | mbOK, {mbYes, mbNo, mbOK}, mbOK, mrNo},
        {mbIgnore | mbRetry | mbAbort, {mbAbort, mbRetry, mbIgnore}, mbRetry, mrCancel},
        {mbHelp | mbAll | mbAbort, {mbAbort, mbAll, mbHelp}, mbAbort, mrCancel},
        {mbHelp | mbOK, {mbOK, mbHelp}, mbOK, mrOk},
        {mbAll | mbIgnore | mbRetry | mbAbort | mbCancel | mbOK | mbNo | mbYes | mbHelp,
         {mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbHelp}, mbOK, mrCancel},
    };
    for (const BoxCase& c : cases) {
        const MessageBox box = makeMessageBox("text", MsgDlgType::mtWarning, c.buttons);
        EXPECT_EQ(box.buttons, c.order) << c.buttons;
        EXPECT_EQ(box.defaultButton, c.defaultButton) << c.buttons;
        EXPECT_EQ(box.escapeResult, c.escapeResult) << c.buttons;
    }
}

TEST(MessageBoxRules, TitleFollowsType)
{
    // Four types have a title of their own; mtCustom takes the application's name.
    const std::pair<MsgDlgType, const char*> cases[] = {
        {MsgDlgType::mtWarning, "Warning"},
        {MsgDlgType::mtError, "Error"},
        {MsgDlgType::mtInformation, "Information"},
        {MsgDlgType::mtConfirmation, "Confirm"},
        {MsgDlgType::mtCustom, "Pictavo"},
    };
    for (const auto& [type, title] : cases)
        EXPECT_EQ(makeMessageBox("t", type, mbOK).title.toStdString(), title);
}

TEST(MessageBoxRules, MessageDlgGoesThroughTheSeam)
{
    ScriptedModalScope scripted;
    // The answer has to be queued first, because MessageDlg returns only once it has one.
    scripted->answer(mrNo);
    EXPECT_EQ(MessageDlg("Delete?", MsgDlgType::mtConfirmation, mbYesNo), mrNo);
    ASSERT_EQ(scripted->boxes().size(), 1u);
    const auto& box = scripted->boxes()[0];
    EXPECT_EQ(box.title, "Confirm");
    EXPECT_EQ(box.text, "Delete?");
    EXPECT_EQ(box.type, MsgDlgType::mtConfirmation);
    EXPECT_EQ(box.buttons, (std::vector<MsgDlgBtn>{mbYes, mbNo}));
}

// The real dialog, driven from inside its own event loop.
namespace {

// What the dialog showed, copied while it was still open so that it can be checked after the call
// returns.
struct Seen {
    QStringList captions;
    QString defaultCaption;
    QString title;
};

// Shows the box and runs act on it. messageBox blocks until the box is closed, so the action is
// put on a zero timer beforehand and fires inside the dialog's own event loop. The return value is
// the box's result.
int showAndThen(const MessageBox& box, Seen& seen, std::function<void(QWidget*)> act)
{
    // Capturing seen by reference relies on the timer firing while messageBox below is still
    // running.
    QTimer::singleShot(0, [&seen, act] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog) {
            ADD_FAILURE() << "no modal dialog";
            return;
        }
        // Recorded before act runs, since act is expected to close the dialog.
        seen.title = dialog->windowTitle();
        for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
            seen.captions << b->text();
            if (b->isDefault())
                seen.defaultCaption = b->text();
        }
        act(dialog);
        // A box that the action failed to close would hang the run; end it as a failure.
        QTimer::singleShot(5000, dialog, [dialog] {
            // The dialog is the timer's context object, so this does not run once the dialog has
            // been destroyed and the pointer is valid here.
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the box did not close";
                // Hiding a QDialog ends its modal loop, which lets messageBox return.
                dialog->hide();
            }
        });
    });
    ScreenModal screen;
    return screen.messageBox(box);
}

} // namespace

TEST(ScreenMessageBox, ShowsButtonsInOrderAndAnswers)
{
    const MessageBox box = makeMessageBox("Overwrite?", MsgDlgType::mtConfirmation, mbYesNoCancel);

    Seen seen;
    const int pressed = showAndThen(box, seen, [](QWidget* d) {
        for (QPushButton* b : d->findChildren<QPushButton*>())
            if (b->text() == "&No")
                b->click();
    });
    EXPECT_EQ(pressed, mrNo);
    // The ampersand marks the access key; Cancel has none.
    EXPECT_EQ(seen.captions, (QStringList{"&Yes", "&No", "Cancel"}));
    EXPECT_EQ(seen.defaultCaption, "&Yes");
    EXPECT_EQ(seen.title, "Confirm");

    Seen escSeen;
    const int escaped = showAndThen(box, escSeen, [](QWidget* d) {
        // Sent to the dialog itself, not to a button. This box has a Cancel button, so the answer
        // is mrCancel.
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(d, &esc);
    });
    EXPECT_EQ(escaped, mrCancel);

    // Enter presses the default button, or the button the user has moved to.
    for (const char* focused : {"&Yes", "&No"}) {
        Seen enterSeen;
        const int entered = showAndThen(box, enterSeen, [focused](QWidget* d) {
            for (QPushButton* b : d->findChildren<QPushButton*>()) {
                if (b->text() == focused) {
                    b->setFocus();
                    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                    // sendEvent delivers straight to the button, so the key arrives even if the
                    // window is not active.
                    QApplication::sendEvent(b, &enter);
                }
            }
        });
        // With the focus on No, Enter gives mrNo although Yes is the default button.
        EXPECT_EQ(entered, QString(focused) == "&Yes" ? mrYes : mrNo) << focused;
    }
}

// Esc answers OK on a box whose only button is OK; its close box still declines.
TEST(ScreenMessageBox, CloseBoxAnswersCancelWhateverTheButtons)
{
    // None of these boxes has a Cancel button, yet closing the window gives mrCancel. For Yes and
    // No that differs from Esc, which gives mrNo, so a caller has to expect mrCancel from any of
    // them.
    const std::pair<MsgDlgButtons, int> cases[] = {
        {mbYesNo, mrCancel}, {mbOK, mrCancel}, {mbAbort | mbRetry | mbIgnore, mrCancel}};
    for (const auto& [buttons, expected] : cases) {
        Seen seen;
        const int result = showAndThen(makeMessageBox("x", MsgDlgType::mtWarning, buttons), seen,
                                       [](QWidget* d) { d->close(); });
        EXPECT_EQ(result, expected) << buttons;
    }
    Seen seen;
    const int escaped = showAndThen(makeMessageBox("x", MsgDlgType::mtConfirmation, mbOK), seen, [](QWidget* d) {
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(d, &esc);
    });
    EXPECT_EQ(escaped, mrOk);
}

TEST(GeneralErrorReport, TitledWithTheAppAndAFullStop)
{
    ScriptedModalScope scripted;
    // One answer for each of the three boxes reported below.
    scripted->answer(mrOk).answer(mrOk).answer(mrOk);
    // guarded catches the exception and reports it as a box; code 2 reads as File not found.
    guarded([] { throw EInOutError(2); });
    app().ShowException(Error("Unable to write to Pictavo.Ini"));
    // This text already ends in a full stop and must not get a second one.
    app().ShowException(std::runtime_error("Already ends."));
    ASSERT_EQ(scripted->boxes().size(), 3u);
    EXPECT_EQ(scripted->texts(),
              (std::vector<QString>{"File not found.", "Unable to write to Pictavo.Ini.",
                                    "Already ends."}));
    for (const auto& box : scripted->boxes()) {
        // The type is mtError, but the title is the application's name, not the Error that
        // makeMessageBox gives that type.
        EXPECT_EQ(box.title, "Pictavo");
        EXPECT_EQ(box.type, MsgDlgType::mtError);
        EXPECT_EQ(box.buttons, std::vector<MsgDlgBtn>{mbOK});
    }
}
