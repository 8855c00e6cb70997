/*
 * Rings the control that the keyboard reached, lets Return and Enter press buttons, and holds the
 * focus of a control while it is disabled. One event filter on the controls does the first two:
 * focus and mouse events choose the ringed control, and its paint event draws the ring. Focus
 * handed back by setEnabled carries the window activation reason, which leaves an existing ring
 * alone.
 */
#include "keyboardfocus.h"

#include <QAbstractButton>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>

namespace zonedial {

namespace {

// The panel's two tones: at least 3:1 against the look of every control
// under one of them (the off-white on the dark grey and the blue frames,
// the dark grey on the green accent).
const QColor ringOuter(0x40, 0x40, 0x40);
const QColor ringInner(0xed, 0xf2, 0xf4);
constexpr int toneWidth = 2;

bool byKeyboard(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
           reason == Qt::ShortcutFocusReason;
}

} // namespace

KeyboardFocus::KeyboardFocus(const QList<QWidget *> &controls, QObject *parent) : QObject(parent)
{
    for (QWidget *control : controls)
        control->installEventFilter(this);
}

void KeyboardFocus::setEnabled(const QList<QWidget *> &controls, bool enabled)
{
    for (QWidget *control : controls) {
        // The focus is dropped while the control is still enabled, so disabling it finds none to
        // pass on. The window's focusWidget() also names the control while the window is inactive,
        // when hasFocus() is false.
        if (!enabled && control->isEnabled() && control->window()->focusWidget() == control) {
            focusHeldFor = control;
            control->clearFocus();
        }
        control->setEnabled(enabled);
    }
    // A held control that is still disabled stays held for a later call.
    if (!focusHeldFor || !focusHeldFor->isEnabled())
        return;
    // As when the window's focus comes back: a ring it had stays.
    if (!focusHeldFor->window()->focusWidget())
        focusHeldFor->setFocus(Qt::ActiveWindowFocusReason);
    focusHeldFor = nullptr;
}

bool KeyboardFocus::eventFilter(QObject *watched, QEvent *event)
{
    auto *control = static_cast<QWidget *>(watched);
    switch (event->type()) {
    case QEvent::FocusIn: {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (byKeyboard(reason))
            ringAround(control);
        else if (reason != Qt::ActiveWindowFocusReason || ringed != control)
            ringAround(nullptr);
        break;
    }
    // The control stays in ringed; the repaint loses the ring because painting it also requires
    // hasFocus().
    case QEvent::FocusOut:
        control->update();
        break;
    // A click on a control that already has the focus brings no FocusIn, so the ring is removed
    // here.
    case QEvent::MouseButtonPress:
        ringAround(nullptr);
        break;
    case QEvent::KeyPress: {
        auto *button = qobject_cast<QAbstractButton *>(control);
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (button && (key == Qt::Key_Return || key == Qt::Key_Enter) &&
            !static_cast<QKeyEvent *>(event)->isAutoRepeat()) {
            button->animateClick();
            return true;
        }
        break;
    }
    case QEvent::Paint:
        // The control paints itself first, and the ring goes over it.
        if (control == ringed && control->hasFocus() && !painting) {
            // Calling event() directly bypasses event filters, and the flag keeps a paint arriving
            // meanwhile from nesting. The cast is needed because event() is protected in QWidget.
            painting = true;
            static_cast<QObject *>(control)->event(event);
            painting = false;
            paintRing(control);
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

void KeyboardFocus::ringAround(QWidget *control)
{
    if (ringed == control)
        return;
    if (ringed)
        ringed->update();
    // update() only schedules a paint, so the old and the new control both paint after this
    // assignment.
    ringed = control;
    if (ringed)
        ringed->update();
}

void KeyboardFocus::paintRing(QWidget *control)
{
    QPainter painter(control);
    const QRect edge = control->rect();
    // QRect's right() and bottom() are the last pixel inside: at width 100, right() is 99 and a
    // band of 2 starts at 98.
    const auto frame = [&painter](const QRect &outer, int width, const QColor &colour) {
        painter.fillRect(QRect(outer.left(), outer.top(), outer.width(), width), colour);
        painter.fillRect(QRect(outer.left(), outer.bottom() - width + 1, outer.width(), width),
                         colour);
        painter.fillRect(QRect(outer.left(), outer.top(), width, outer.height()), colour);
        painter.fillRect(QRect(outer.right() - width + 1, outer.top(), width, outer.height()),
                         colour);
    };
    frame(edge, toneWidth, ringOuter);
    frame(edge.adjusted(toneWidth, toneWidth, -toneWidth, -toneWidth), toneWidth, ringInner);
}

} // namespace zonedial
