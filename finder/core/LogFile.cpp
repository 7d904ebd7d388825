// Search logs through the platform's text files: TTextWriter writes them whole or not at all,
// TTextReader reads them by the log's line rules.
#include "finder/core/LogFile.h"

#include <sys/stat.h>

#include <cstring>

#include "platform/core/DosPath.h"
#include "platform/core/Error.h"
#include "platform/core/Files.h"
#include "platform/core/RealPath.h"
#include "platform/core/TextFile.h"

namespace Morvenic {

std::string LogFileName(const std::string& chosen) {
    const size_t at = chosen.find_last_of(".:\\");
    if (at != std::string::npos && chosen[at] == '.') return chosen.substr(0, at) + ".LOG";
    return chosen + ".LOG";
}

std::string LogPlaceRefusal(const std::string& hostPath) {
    for (const std::string& real : {platform::RealEntryPath(hostPath), platform::RealPath(hostPath)})
        for (const char* folder : {"/dev", "/proc", "/sys"}) {
            const size_t n = std::strlen(folder);
            if (real.compare(0, n, folder) == 0 && (real.size() == n || real[n] == '/'))
                return std::string("lies in ") + folder;
        }
    struct stat st;
    if (::stat(hostPath.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))) return "is a device";
    return "";
}

void SaveLogFile(const std::string& dosName, size_t count, const LogLineSource& line) {
    if (const std::optional<std::string> host = platform::DosToHostForWriting(dosName);
        host && !LogPlaceRefusal(*host).empty())
        throw platform::EPlatformError("Cannot create file " + platform::FullDosPath(dosName));
    platform::TTextWriter log(dosName, platform::TTextWriter::Errors::Stream);
    for (size_t i = 0; i < count; ++i) log.WriteLine(line(i));
    log.Close();
}

void ReadLogFile(const std::string& dosName, const LogLineSink& sink) {
    // Only an ordinary file is a log: a FIFO or a device under a log's name is refused (the
    // open does not wait on it).
    platform::TFile file = platform::TFile::TryOpenRead(dosName);
    if (!file.IsOpen() || !file.IsRegular())
        throw platform::EPlatformError("Cannot open file " + dosName);
    platform::TTextReader reader(std::move(file), platform::TLineEnds::Any, LogLineMax);
    reader.SetLongLineLimit(LogLongLineLimit);
    std::string line;
    while (reader.ReadLine(line)) sink(line, reader.LastLineCut());
}

}  // namespace Morvenic
