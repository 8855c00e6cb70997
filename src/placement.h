// Where the window opens, given the position it was last seen at.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QVector>

namespace zonedial {

// The stored position when a window of windowSize placed there overlaps one of
// the screens; otherwise a position that centres the window on the primary
// screen's available area, so a monitor that has gone away cannot hide it.
QPoint visiblePosition(const QPoint &stored, const QSize &windowSize, const QVector<QRect> &screens,
                       const QRect &primaryAvailable);

} // namespace zonedial
