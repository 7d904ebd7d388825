/*
 * Sorts a host file into a thumbnail cache, a tagged cache or neither. KindOf first compares the
 * path with the thumbnail folders given at construction, then asks Tagged about the file's folder,
 * which climbs towards the root until a tag is found and remembers the answer for each folder it
 * passed. That memory is shared under the lock; a caller's LastFolder avoids it for files that
 * follow one another in one folder.
 */
#include "finder/core/CacheFolders.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/core/DriveWalk.h"
#include "platform/core/RealPath.h"
#include "platform/core/XdgDirs.h"

namespace Morvenic {

namespace {

// Whether `path` is `folder` itself or below it.
bool Within(const std::string& path, const std::string& folder) {
    // The prefix must end at a slash, so /a/bc is not within /a/b; a folder that itself ends in a
    // slash, such as the root, needs no further one.
    if (folder.empty() || path.compare(0, folder.size(), folder) != 0) return false;
    return path.size() == folder.size() || path[folder.size()] == '/' || folder.back() == '/';
}

// Whether the host folder holds a cache's tag; a folder that cannot be opened holds none.
bool HoldsCacheTag(const std::string& hostFolder) {
    const int dir = ::open(hostFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    const bool tagged = platform::HoldsCacheTag(dir);
    ::close(dir);
    return tagged;
}

}  // namespace

std::vector<std::string> UserThumbnailFolders() {
    std::vector<std::string> out = {platform::XdgCacheHome() + "/thumbnails"};
    if (const std::string real = platform::RealPath(out[0]); !real.empty() && real != out[0]) out.push_back(real);
    return out;
}

TCacheFolders::TCacheFolders(std::vector<std::string> thumbnailFolders) : thumbnails_(std::move(thumbnailFolders)) {}

TCacheKind TCacheFolders::KindOf(const std::string& hostFile, LastFolder* last) {
    for (const std::string& f : thumbnails_)
        if (Within(hostFile, f)) return TCacheKind::Thumbnails;
    // Any user's cache on the drive, the way the desktop names it.
    if (hostFile.find("/.cache/thumbnails/") != std::string::npos) return TCacheKind::Thumbnails;
    const size_t slash = hostFile.find_last_of('/');
    if (slash == std::string::npos) return TCacheKind::None;
    const std::string_view folder = slash == 0 ? std::string_view("/") : std::string_view(hostFile).substr(0, slash);
    bool tagged;
    if (last && last->Known && last->Folder == folder) {
        tagged = last->Tagged;
    } else {
        tagged = Tagged(std::string(folder));
        if (last) *last = {true, tagged, std::string(folder)};
    }
    return tagged ? TCacheKind::Tagged : TCacheKind::None;
}

bool TCacheFolders::Tagged(const std::string& folder) {
    {
        std::lock_guard<std::mutex> lock(m_);
        if (auto it = tagged_.find(folder); it != tagged_.end()) return it->second;
    }
    // The disk is read and the parent asked with the lock released: the mutex is not recursive,
    // and Tagged calls itself below. Two threads may therefore work out the same folder, and
    // emplace keeps the first entry.
    bool tagged = HoldsCacheTag(folder);
    if (!tagged && folder != "/") {
        const size_t slash = folder.find_last_of('/');
        if (slash != std::string::npos) tagged = Tagged(slash == 0 ? "/" : folder.substr(0, slash));
    }
    std::lock_guard<std::mutex> lock(m_);
    tagged_.emplace(folder, tagged);
    return tagged;
}

}  // namespace Morvenic
