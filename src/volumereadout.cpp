#include "volumereadout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyleOption>

namespace zonedial {

void VolumeReadout::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QString shown = text();
    if (shown.isEmpty())
        return;
    // The baseline where the ink's middle is the frame's, to the device
    // pixel: a label's text box is placed in whole logical pixels, which at
    // 125 % are more than a device pixel.
    const QRectF area = contentsRect();
    const QFontMetricsF metrics(font(), this);
    const QRectF ink = metrics.tightBoundingRect(shown); // about the baseline's start
    const QPointF baseline(area.center().x() - metrics.horizontalAdvance(shown) / 2,
                           area.center().y() - ink.center().y());
    // In the label's own colour for its state, as the style draws a label.
    QStyleOption option;
    option.initFrom(this);
    painter.setPen(option.palette.color(foregroundRole()));
    painter.setFont(font());
    painter.drawText(baseline, shown);
}

} // namespace zonedial
