#pragma once
// What the platform shows to tests: hooks and switches that the programs never set, kept
// together so that production code has one place to look for them. Each takes effect for
// work started after the call.
// Safe on any thread.
#include <functional>
#include <string>

namespace platform::testhooks {

// The drive walk: `hook` runs on the worker thread with each folder's DOS path just before
// the folder is opened (the drive's root included), so that a test can pause the walk there,
// hold a worker as a folder read that does not answer would, or change the tree under it.
// A walk copies the hook when it starts; empty to remove.
void SetDriveWalkHook(std::function<void(const std::string& dosFolder)> hook);

// The drive walk checks the mount as on a kernel without openat2 (the mount id compared
// after each open).
void SetDriveWalkWithoutOpenat2(bool without);

}  // namespace platform::testhooks
