#include "platform.h"

namespace zonedial::platform {

void prepareIntegration() {}

// At the end of the user's session the toolkit answers Windows' messages by
// itself: it emits aboutToQuit and ends the event loop. Windows may end the
// process right after, before the window's destructor runs, which is why the
// window writes its settings on aboutToQuit.
void quitOnTerminationRequests() {}

// The icon comes from the executable's resources (IDI_ICON1): the toolkit
// makes it the icon of every window that has none of its own.
QIcon windowIcon() { return QIcon(); }

} // namespace zonedial::platform
