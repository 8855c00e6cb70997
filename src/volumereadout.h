// The volume readout: a label whose digits sit in the middle of its frame by
// their ink. A label centres the font's line, ascent and descent; digits
// have no descent, and fonts differ in how much room they give above
// digits, so at some scales and in some fonts (Windows' at 125 and 150 %)
// centring the line puts the digits pixels off the middle.
#pragma once

#include <QLabel>

namespace zonedial {

class VolumeReadout : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Where text's ink lies about the start of its baseline, as the font
    // engine draws it at this pixel ratio: a font's reported bounds can be a
    // device pixel or two from what its hinted glyphs cover.
    QRectF inkOf(const QString &text, qreal ratio);

    QString measuredText;
    QFont measuredFont;
    qreal measuredRatio = 0;
    QRectF measuredInk;
};

} // namespace zonedial
