// What the panel tells assistive technology beyond what Qt's own interfaces
// say: which receiver state a button stands for, the volume in decibels, and
// no volume set through it while the dial is disabled.
#pragma once

#include <QtGlobal>

QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

namespace zonedial::accessibility {

// Makes the interfaces below the ones of the panel's buttons and dial.
void installPanelInterfaces();

// Whether a button stands for what the receiver is in now: the power on, or
// the input selected. Assistive technology reads it as the button's checked
// state, and hears when it changes.
void setSelected(QWidget *button, bool selected);

} // namespace zonedial::accessibility
