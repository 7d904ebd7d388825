#pragma once
// What the platform's core shows to tests, benchmarks and fuzzers, and nothing else: the
// programs never include this header. Each hook replaces process-wide state that the
// program otherwise builds itself, and takes effect for work started after the call.
//
// Threads: SetDriveTable from the test's main thread while no background work runs; the
// walk's hooks from any thread (a walk copies them when it starts).
#include <functional>
#include <string>

#include "platform/core/Drives.h"

namespace platform::testhooks {

// Publishes `table` as the process-wide drive table (TDriveTable::Current()) in place of the
// one built from DOSDRIVES or the mount table. Snapshots taken before stay as they were.
void SetDriveTable(TDriveTable table);

// The drive walk: `hook` runs on the worker thread with each folder's DOS path just before
// the folder is opened (the drive's root included), so that a test can pause the walk there,
// hold a worker as a folder read that does not answer would, or change the tree under it.
// A walk copies the hook when it starts; empty to remove.
void SetDriveWalkHook(std::function<void(const std::string& dosFolder)> hook);

// The drive walk: `hook` runs on a worker that hands a folder over to another worker with a
// descriptor table of its own, with the folder's DOS path, after the folder's identity is
// taken from its parent and before the other worker can open it, so that a test can swap the
// folder meanwhile. A walk copies the hook when it starts; empty to remove.
void SetDriveWalkHandOverHook(std::function<void(const std::string& dosFolder)> hook);

// The drive walk checks the mount as on a kernel without openat2 (the mount id compared
// after each open), and so its workers share the process's descriptor table.
void SetDriveWalkWithoutOpenat2(bool without);

}  // namespace platform::testhooks
