#pragma once
// A large search log and the child program that opens it through the main window, for the
// test and the benchmark that show how opening one ends under a memory bound. Header-only (it
// needs the finder's windows, which the support library does not link).
#include <unistd.h>

#include <QCoreApplication>
#include <QToolButton>

#include <cstdio>
#include <string>
#include <vector>

#include "finder/ui/ListBox.h"
#include "finder/ui/Umorvenic.h"
#include "platform/core/Drives.h"
#include "platform/core/MessageBox.h"
#include "platform/core/TestHooks.h"
#include "platform/ui/Application.h"
#include "platform/ui/FileDialogs.h"
#include "tests/support/OneDrive.h"

namespace testsupport {

// Writes a log of at least `bytes` bytes of picture lines; the count of lines, -1 when the
// file cannot be written.
inline long long WriteBigLog(const std::string& path, long long bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return -1;
    std::vector<char> buf;
    char line[96];
    long long lines = 0;
    for (long long written = 0; written < bytes; ++lines) {
        const int n = std::snprintf(line, sizeof line, "C:\\PICTURES\\HOLIDAY\\2024\\SUMMER\\IMG%09lld_ABCDEFGHIJK.GIF\r\n",
                                    lines);
        buf.insert(buf.end(), line, line + n);
        written += n;
        if (buf.size() > (1 << 20)) {
            std::fwrite(buf.data(), 1, buf.size(), f);
            buf.clear();
        }
    }
    std::fwrite(buf.data(), 1, buf.size(), f);
    return std::fclose(f) == 0 ? lines : -1;
}

// The child: C: on `dir`, Open of C:\BIG.LOG with the window shown, as a user does it; every
// message box is written out with the count of lines listed while it was up, and the end with
// the count listed then.
inline int OpenBigLogChild(int argc, char** argv, const std::string& dir) {
    platform::TApplication app(argc, argv);
    if (chdir(dir.c_str()) != 0) return 2;
    testsupport::MapDriveC(dir);
    platform::SetMessageBoxHandler([](const platform::TMessageBoxRequest& r) {
        std::printf("message \"%s\" with %d lines listed\n", r.Text.c_str(), Morvenic::MainFrm->List().Count());
        std::fflush(stdout);
        QCoreApplication::processEvents();  // the list is laid out and painted while the box is up
        return int(platform::mbOK);
    });
    platform::SetFileDialogHandler([](platform::TFileDialog& d) {
        d.FileName = "C:\\BIG.LOG";
        return true;
    });
    Morvenic::CreateForms();
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        Morvenic::MainFrm->repaint();
    }
    Morvenic::MainFrm->findChild<QToolButton*>("OpenBtn")->click();
    QCoreApplication::processEvents();
    std::printf("ended with %d lines listed\n", Morvenic::MainFrm->List().Count());
    Morvenic::DestroyForms();
    return 0;
}

}  // namespace testsupport
