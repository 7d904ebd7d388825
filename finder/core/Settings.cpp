// Morvenic's settings file through QSettings.
#include "finder/core/Settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <QVariant>

#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <functional>
#include <optional>

#include "platform/core/AtomicFile.h"
#include "platform/core/XdgDirs.h"

namespace Morvenic {

namespace {

QString FilePath() { return QString::fromStdString(SettingsFilePath()); }

// A settings file is a few lines: one larger than this is no settings file of ours, and is
// neither read (that would cost its size in memory at every start) nor replaced.
constexpr off_t SettingsMaxBytes = off_t(1) << 20;

enum class FileState { Missing, Usable, Unusable, TooLarge };

// Whether the file can be handed to QSettings: missing, or a regular file (a link to one
// included) of a settings file's size. A FIFO would hold the program at its open, waiting for
// a writer; a folder or a device is no settings file either.
FileState StateOf(const std::string& path) {
    if (path.empty()) return FileState::Missing;  // no configuration folder: nothing is kept
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? FileState::Missing : FileState::Unusable;
    if (!S_ISREG(st.st_mode)) return FileState::Unusable;
    return st.st_size > SettingsMaxBytes ? FileState::TooLarge : FileState::Usable;
}

bool Readable(const std::string& path) {
    const FileState state = StateOf(path);
    return state == FileState::Missing || state == FileState::Usable;
}

// "true" or "false" (case ignored); nullopt for anything else.
std::optional<bool> Flag(const QSettings& s, const char* key, bool& malformed) {
    if (!s.contains(key)) return std::nullopt;
    const QString v = s.value(key).toString().trimmed().toLower();
    if (v == "true") return true;
    if (v == "false") return false;
    malformed = true;
    return std::nullopt;
}

}  // namespace

std::string SettingsFilePath() {
    const std::string config = platform::XdgConfigHome();
    return config.empty() ? std::string() : config + "/Morvenic/Morvenic.conf";
}

namespace {

TSearchOptions SearchOptionsIn(const QSettings& s) {
    bool malformed = false;
    TSearchOptions o;
    o.AnyCase = Flag(s, "Search/AnyCase", malformed).value_or(false);
    o.TodaysTypes = Flag(s, "Search/TodaysTypes", malformed).value_or(false);
    o.SkipHidden = Flag(s, "Search/SkipHidden", malformed).value_or(false);
    return malformed ? TSearchOptions{} : o;
}

// Writes the settings file with `change` made to it, keeping the file's other groups. The
// text of what went wrong, or "" on success (the file is then as it was).
std::string WriteSettings(const std::function<void(QSettings&)>& change) {
    const std::string path = SettingsFilePath();
    if (path.empty()) return "The settings could not be written: " + platform::HomeRefusal() + ".";
    const std::string failed = "The settings could not be written to " + path + ".";
    // A file too large to be read could not keep its other groups: it is left as it is.
    if (StateOf(path) == FileState::TooLarge) return failed;
    if (!QDir().mkpath(QFileInfo(FilePath()).absolutePath())) return failed;
    // A file that is there but cannot be read: its other groups could not be kept, nor the
    // change be read back.
    if (::access(path.c_str(), F_OK) == 0 && ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) return failed;
    // QSettings makes the new text in a scratch copy of the file (the other groups come
    // along, unless the file is malformed: then it is made anew), under a name of its own:
    // it keeps what it has read and written of each file by name for the process, and a
    // write that fails must leave nothing of itself in that memory.
    QByteArray text;
    {
        QTemporaryFile scratch(QDir::tempPath() + "/Morvenic.conf.XXXXXX");
        if (!scratch.open()) return failed;
        if (Readable(path) && QSettings(FilePath(), QSettings::IniFormat).status() == QSettings::NoError) {
            QFile old(FilePath());
            if (old.open(QIODevice::ReadOnly) && scratch.write(old.readAll()) < 0) return failed;
        }
        if (!scratch.flush()) return failed;
        {
            QSettings s(scratch.fileName(), QSettings::IniFormat);
            change(s);
            s.sync();
            if (s.status() != QSettings::NoError) return failed;
        }
        QFile written(scratch.fileName());
        if (!written.open(QIODevice::ReadOnly)) return failed;
        text = written.readAll();
    }
    // The file is replaced whole, as every file of the user's is (a link is written through
    // to where it leads, the file's mode is kept, a FIFO or a folder at the name refused):
    // until the last byte is on the disk the old file stays as it was.
    try {
        platform::TAtomicFile file(path);
        file.Write(text.constData(), static_cast<size_t>(text.size()));
        file.Sync();
        file.Commit();
    } catch (const std::exception&) {
        return failed;
    }
    return "";
}

}  // namespace

std::string WriteSearchOptions(const TSearchOptions& options) {
    return WriteSettings([&](QSettings& s) {
        s.setValue("Search/AnyCase", options.AnyCase);
        s.setValue("Search/TodaysTypes", options.TodaysTypes);
        // Written only while on, so that a file of a user who never turned it on stays as it was.
        if (options.SkipHidden)
            s.setValue("Search/SkipHidden", true);
        else
            s.remove("Search/SkipHidden");
    });
}

namespace {

TPreviewPlace PreviewPlaceIn(const QSettings& s) {
    TPreviewPlace place;
    bool malformed = false;
    place.Left = s.value("Preview/Side").toString().trimmed().toLower() == "left";
    place.Floating = Flag(s, "Preview/Floating", malformed).value_or(false);
    // Beyond any screen (a hand-edited file) is malformed too: the pane's default then.
    constexpr int kLargest = 1 << 16;
    bool ok = false;
    const int width = s.value("Preview/Width").toString().toInt(&ok);
    place.Width = ok && width > 0 && width <= kLargest ? width : 0;
    // "x,y,width,height"
    const QStringList g = s.value("Preview/FloatingGeometry").toString().split(',');
    if (g.size() == 4) {
        int v[4];
        bool all = true;
        for (int i = 0; i < 4; ++i) {
            v[i] = g[i].trimmed().toInt(&ok);
            all = all && ok;
        }
        all = all && std::all_of(std::begin(v), std::end(v), [](int x) { return x > -kLargest && x < kLargest; });
        if (all && v[2] > 0 && v[3] > 0) place.FloatingGeometry = QRect(v[0], v[1], v[2], v[3]);
    }
    return place;
}

// What `in` takes from the file; its default where the file is missing, not a settings file
// (ReadSearchOptions says which) or cannot be read.
template <typename T>
T Read(T (*in)(const QSettings&)) {
    if (!Readable(SettingsFilePath())) return T{};
    const QSettings s(FilePath(), QSettings::IniFormat);
    return s.status() == QSettings::NoError ? in(s) : T{};
}

TDetailsPlace DetailsPlaceIn(const QSettings& s) {
    TDetailsPlace place;
    place.Columns = QByteArray::fromBase64(s.value("Details/Columns").toString().toLatin1());
    place.DosPaths = s.value("Details/DosPaths").toString().trimmed().toLower() == "true";
    bool ok = false;
    const int column = s.value("Details/SortColumn").toString().toInt(&ok);
    if (ok && column >= 0 && column < 100) place.SortColumn = column;
    place.SortDescending = s.value("Details/SortDescending").toString().trimmed().toLower() == "true";
    return place;
}

}  // namespace

TSearchOptions ReadSearchOptions() { return Read(&SearchOptionsIn); }

TDetailsPlace ReadDetailsPlace() { return Read(&DetailsPlaceIn); }

std::string WriteDetailsPlace(const TDetailsPlace& place) {
    return WriteSettings([&](QSettings& s) {
        s.setValue("Details/Columns", QString::fromLatin1(place.Columns.toBase64()));
        s.setValue("Details/DosPaths", place.DosPaths);
        s.setValue("Details/SortColumn", place.SortColumn);
        s.setValue("Details/SortDescending", place.SortDescending);
    });
}

TPreviewPlace ReadPreviewPlace() { return Read(&PreviewPlaceIn); }

std::string WritePreviewPlace(const TPreviewPlace& place) {
    return WriteSettings([&](QSettings& s) {
        s.setValue("Preview/Side", place.Left ? "left" : "right");
        s.setValue("Preview/Floating", place.Floating);
        if (place.Width > 0) s.setValue("Preview/Width", place.Width);
        const QRect& g = place.FloatingGeometry;
        if (g.isValid())
            s.setValue("Preview/FloatingGeometry",
                       QString("%1,%2,%3,%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height()));
    });
}

}  // namespace Morvenic
