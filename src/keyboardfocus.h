// The panel used from the keyboard: a control that the keyboard moved the
// focus to shows a ring, in both of the panel's tones so that it stands out on
// the dark controls and on the green ones; and Return and Enter press a
// focused button, as Space does. Controls focused otherwise, by a click or at
// start, look as they always have.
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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ringAround(QWidget *control);
    void paintRing(QWidget *control);

    // The control the keyboard moved the focus to, while it keeps it; also
    // while the window is away, so that the ring is back with the window.
    QPointer<QWidget> ringed;
    bool painting = false;
};

} // namespace zonedial
