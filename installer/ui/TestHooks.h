#pragma once
// What the installer's windows show to tests, and nothing else: the program never includes
// this header.
//
// Threads: the window's thread only.

namespace Brevanor {
class TCCopyBox;
}

namespace Brevanor::testhooks {

// The progress window of the copy run in progress; nullptr when no run is in progress.
TCCopyBox* ShownCopyBox();

}  // namespace Brevanor::testhooks
