// libFuzzer target for reading INSTALL.INF: the input is the file's bytes. The file is written
// to the root of a scratch C: that is the working folder, read by ParseInstallInf under its
// relative name, and the outcome and the values are checked against a reading written
// straight from the file's rules (CR ends a line and one LF after it goes with it, Ctrl-Z
// ends the text, lines cut to 255, ";" starts a comment, exactly three data lines).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "installer/core/InstallInf.h"
#include "platform/core/Drives.h"

using fuzzsupport::Require;
using fuzzsupport::Shown;

namespace {

std::string driveC;

struct Reading {
    Brevanor::InfOutcome outcome = Brevanor::InfOutcome::Corrupted;
    Brevanor::InstallInfValues values;
};

Reading Reference(const uint8_t* data, size_t size) {
    std::vector<std::string> lines;
    std::string cur;
    bool started = false, skipLf = false;
    for (size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\x1A') break;
        if (skipLf) {
            skipLf = false;
            if (c == '\n') continue;
        }
        if (c == '\r') {
            lines.push_back(cur);
            cur.clear();
            started = false;
            skipLf = true;
            continue;
        }
        started = true;
        if (cur.size() < 255) cur.push_back(c);
    }
    if (started) lines.push_back(cur);
    std::vector<std::string> data3;
    for (const auto& l : lines)
        if (l.empty() || l[0] != ';') data3.push_back(l);
    Reading r;
    if (data3.size() == 3) {
        r.outcome = Brevanor::InfOutcome::Read;
        r.values = {data3[0], data3[1], data3[2]};
    }
    return r;
}

const char* Name(Brevanor::InfOutcome o) {
    switch (o) {
        case Brevanor::InfOutcome::Read: return "Read";
        case Brevanor::InfOutcome::Corrupted: return "Corrupted";
        case Brevanor::InfOutcome::Missing: return "Missing";
    }
    return "?";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    driveC = fuzzsupport::ScratchRoot() + "/c";
    std::filesystem::create_directories(driveC);
    platform::DriveInfo c;
    c.Letter = 'C';
    c.HostRoot = driveC;
    platform::DriveTable::SetInstance(platform::DriveTable::FromDrives({c}));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    fuzzsupport::InFolder inC(driveC);
    fuzzsupport::WriteFile(driveC + "/INSTALL.INF", text);
    const Reading want = Reference(data, size);

    Brevanor::InstallInfValues got{"<unset 1>", "<unset 2>", "<unset 3>"};
    const Brevanor::InfOutcome outcome = Brevanor::ParseInstallInf("INSTALL.INF", got);
    Require(outcome == want.outcome, "the outcome follows the count of data lines",
            std::string("got ") + Name(outcome) + ", want " + Name(want.outcome) + " for " + Shown(text));
    if (outcome == Brevanor::InfOutcome::Read) {
        Require(got.DirName == want.values.DirName && got.GroupName == want.values.GroupName &&
                    got.AppliName == want.values.AppliName,
                "the three values are the data lines as read",
                "got " + Shown(got.DirName) + " " + Shown(got.GroupName) + " " + Shown(got.AppliName) +
                    ", want " + Shown(want.values.DirName) + " " + Shown(want.values.GroupName) + " " +
                    Shown(want.values.AppliName));
    } else {
        Require(got.DirName == "<unset 1>" && got.GroupName == "<unset 2>" && got.AppliName == "<unset 3>",
                "the values are left alone unless the file is read", Shown(text));
    }
    return 0;
}
