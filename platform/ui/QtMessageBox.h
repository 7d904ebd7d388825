#pragma once
// The message box as a real Qt window (QMessageBox), made the default box by the application
// object.
//
// Threads: the window's thread only (a window).
#include "platform/core/MessageBox.h"

namespace platform {

void InstallQtMessageBox();

}  // namespace platform
