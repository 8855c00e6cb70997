#include "toolkitsetup.h"

#include "platform.h"

#include <QCoreApplication>
#include <QtGlobal>

namespace zonedial {

void prepareToolkit()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // The fixed panel scales with the screen; Qt 6 does this by itself.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
#endif
    platform::prepareIntegration();
}

} // namespace zonedial
