// Where the window opens, given the position it was last seen at.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>

namespace zonedial {

// The stored position when the title bar of a window of windowSize placed
// there, its top edge, lies on one of the screens' available areas; otherwise
// a position that centres the window on the primary screen's available area,
// so that neither a monitor that has gone away nor a position above the
// screen can leave the window out of the user's reach.
QPoint visiblePosition(const QPoint &stored, const QSize &windowSize,
                       const QVector<QRect> &availableAreas, const QRect &primaryAvailable);

// Whether the toolkit's platform integration of that name tells a program
// where its windows are. Wayland's does not: there every window seems to be
// at the screen's origin.
bool knowsWindowPositions(const QString &platformName);

} // namespace zonedial
