#include "platform.h"

namespace zonedial::platform {

void prepareIntegration() {}

// At the end of the user's session the toolkit answers Windows by itself: on
// WM_QUERYENDSESSION it asks the program for its data (commitDataRequest,
// which the window answers by writing its settings) and closes its windows,
// which ends the event loop; on WM_ENDSESSION it emits aboutToQuit.
void quitOnTerminationRequests() {}

// Qt maps the accessible interfaces onto UI Automation by itself.
void prepareAccessibility() {}

// The icon comes from the executable's resources (IDI_ICON1): the toolkit
// makes it the icon of every window that has none of its own.
QIcon windowIcon() { return QIcon(); }

} // namespace zonedial::platform
