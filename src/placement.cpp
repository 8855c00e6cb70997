/*
 * Judges from plain rectangles and a platform name, without touching a window, whether a
 * remembered position is usable.
 */
#include "placement.h"

#include <algorithm>

namespace zonedial {

QPoint visiblePosition(const QPoint &stored, const QSize &windowSize,
                       const QVector<QRect> &availableAreas, const QRect &primaryAvailable)
{
    // One pixel high: with stored y at -30 and areas starting at 0, nothing intersects, however
    // much of the window's body would show.
    const QRect topEdge(stored, QSize(windowSize.width(), 1));
    const bool titleBarOnAScreen =
        std::any_of(availableAreas.cbegin(), availableAreas.cend(),
                    [&](const QRect &area) { return area.intersects(topEdge); });
    if (titleBarOnAScreen)
        return stored;

    QRect centred(QPoint(), windowSize);
    centred.moveCenter(primaryAvailable.center());
    // A window larger than the screen keeps its top-left corner reachable.
    return QPoint(std::max(centred.left(), primaryAvailable.left()),
                  std::max(centred.top(), primaryAvailable.top()));
}

bool knowsWindowPositions(const QString &platformName)
{
    // A prefix match, so variants such as wayland-egl count too.
    return !platformName.startsWith(QLatin1String("wayland"));
}

} // namespace zonedial
