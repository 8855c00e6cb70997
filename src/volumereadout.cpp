#include "volumereadout.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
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
    // The baseline where the ink's middle is the frame's, to the device
    // pixel: a label's text box is placed in whole logical pixels, which at
    // 125 % are more than a device pixel.
    const qreal ratio = devicePixelRatioF();
    const QRectF area = contentsRect();
    const QRectF ink = inkOf(shown, ratio);
    const QFontMetricsF metrics(font(), this);
    const qreal x = area.center().x() - metrics.horizontalAdvance(shown) / 2;
    // On a whole device pixel, as the glyphs were measured.
    const qreal y = std::round((area.center().y() - ink.center().y()) * ratio) / ratio;
    // In the label's own colour for its state, as the style draws a label.
    QStyleOption option;
    option.initFrom(this);
    painter.setPen(option.palette.color(foregroundRole()));
    painter.setFont(font());
    painter.drawText(QPointF(x, y), shown);
}

QRectF VolumeReadout::inkOf(const QString &text, qreal ratio)
{
    if (text == measuredText && font() == measuredFont && ratio == measuredRatio)
        return measuredInk;
    const QFontMetricsF metrics(font(), this);
    const qreal margin = metrics.height();
    const QSizeF room(metrics.horizontalAdvance(text) + 2 * margin, 3 * margin);
    QImage image((room * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    // The baseline's start on a whole device pixel.
    const QPointF origin(std::round(margin * ratio) / ratio,
                         std::round(2 * margin * ratio) / ratio);
    {
        QPainter painter(&image);
        painter.setFont(font());
        painter.setPen(Qt::black);
        painter.drawText(origin, text);
    }
    int top = image.height();
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) > 0) {
                top = std::min(top, y);
                bottom = y;
                break;
            }
        }
    }
    measuredText = text;
    measuredFont = font();
    measuredRatio = ratio;
    // Only the ink's height is used; its width is the font's advance.
    measuredInk = bottom < 0 ? metrics.tightBoundingRect(text)
                             : QRectF(0, top / ratio - origin.y(), metrics.horizontalAdvance(text),
                                      (bottom + 1 - top) / ratio);
    return measuredInk;
}

} // namespace zonedial
