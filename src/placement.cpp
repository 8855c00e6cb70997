#include "placement.h"

#include <algorithm>

namespace zonedial {

QPoint visiblePosition(const QPoint &stored, const QSize &windowSize, const QVector<QRect> &screens,
                       const QRect &primaryAvailable)
{
    const QRect window(stored, windowSize);
    const bool onAScreen = std::any_of(screens.cbegin(), screens.cend(), [&](const QRect &screen) {
        return screen.intersects(window);
    });
    if (onAScreen)
        return stored;

    QRect centred(QPoint(), windowSize);
    centred.moveCenter(primaryAvailable.center());
    // A window larger than the screen keeps its top-left corner reachable.
    return QPoint(std::max(centred.left(), primaryAvailable.left()),
                  std::max(centred.top(), primaryAvailable.top()));
}

} // namespace zonedial
