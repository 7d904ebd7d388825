// libFuzzer target for a group's merged menu as the ProgMan service finds it: the input is
// the bytes of `user-progman-tools.menu` standing in the user's merged-menu folder when an
// item is added to the group. Whatever the bytes, the request is carried out and the menu
// ends well-formed (a Menu root, every element closed) and including the new item; bytes
// that did not form such a menu are kept beside it, unchanged, as `.bak`.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/core/Dde.h"
#include "platform/core/Drives.h"
#include "platform/core/TestHooks.h"
#include "tests/support/MenuXml.h"
#include "tests/support/OneDrive.h"

namespace fs = std::filesystem;
using fuzzsupport::Require;
using fuzzsupport::Shown;

namespace {

std::string scratch, configHome, menu;
const std::string kItem = "progman-tools-one.desktop";

bool Run(const std::vector<std::string>& lines) {
    platform::TDdeClientConv conv;
    conv.SetLink("ProgMan", "ProgMan");
    Require(conv.OpenLink(), "the ProgMan service answers");
    const bool done = conv.ExecuteMacroLines(lines, true);
    conv.CloseLink();
    return done;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scratch = fuzzsupport::ScratchRoot();
    fs::create_directories(scratch + "/c/A");
    fuzzsupport::WriteFile(scratch + "/c/A/ONE.EXE", "");
    testsupport::MapDriveC(scratch + "/c");
    configHome = scratch + "/xdg/config";
    setenv("HOME", (scratch + "/xdg").c_str(), 1);
    setenv("XDG_DATA_HOME", (scratch + "/xdg/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    menu = configHome + "/menus/applications-merged/user-progman-tools.menu";
    platform::InitDde();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::error_code ec;
    fs::remove_all(scratch + "/xdg", ec);
    Require(Run({"[CreateGroup(Tools)]"}), "the group is made");
    fuzzsupport::WriteFile(menu, bytes);
    const bool parsed = testsupport::MenuIncludesOf(bytes).has_value();
    const std::string context = "menu before: " + Shown(bytes);
    Require(Run({"[ShowGroup(Tools,1)]", "[AddItem(C:\\A\\ONE.EXE)]"}), "the item is added", context);
    const std::string after = fuzzsupport::ReadFile(menu);
    const auto now = testsupport::MenuIncludesOf(after);
    Require(now.has_value(), "the menu is well-formed after", context + "\nafter: " + Shown(after));
    bool has = false;
    for (const auto& e : *now) has = has || e == kItem;
    Require(has, "the menu includes the item", context + "\nafter: " + Shown(after));
    Require(fs::exists(menu + ".bak") == !parsed, "a menu that did not parse, and only such a one, is kept as .bak",
            context);
    if (!parsed) Require(fuzzsupport::ReadFile(menu + ".bak") == bytes, "the .bak holds the old bytes", context);
    return 0;
}
