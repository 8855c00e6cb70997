// What differs between the systems the remote runs on, behind one small
// interface: platform_unix.cpp serves Linux and the other X11 and Wayland
// systems, platform_windows.cpp serves Windows.
#pragma once

#include <QIcon>

namespace zonedial::platform {

// This system's part of prepareToolkit() (toolkitsetup.h).
void prepareIntegration();

// Once the application object exists: the system's requests to end the
// program, at logout or shutdown, end it as closing its window does, so what
// the user changed reaches the settings file.
void quitOnTerminationRequests();

// Once the application object exists, before any window: what assistive
// technology needs to find the remote that the toolkit does not do by itself.
void prepareAccessibility();

// The window's icon; a null icon where the system takes it from the
// executable.
QIcon windowIcon();

} // namespace zonedial::platform
