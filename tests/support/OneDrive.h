#pragma once
// The one-drive set-up of the benchmarks, fuzzers and tests that work on a single drive:
// C: a fixed drive on a host folder, published as the process's drive table. Header-only, so
// that benchmarks and fuzzers built without the tests use it too.
//
// Threads: as testhooks::SetDriveTable, from the main thread while no background work runs.
#include <string>

#include "platform/core/Drives.h"
#include "platform/core/TestHooks.h"

namespace testsupport {

inline void MapDriveC(const std::string& hostRoot, const std::string& label = "") {
    platform::TDriveInfo c;
    c.Letter = 'C';
    c.HostRoot = hostRoot;
    c.Label = label;
    platform::testhooks::SetDriveTable(platform::TDriveTable::FromDrives({c}));
}

}  // namespace testsupport
