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
};

} // namespace zonedial
