#include "toolkitsetup.h"

#include "platform.h"

#include <QGuiApplication>
#include <QtGlobal>

namespace zonedial {

void prepareToolkit()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // The fixed panel scales with the screen, by the screen's own factor:
    // rounded, as Qt 5 does by default, 125 % would show it unscaled with
    // larger text and 150 % at twice the size. Qt 6 does both by itself.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
#if QT_VERSION >= QT_VERSION_CHECK(5, 14, 0)
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
#endif
#endif
    platform::prepareIntegration();
}

} // namespace zonedial
