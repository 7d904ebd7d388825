#pragma once
// What the platform's core shows to tests, benchmarks and fuzzers, and nothing else: the
// programs never include this header. Each hook replaces process-wide state that the
// program otherwise builds itself.
//
// Threads: call these from the test's main thread while no background work runs.
#include "platform/core/Drives.h"

namespace platform::testhooks {

// Publishes `table` as the process-wide drive table (DriveTable::Current()) in place of the
// one built from DOSDRIVES or the mount table. Snapshots taken before stay as they were.
void SetDriveTable(DriveTable table);

}  // namespace platform::testhooks
