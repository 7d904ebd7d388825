// Morvenic's settings file through QSettings.
#include "finder/core/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <QVariant>

#include <cstdio>
#include <functional>
#include <optional>

#include "platform/core/XdgDirs.h"

namespace Morvenic {

namespace {

QString FilePath() { return QString::fromStdString(SettingsFilePath()); }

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

std::string SettingsFilePath() { return platform::XdgConfigHome() + "/Morvenic/Morvenic.conf"; }

TSearchOptions ReadSearchOptions() {
    QSettings s(FilePath(), QSettings::IniFormat);
    if (s.status() != QSettings::NoError) return {};
    bool malformed = false;
    TSearchOptions o;
    o.AnyCase = Flag(s, "Search/AnyCase", malformed).value_or(false);
    o.TodaysTypes = Flag(s, "Search/TodaysTypes", malformed).value_or(false);
    return malformed ? TSearchOptions{} : o;
}

namespace {

// Writes the settings file with `change` made to it, keeping the file's other groups. The
// text of what went wrong, or "" on success (the file is then as it was).
std::string WriteSettings(const std::function<void(QSettings&)>& change) {
    const std::string failed = "The settings could not be written to " + SettingsFilePath() + ".";
    QString path = FilePath();
    if (QFileInfo info(path); info.isSymLink()) path = info.symLinkTarget();  // a file kept elsewhere
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return failed;
    // The new file is made under a name of its own and renamed over the old one: a write
    // that fails leaves the old file, and nothing of it stays behind in QSettings' memory of
    // the file (it keeps what it has read and written of each file by name for the process).
    QTemporaryFile next(path + ".XXXXXX");
    if (!next.open()) return failed;
    {
        // The other groups come along, unless the file is malformed: then it is made anew.
        QFile old(path);
        if (QSettings(path, QSettings::IniFormat).status() == QSettings::NoError && old.open(QIODevice::ReadOnly) &&
            next.write(old.readAll()) < 0)
            return failed;
    }
    if (!next.flush()) return failed;
    {
        QSettings s(next.fileName(), QSettings::IniFormat);
        change(s);
        s.sync();
        if (s.status() != QSettings::NoError) return failed;
    }
    next.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    if (std::rename(QFile::encodeName(next.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return failed;
    next.setAutoRemove(false);  // it is the settings file now
    return "";
}

}  // namespace

std::string WriteSearchOptions(const TSearchOptions& options) {
    return WriteSettings([&](QSettings& s) {
        s.setValue("Search/AnyCase", options.AnyCase);
        s.setValue("Search/TodaysTypes", options.TodaysTypes);
    });
}

TPreviewPlace ReadPreviewPlace() {
    QSettings s(FilePath(), QSettings::IniFormat);
    TPreviewPlace place;
    if (s.status() != QSettings::NoError) return place;
    bool malformed = false;
    place.Left = s.value("Preview/Side").toString().trimmed().toLower() == "left";
    place.Floating = Flag(s, "Preview/Floating", malformed).value_or(false);
    bool ok = false;
    const int width = s.value("Preview/Width").toString().toInt(&ok);
    place.Width = ok && width > 0 ? width : 0;
    // "x,y,width,height"
    const QStringList g = s.value("Preview/FloatingGeometry").toString().split(',');
    if (g.size() == 4) {
        int v[4];
        bool all = true;
        for (int i = 0; i < 4; ++i) {
            v[i] = g[i].trimmed().toInt(&ok);
            all = all && ok;
        }
        if (all && v[2] > 0 && v[3] > 0) place.FloatingGeometry = QRect(v[0], v[1], v[2], v[3]);
    }
    return place;
}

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
