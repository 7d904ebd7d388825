// libFuzzer target for reading INSTALL.INF: the input is the file's bytes. The file is written
// to the root of a scratch C: that is the working folder, read by ParseInstallInf under its
// relative name, and the outcome, the values and the fault named are checked against a reading
// written straight from the file's rules (CR ends a line and one LF after it goes with it,
// Ctrl-Z ends the text, lines cut to 255, ";" starts a comment, exactly three data lines) and
// the rules for values that cannot be installed (a NUL anywhere; a double quote in the folder
// or program name; a folder name beyond ASCII; a program name that is not UTF-8; a blank
// group or program name; a Program Manager command longer than 255 characters).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "installer/core/InstallInf.h"
#include "platform/core/Drives.h"
#include "platform/core/TestHooks.h"
#include "tests/support/OneDrive.h"

using fuzzsupport::Require;
using fuzzsupport::Shown;

namespace {

std::string driveC;

// A reason to refuse three data lines: the line(s) it comes from and what is wrong.
struct Refusal {
    int line = 0, otherLine = 0;
    std::string what;
};

struct Reading {
    Brevanor::TInfOutcome outcome = Brevanor::TInfOutcome::Corrupted;
    Brevanor::TInstallInfValues values;
    // Every reason the three data lines are refused for; the reader may name any one of them.
    std::vector<Refusal> refusals;
};

// Well-formed UTF-8, by the table of the Unicode standard: the second byte's range depends on
// the first (which rules out overlong forms, surrogates and code points above U+10FFFF).
bool WellFormedUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
        const unsigned char lead = b(0);
        size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (lead <= 0x7F) len = 1;
        else if (lead >= 0xC2 && lead <= 0xDF) len = 2;
        else if (lead == 0xE0) len = 3, lo = 0xA0;
        else if (lead == 0xED) len = 3, hi = 0x9F;
        else if (lead >= 0xE1 && lead <= 0xEF) len = 3;
        else if (lead == 0xF0) len = 4, lo = 0x90;
        else if (lead == 0xF4) len = 4, hi = 0x8F;
        else if (lead >= 0xF1 && lead <= 0xF3) len = 4;
        else return false;
        if (s.size() - i < len) return false;
        if (len > 1 && (b(1) < lo || b(1) > hi)) return false;
        for (size_t k = 2; k < len; ++k)
            if (b(k) < 0x80 || b(k) > 0xBF) return false;
        i += len;
    }
    return true;
}

// The Program Manager command language: an argument stands bare unless it holds one of
// , ( ) [ ] " or a control character, or starts or ends with a blank; then it is written in
// double quotes with each " doubled.
std::string Quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}
std::string Argument(const std::string& v) {
    bool bare = v.empty() || (v.front() != ' ' && v.front() != '\t' && v.back() != ' ' && v.back() != '\t');
    for (unsigned char c : v)
        if (std::string(",()[]\"").find(static_cast<char>(c)) != std::string::npos || c < 0x20 || c == 0x7F)
            bare = false;
    return bare ? v : Quoted(v);
}
// An item's command line that is one word whatever it holds: bare unless it holds a blank, a
// tab, a line end or a double quote; then double-quoted with each " doubled.
std::string OneWord(const std::string& w) {
    return w.find_first_of(" \t\r\n\"") == std::string::npos && !w.empty() ? w : Quoted(w);
}

bool Blank(const std::string& v) { return v.find_first_not_of(" \t") == std::string::npos; }

std::vector<Refusal> Refusals(const Brevanor::TInstallInfValues& v, const int (&at)[3]) {
    std::vector<Refusal> out;
    const std::string* values[3] = {&v.DirName, &v.GroupName, &v.AppliName};
    const char* names[3] = {"directory name", "group name", "program name"};
    for (int i = 0; i < 3; ++i)
        if (values[i]->find('\0') != std::string::npos)
            out.push_back({at[i], 0, std::string("the ") + names[i] + " holds a NUL character"});
    if (v.DirName.find('"') != std::string::npos) out.push_back({at[0], 0, "the directory name holds a double quote"});
    if (v.AppliName.find('"') != std::string::npos) out.push_back({at[2], 0, "the program name holds a double quote"});
    for (unsigned char c : v.DirName)
        if (c >= 0x80) {
            out.push_back({at[0], 0, "the directory name holds a character above 127"});
            break;
        }
    if (!WellFormedUtf8(v.AppliName)) out.push_back({at[2], 0, "the program name is not UTF-8 text"});
    if (Blank(v.GroupName)) out.push_back({at[1], 0, "the group name is empty"});
    if (Blank(v.AppliName)) out.push_back({at[2], 0, "the program name is empty"});
    // The commands on any drive (one letter: all give the same lengths).
    const std::string group = Argument(v.GroupName);
    const std::string addItem = "[AddItem(" + Argument(OneWord("C:\\" + v.DirName + "\\" + v.AppliName + ".exe")) + ")]";
    if (("[CreateGroup(" + group + ")]").size() > 255 || ("[ShowGroup(" + group + ",8)]").size() > 255)
        out.push_back({at[1], 0, "the group name makes a command longer than 255 characters"});
    if (addItem.size() > 255)
        out.push_back({at[0], at[2], "the program path makes a command longer than 255 characters"});
    return out;
}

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
    std::vector<int> at;  // their lines, counted from 1 with the comments
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].empty() || lines[i][0] != ';') {
            data3.push_back(lines[i]);
            at.push_back(static_cast<int>(i) + 1);
        }
    Reading r;
    if (data3.size() == 3) {
        r.values = {data3[0], data3[1], data3[2]};
        r.refusals = Refusals(r.values, {at[0], at[1], at[2]});
        if (r.refusals.empty()) r.outcome = Brevanor::TInfOutcome::Read;
    }
    return r;
}

std::string Message(const Refusal& f) {
    const std::string where = f.otherLine ? "lines " + std::to_string(f.line) + " and " + std::to_string(f.otherLine)
                                          : "line " + std::to_string(f.line);
    return "INSTALL.INF corrupted, " + where + ": " + f.what + ". Installation cancelled.";
}

const char* Name(Brevanor::TInfOutcome o) {
    switch (o) {
        case Brevanor::TInfOutcome::Read: return "Read";
        case Brevanor::TInfOutcome::Corrupted: return "Corrupted";
        case Brevanor::TInfOutcome::Missing: return "Missing";
    }
    return "?";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    driveC = fuzzsupport::ScratchRoot() + "/c";
    std::filesystem::create_directories(driveC);
    testsupport::MapDriveC(driveC);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    fuzzsupport::TInFolder inC(driveC);
    fuzzsupport::WriteFile(driveC + "/INSTALL.INF", text);
    const Reading want = Reference(data, size);

    Brevanor::TInstallInfValues got{"<unset 1>", "<unset 2>", "<unset 3>"};
    Brevanor::TInfFault fault{-1, -1, "<unset>"};
    const Brevanor::TInfOutcome outcome = Brevanor::ParseInstallInf("INSTALL.INF", got, fault);
    std::string refusals;
    for (const auto& f : want.refusals) refusals += "\n  " + Message(f);
    const std::string values = Shown(want.values.DirName) + " " + Shown(want.values.GroupName) + " " +
                               Shown(want.values.AppliName);
    Require(outcome == want.outcome, "the outcome follows the count of data lines and the values' rules",
            std::string("got ") + Name(outcome) + " (" + Shown(fault.What) + "), want " + Name(want.outcome) +
                " for " + Shown(text) + (refusals.empty() ? "" : "\nrefused for:" + refusals));
    if (outcome == Brevanor::TInfOutcome::Read) {
        Require(got.DirName == want.values.DirName && got.GroupName == want.values.GroupName &&
                    got.AppliName == want.values.AppliName,
                "the three values are the data lines as read",
                "got " + Shown(got.DirName) + " " + Shown(got.GroupName) + " " + Shown(got.AppliName) + ", want " +
                    values);
    } else {
        Require(got.DirName == "<unset 1>" && got.GroupName == "<unset 2>" && got.AppliName == "<unset 3>",
                "the values are left alone unless the file is read", Shown(text));
    }
    if (want.refusals.empty()) {
        Require(fault.Line == 0 && fault.OtherLine == 0 && fault.What.empty(),
                "no fault is named unless three data lines are refused", Shown(fault.What) + " for " + Shown(text));
    } else {
        const Refusal named{fault.Line, fault.OtherLine, fault.What};
        bool known = false;
        for (const auto& f : want.refusals)
            known = known || (f.line == named.line && f.otherLine == named.otherLine && f.what == named.what);
        Require(known, "the fault named is one the values have, on their line(s)",
                "got " + Message(named) + "\nfor " + values + "\nrefused for:" + refusals);
        Require(Brevanor::InfFaultText(fault) == Message(named), "the message names the line(s) and the fault",
                Brevanor::InfFaultText(fault));
    }
    return 0;
}
