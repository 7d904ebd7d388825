// Morvenic's settings file through QSettings.
#include "finder/core/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <optional>

#include "platform/core/AtomicFile.h"
#include "platform/core/Error.h"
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
    const QString path = FilePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return failed;
    // QSettings makes the new text in a folder of its own (it keeps what it has read and
    // written of each file by name for the process, so a failed write must leave nothing of
    // itself under the settings file's name), and the platform's atomic writer puts it in
    // place whole: a write that fails leaves the old file, a link is written through.
    QTemporaryDir scratch;
    if (!scratch.isValid()) return failed;
    const QString draft = scratch.filePath("Morvenic.conf");
    {
        // The other groups come along, unless the file is malformed: then it is made anew.
        QFile old(path), copy(draft);
        if (QSettings(path, QSettings::IniFormat).status() == QSettings::NoError && old.open(QIODevice::ReadOnly) &&
            (!copy.open(QIODevice::WriteOnly) || copy.write(old.readAll()) < 0 || !copy.flush()))
            return failed;
    }
    {
        QSettings s(draft, QSettings::IniFormat);
        s.setValue("Search/AnyCase", options.AnyCase);
        s.setValue("Search/TodaysTypes", options.TodaysTypes);
        s.sync();
        if (s.status() != QSettings::NoError) return failed;
    }
    QFile made(draft);
    if (!made.open(QIODevice::ReadOnly)) return failed;
    const QByteArray text = made.readAll();
    try {
        platform::TAtomicFile file(QFile::encodeName(path).toStdString());
        file.Write(text.constData(), size_t(text.size()));
        file.Commit();
    } catch (const platform::EPlatformError&) {
        return failed;
    }
    return "";
}

}  // namespace Morvenic
