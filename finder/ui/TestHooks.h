#pragma once
// What the finder's windows show to tests and benchmarks, and nothing else: the program never
// includes this header.
//
// Threads: set a hook from the test's main thread while no decode runs; the hook itself is
// called on a decoding thread.
#include <functional>
#include <string>

namespace Morvenic::testhooks {

// Called on the decoding thread once a file is open and before its decode (a slow decode is
// a hook that waits). Empty: none.
using PreviewDecodeHook = std::function<void(const std::string& hostPath)>;
void SetPreviewDecodeHook(PreviewDecodeHook hook);

}  // namespace Morvenic::testhooks
