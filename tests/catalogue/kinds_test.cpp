// The eight kinds, sorting, the directory pane and the thumb size dialog, in the real window.
#include "catalogue/thumbsize_dialog.h"
#include "catalogue/listfiles.h"
#include "platform/application.h"
#include "platform/directory_list_box.h"
#include "platform/header_control.h"
#include "platform/image_list.h"
#include "platform/list_view.h"
#include "platform/status_bar.h"
#include "support/mainwindow_fixture.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QToolButton>
#include <gtest/gtest.h>

using testing_support::MainWindowFixture;
using testing_support::bmp24;
using testing_support::solid;
using testing_support::writeFile;

namespace {

// Reads the rows of the list view itself, so the result is the order on screen.
QStringList captions(TForm1& form)
{
    QStringList out;
    for (int i = 0; i < form.ListView1->itemCount(); ++i)
        out << form.ListView1->caption(i);
    return out;
}

} // namespace

TEST(Kinds, EachKindListsItsOwnExtensionWithItsRendererAndSize)
{
    MainWindowFixture f;
    // There are ten files for eight kinds: .tif and .tiff belong to one kind, while e.jpeg is
    // there to show that the JPEG kind lists .jpg only.
    for (const char* name : {"a.bmp", "b.gif", "c.ico", "d.jpg", "e.jpeg", "f.pcx", "g.png",
                             "h.tif", "i.tiff", "j.wmf"})
        writeFile(f.start().file(QString::fromUtf8(name)), "garbage");
    f.create();
    TForm1& form = f.form();
    // The contents are garbage, so decoding fails and boxes may come up in numbers that do not
    // matter here. The items are listed all the same.
    f.modal().tolerateBoxes();
    // Each row ties a command to the menu item and button it must check through member pointers,
    // so one loop can run all the kinds against the same window.
    const struct {
        void (TForm1::*command)();
        QAction* TForm1::*item;
        QToolButton* TForm1::*button;
        QStringList listed;
        int size;
        bool sizeCommands;
    } kinds[] = {
        {&TForm1::BMP1Click, &TForm1::BMP1, &TForm1::BmpButton, {"a.bmp"}, 40, true},
        {&TForm1::Gif1Click, &TForm1::Gif1, &TForm1::GifButton, {"b.gif"}, 40, true},
        {&TForm1::Icon1Click, &TForm1::Icon1, &TForm1::IconButton, {"c.ico"}, 32, false},
        {&TForm1::Jpeg1Click, &TForm1::Jpeg1, &TForm1::JpegButton, {"d.jpg"}, 40, true},
        {&TForm1::Pcx1Click, &TForm1::Pcx1, &TForm1::PcxButton, {"f.pcx"}, 40, true},
        {&TForm1::Png1Click, &TForm1::Png1, &TForm1::PngButton, {"g.png"}, 40, true},
        {&TForm1::Tiff1Click, &TForm1::Tiff1, &TForm1::TiffButton, {"h.tif", "i.tiff"}, 40, true},
        {&TForm1::Wmf1Click, &TForm1::Wmf1, &TForm1::WmfButton, {"j.wmf"}, 40, true},
    };
    form.catalogue().ThumbWidth = 40;
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.listed.first().toStdString());
        (form.*k.command)();
        EXPECT_TRUE((form.*k.item)->isChecked());
        EXPECT_TRUE((form.*k.button)->isChecked());
        EXPECT_EQ(captions(form), k.listed);
        // ASSERT, because image(0) is read next and needs at least one image.
        ASSERT_EQ(form.ImageList1->count(), k.listed.size());
        EXPECT_EQ(form.ImageList1->image(0).size(), QSize(k.size, k.size));
        // The size commands are off for icons, whose size is fixed at 32, and must come back with
        // the next kind; the icon row stands between others to show both changes.
        EXPECT_EQ(form.ThumbSize1->isEnabled(), k.sizeCommands);
        EXPECT_EQ(form.ThumbSizeButton->isEnabled(), k.sizeCommands);
        // Exactly one kind is checked in the menu and one button down.
        int checked = 0;
        // Counts over all the items, so a kind left checked from the round before is noticed.
        for (QAction* a : {form.BMP1, form.Gif1, form.Icon1, form.Jpeg1, form.Pcx1, form.Png1, form.Tiff1, form.Wmf1})
            checked += a->isChecked();
        EXPECT_EQ(checked, 1);
    }
}

TEST(Kinds, IconThenBmpBringsBackTheThumbnailSize)
{
    // Neither value is the default of 40 or the icon size of 32, and the two differ, so the size
    // brought back can only have come from these settings.
    MainWindowFixture f("[Main]\nThumbSizew=70\nThumbSizeh=50\n");
    writeFile(f.start().file(QStringLiteral("a.bmp")), bmp24(solid(3, 3, Qt::red)));
    f.create();
    TForm1& form = f.form();
    form.Icon1Click();
    // Only the image list goes to 32 by 32. ThumbWidth keeps its 70, and that is where the BMP
    // command gets the size again.
    EXPECT_EQ(form.ImageList1->width(), 32);
    EXPECT_EQ(form.ImageList1->height(), 32);
    EXPECT_EQ(form.catalogue().ThumbWidth, 70);
    form.BMP1Click();
    EXPECT_EQ(form.ImageList1->width(), 70);
    EXPECT_EQ(form.ImageList1->height(), 50);
    EXPECT_TRUE(form.ThumbSize1->isEnabled());
    // The list must hold a thumbnail made at the restored size; the list's own width and height
    // alone would not show that the rebuild came after the change.
    ASSERT_EQ(form.ImageList1->count(), 1);
    EXPECT_EQ(form.ImageList1->image(0).size(), QSize(70, 50));
}

TEST(Sorting, OffRebuildsInScanOrderAndOnReSortsWithoutARebuild)
{
    MainWindowFixture f;
    const char* names[] = {"delta.bmp", "Alpha.bmp", "charlie.bmp", "bravo.bmp", "echo.bmp"};
    // Each file has its own colour, matched to names by position, so a thumbnail can be traced to
    // its file at the end.
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan};
    for (int i = 0; i < 5; ++i)
        writeFile(f.start().file(QString::fromUtf8(names[i])), bmp24(solid(4, 4, colours[i])));
    f.create();
    TForm1& form = f.form();
    // Sorting is on at the start, so the first build is expected in caption order.
    form.UpdateListbox();
    const QStringList sorted{QStringLiteral("Alpha.bmp"), QStringLiteral("bravo.bmp"), QStringLiteral("charlie.bmp"),
                             QStringLiteral("delta.bmp"), QStringLiteral("echo.bmp")};
    EXPECT_EQ(captions(form), sorted);

    // The scan order depends on the file system, so it is asked for and not written down.
    QStringList scan;
    ListFiles(f.start().path(), QStringLiteral("bmp"), scan);
    // Each call switches sorting over; this one turns it off.
    form.Sorted1Click();
    EXPECT_FALSE(form.Sorted1->isChecked());
    EXPECT_EQ(captions(form), scan);

    // Sorting on again only reorders what is there: a file removed meanwhile stays listed.
    QFile::remove(f.start().file(QStringLiteral("echo.bmp")));
    // A build writes its own texts into this panel, so a marker that survives the next click shows
    // that none was run.
    form.StatusBar1->setPanelText(0, QStringLiteral("untouched"));
    form.Sorted1Click();
    EXPECT_TRUE(form.Sorted1->isChecked());
    EXPECT_EQ(captions(form), sorted);
    EXPECT_EQ(form.StatusBar1->panelText(0), QStringLiteral("untouched"));
    // Each item still shows its own file's thumbnail.
    for (int i = 0; i < form.ListView1->itemCount(); ++i) {
        // Turns the caption into its position in names, which is also its position in colours. The
        // captions were just compared with the sorted list, so each one should be found.
        const int file = int(std::find_if(std::begin(names), std::end(names), [&](const char* n) {
                                 return form.ListView1->caption(i) == QString::fromUtf8(n);
                             }) - std::begin(names));
        // The image is fetched by the item's index and not by the row, because sorting moves the
        // rows while the images stay where they were added.
        const QImage thumb = form.ImageList1->image(form.ListView1->imageIndex(i));
        EXPECT_EQ(thumb.pixel(20, 20), colours[file].rgb()) << names[file];
    }
}

TEST(Layout, TheDirectoryDividerSetsThePaneAndMovesTheProgressBar)
{
    MainWindowFixture f;
    f.create();
    TForm1& form = f.form();
    form.HeaderControl1->setSectionWidth(0, 250);
    EXPECT_EQ(form.DirectoryListBox1->width(), 250);
    // The bar stands 75 to the right of the pane's width: 250 + 75 = 325, and 0 + 75 = 75 once the
    // pane is closed.
    EXPECT_EQ(form.ProgressBar1->x(), 325);
    // The second divider has no say over the pane or the bar, so both must stay put.
    form.HeaderControl1->setSectionWidth(1, 600);
    EXPECT_EQ(form.DirectoryListBox1->width(), 250);
    EXPECT_EQ(form.ProgressBar1->x(), 325);
    form.HeaderControl1->setSectionWidth(0, 0);
    // isVisibleTo() asks whether the pane would show if the form did, so the answer does not
    // depend on the form being on screen.
    EXPECT_FALSE(form.DirectoryListBox1->isVisibleTo(&form));
    EXPECT_EQ(form.ProgressBar1->x(), 75);
}

namespace {

// Opens the thumb size dialog through the command, types into its fields and presses OK.
// Returns the dialog's modal result after OK: mrOk when it closes, mrNone when it stays open.
int runDialog(MainWindowFixture& f, const QString& width, const QString& height)
{
    // Neither mrOk nor mrNone is expected to be -1, so a dialog that never opened cannot pass for
    // one that did.
    int result = -1;
    // The script runs while ThumbSize1Click() is showing the dialog. The texts are copied in;
    // result is taken by reference and is still alive then, as the command returns before this
    // function does.
    f.modal().form([=, &result](platform::ModalForm& form) {
        // The cast is unchecked and relies on the thumb size dialog being the next form to open.
        auto& dialog = static_cast<TForm2&>(form);
        dialog.Edit1->setText(width);
        dialog.Edit2->setText(height);
        dialog.okbutton->click();
        // Read straight after the click, while the dialog still exists, so it tells whether OK was
        // accepted.
        result = dialog.modalResult();
    });
    f.form().ThumbSize1Click();
    return result;
}

} // namespace

TEST(ThumbSizeDialog, AcceptsTwentyToOneHundredFiftyInEachField)
{
    // Tests both limits, 20 and 150, and the values just outside them, in each field in turn. The
    // other field is valid in each rejected row, so one bad field is enough to refuse the entry.
    const struct {
        const char* width;
        const char* height;
        bool accepted;
    } cases[] = {
        {"20", "150", true}, {"150", "20", true}, {"040", "41", true},
        {"19", "40", false}, {"151", "40", false}, {"40", "19", false}, {"40", "151", false},
    };
    for (const auto& c : cases) {
        // A new window for each row, so a size accepted in one cannot carry over to the next.
        MainWindowFixture f;
        writeFile(f.start().file(QStringLiteral("a.bmp")), bmp24(solid(3, 3, Qt::red)));
        f.create();
        // A rejected entry is expected to raise one box, which needs its answer before the dialog
        // opens.
        if (!c.accepted)
            f.modal().answer(platform::mrOk);
        const int result = runDialog(f, QString::fromUtf8(c.width), QString::fromUtf8(c.height));
        // A rejected entry keeps the dialog open for correction.
        EXPECT_EQ(result, c.accepted ? platform::mrOk : platform::mrNone) << c.width << "x" << c.height;
        TForm1& form = f.form();
        // toInt() reads base ten, so "040" is 40 and not the octal 32. After a rejection both
        // sides stay at the starting 40.
        const QSize expected = c.accepted ? QSize(QString::fromUtf8(c.width).toInt(), QString::fromUtf8(c.height).toInt())
                                          : QSize(40, 40);
        EXPECT_EQ(QSize(form.catalogue().ThumbWidth, form.catalogue().ThumbHeight), expected) << c.width << "x" << c.height;
        // The catalogue is rebuilt at the size in force, accepted or not.
        ASSERT_EQ(form.ImageList1->count(), 1);
        EXPECT_EQ(form.ImageList1->image(0).size(), expected);
        if (!c.accepted) {
            ASSERT_EQ(f.modal().boxes().size(), 1u);
            EXPECT_EQ(f.modal().boxes()[0].type, platform::MsgDlgType::mtError);
            EXPECT_EQ(f.modal().boxes()[0].text, QStringLiteral("Image Width Value Must Be In Range 20 To 150"));
        }
    }
}

TEST(ThumbSizeDialog, AnEmptyFieldIsTheConversionErrorReport)
{
    MainWindowFixture f;
    f.create();
    f.modal().answer(platform::mrOk);
    // Both fields are bad, but only one box is expected and it quotes the empty text: the width is
    // converted first, and its failure ends the attempt before the height is read.
    EXPECT_EQ(runDialog(f, QString(), QStringLiteral("x")), platform::mrNone);
    ASSERT_EQ(f.modal().boxes().size(), 1u);
    EXPECT_EQ(f.modal().boxes()[0].title, QStringLiteral("Pictavo"));
    EXPECT_EQ(f.modal().boxes()[0].text, QStringLiteral("'' is not a valid integer value."));
    // The failed conversion must leave the size as it was.
    EXPECT_EQ(f.form().catalogue().ThumbWidth, 40);
}

TEST(ThumbSizeDialog, CancelKeepsTheSizeAndStillRebuilds)
{
    MainWindowFixture f;
    writeFile(f.start().file(QStringLiteral("a.bmp")), bmp24(solid(3, 3, Qt::red)));
    f.create();
    f.modal().form([](platform::ModalForm& form) {
        auto& dialog = static_cast<TForm2&>(form);
        EXPECT_EQ(dialog.Edit1->text(), QStringLiteral("40"));  // filled on activation
        // 99 is within the allowed range, so only the cancel can keep it from taking effect.
        dialog.Edit1->setText(QStringLiteral("99"));
        dialog.cancelbutton->click();
    });
    f.form().ThumbSize1Click();
    EXPECT_EQ(f.form().catalogue().ThumbWidth, 40);
    // The count text is written by a build, so it shows that the catalogue was rebuilt even though
    // nothing was changed.
    EXPECT_EQ(f.form().Label1->text(), QStringLiteral("1 File"));
}

TEST(ThumbSizeDialog, TheKeyFilterLetsThroughUpToThreeDigitsBackspaceAndEnter)
{
    MainWindowFixture f;
    f.create();
    TForm2& dialog = f.form2();
    // A fourth digit is refused when the field holds three, while backspace (8) and Enter (13)
    // pass even then. Code 22 is refused in an empty field, so not every control character gets
    // through.
    const struct {
        const char* text;
        char16_t key;
        bool kept;
    } cases[] = {
        {"", u'7', true}, {"12", u'3', true}, {"123", u'4', false}, {"123", 8, true},
        {"123", 13, true}, {"1", u'a', false}, {"1", u'-', false}, {"1", u' ', false},
        {"1", u'.', false}, {"", 22, false},
    };
    for (const auto& c : cases) {
        dialog.Edit1->setText(QString::fromUtf8(c.text));
        // The filter takes the key by reference and refuses it by making it null, so each call
        // needs a fresh copy.
        QChar key(c.key);
        dialog.Edit1KeyPress(key);
        EXPECT_EQ(!key.isNull(), c.kept) << c.text << " + " << int(c.key);
        // The second field has a handler of its own and is put through the same rows.
        dialog.Edit2->setText(QString::fromUtf8(c.text));
        QChar key2(c.key);
        dialog.Edit2KeyPress(key2);
        EXPECT_EQ(!key2.isNull(), c.kept) << c.text << " + " << int(c.key);
    }
}

TEST(ThumbSizeDialog, KeysReachTheFieldsThroughTheFilterAndEscStillCancels)
{
    MainWindowFixture f;
    f.create();
    int result = -1;
    QString typed, deleted;
    f.modal().form([&](platform::ModalForm& form) {
        auto& dialog = static_cast<TForm2&>(form);
        dialog.Edit1->setText(QStringLiteral("4"));
        dialog.Edit1->setCursorPosition(1);
        // Starting from "4", the 5 makes "45", the letter and the minus are dropped, the 6 makes
        // "456", and the 7 finds the field full.
        for (auto [key, text] : {std::pair{Qt::Key_5, "5"}, std::pair{Qt::Key_A, "a"},
                                 std::pair{Qt::Key_Minus, "-"}, std::pair{Qt::Key_6, "6"},
                                 std::pair{Qt::Key_7, "7"}}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString::fromUtf8(text));
            // sendEvent delivers before it returns, so the event can live on the stack and the
            // text can be read right after the loop.
            QCoreApplication::sendEvent(dialog.Edit1, &press);
        }
        typed = dialog.Edit1->text();
        // Delete still edits the full field (X11 sends it with the text DEL).
        dialog.Edit1->setCursorPosition(0);
        // With the cursor at 0, Delete removes the 4 and leaves "56". Its text is no digit, so a
        // filter that judged by the text alone would swallow the key.
        QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QStringLiteral("\x7f"));
        QCoreApplication::sendEvent(dialog.Edit1, &del);
        deleted = dialog.Edit1->text();
        // Escape carries a control character as its text too, and must get past the field to the
        // dialog in order to cancel it.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
        QCoreApplication::sendEvent(dialog.Edit1, &escape);
        result = dialog.modalResult();
    });
    f.form().ThumbSize1Click();
    EXPECT_EQ(typed, QStringLiteral("456"));  // letters and a fourth digit are refused
    EXPECT_EQ(deleted, QStringLiteral("56"));
    EXPECT_EQ(result, platform::mrCancel);
    // The field held the valid number 56 at the end, and cancelling must still leave the size at
    // 40.
    EXPECT_EQ(f.form().catalogue().ThumbWidth, 40);
}
