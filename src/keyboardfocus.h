// The panel used from the keyboard: a control that the keyboard moved the
// focus to shows a ring, in both of the panel's tones so that it stands out on
// the dark controls and on the green ones; and Return and Enter press a
// focused button, as Space does. Controls focused otherwise, by a click or at
// start, look as they always have. Controls that the panel disables and
// enables again keep the focus where the user put it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace zonedial {

class KeyboardFocus : public QObject
{
    Q_OBJECT

public:
    KeyboardFocus(const QList<QWidget *> &controls, QObject *parent = nullptr);

    // Enables or disables controls without moving the focus on. Qt gives the
    // focus of a control it disables to the next one, where a key meant for
    // the first would press the other; here the focus goes nowhere instead,
    // and is back on that control once it is enabled again, unless the user
    // has put it elsewhere meanwhile.
    void setEnabled(const QList<QWidget *> &controls, bool enabled);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ringAround(QWidget *control);
    void paintRing(QWidget *control);

    // The control the keyboard moved the focus to, while it keeps it; also
    // while the window is away, so that the ring is back with the window.
    QPointer<QWidget> ringed;
    bool painting = false;
    // The control that had the focus when it was disabled.
    QPointer<QWidget> focusHeldFor;
};

} // namespace zonedial
