// Placeholder: the real table (DOSDRIVES, libmount, libblkid) comes with the platform layer.
#include "platform/Drives.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace platform {

namespace {
// A static inside the function exists from the first call on, whatever order other static objects
// are set up in. It stays null until a table is put in.
std::unique_ptr<DriveTable>& Slot() {
    static std::unique_ptr<DriveTable> table;
    return table;
}
}  // namespace

DriveTable& DriveTable::Instance() {
    if (!Slot()) {
        const char* home = std::getenv("HOME");
        DriveInfo c;
        c.Letter = 'C';
        c.HostRoot = home ? home : "/";
        Slot() = std::make_unique<DriveTable>(FromDrives({c}));
    }
    return *Slot();
}

// The old table is destroyed, so references from Instance and pointers from Find must not be kept
// across this call.
void DriveTable::SetInstance(DriveTable table) { Slot() = std::make_unique<DriveTable>(std::move(table)); }

DriveTable DriveTable::FromDrives(std::vector<DriveInfo> drives) {
    DriveTable t;
    bool hasZ = std::any_of(drives.begin(), drives.end(), [](const DriveInfo& d) { return d.Letter == 'Z'; });
    // With Z on the host's root, absolute host paths outside the other drives still have a DOS
    // name.
    if (!hasZ) {
        DriveInfo z;
        z.Letter = 'Z';
        z.HostRoot = "/";
        drives.push_back(z);
    }
    std::sort(drives.begin(), drives.end(), [](const DriveInfo& a, const DriveInfo& b) { return a.Letter < b.Letter; });
    t.drives_ = std::move(drives);
    return t;
}

const DriveInfo* DriveTable::Find(char letter) const {
    // Only the letter asked for is raised to upper case; the table's own letters must already be
    // so.
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    for (const auto& d : drives_)
        if (d.Letter == letter) return &d;
    return nullptr;
}

}  // namespace platform
