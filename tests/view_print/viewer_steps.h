// What the viewer tests do as a user would: let the platform deliver what is pending, press a
// key in a window, view the catalogue items of some captions.
#pragma once

#include "app/main_window.h"
#include "platform/list_view.h"

#include <QApplication>
#include <QKeyEvent>
#include <QStringList>
#include <QWidget>

namespace viewer_steps {

// Lets the platform deliver the showing and activation of windows.
inline void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

inline void press(QWidget& window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent down(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(&window, &down);
    settle();
}

// Selects the items with these captions, and only them.
inline void select(TForm1& form, const QStringList& captions)
{
    form.ListView1->clearSelection();
    for (int i = 0; i < form.ListView1->itemCount(); ++i)
        if (captions.contains(form.ListView1->caption(i)))
            form.ListView1->item(i)->setSelected(true);
}

// View with these items selected.
inline void view(TForm1& form, const QStringList& captions)
{
    select(form, captions);
    form.ViewButtonClick();
    settle();
}

} // namespace viewer_steps
