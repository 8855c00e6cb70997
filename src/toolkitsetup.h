// Settings the toolkit reads only before the application object exists.
#pragma once

namespace zonedial {

// Call first thing in main, before QApplication is constructed.
void prepareToolkit();

} // namespace zonedial
