// Morvenic's settings file through QSettings.
#include "finder/core/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QTemporaryFile>
#include <QVariant>

#include <cstdio>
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

std::string WriteSearchOptions(const TSearchOptions& options) {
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
        s.setValue("Search/AnyCase", options.AnyCase);
        s.setValue("Search/TodaysTypes", options.TodaysTypes);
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

}  // namespace Morvenic
