#include "volumereadout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <cmath>

namespace zonedial {

void VolumeReadout::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QString shown = text();
    if (shown.isEmpty())
        return;
    const QRectF area = contentsRect();
    const QFontMetricsF metrics(font());
    // The line placed where its ink, not the line, is in the middle, and
    // drawn as a label draws its text, centred in a box about that place.
    const qreal inkMiddle = metrics.tightBoundingRect(shown).center().y(); // from the baseline
    const qreal lineMiddle =
        area.center().y() - inkMiddle - metrics.ascent() + metrics.height() / 2;
    const int half = int(std::ceil(metrics.height()));
    const QRect line(int(area.left()), qRound(lineMiddle) - half, int(area.width()), 2 * half);
    QStyleOption option;
    option.initFrom(this);
    style()->drawItemText(&painter, line, int(alignment()), option.palette, isEnabled(), shown,
                          foregroundRole());
}

} // namespace zonedial
