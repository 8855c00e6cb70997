#include "toolkitsetup.h"

#include <QCoreApplication>
#include <QtGlobal>

namespace zonedial {

void prepareToolkit()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // The fixed panel scales with the screen; Qt 6 does this by itself.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
#endif
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // The panel draws plain widgets and never uses OpenGL, yet on X11 the
    // toolkit loads an OpenGL integration at start, and with a software
    // renderer that maps tens of megabytes. A choice of the user's wins.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
#endif
}

} // namespace zonedial
