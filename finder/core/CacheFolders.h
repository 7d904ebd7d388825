#pragma once
// Which files of a run are caches rather than anyone's pictures: the desktop's thumbnail
// cache (every user's ~/.cache/thumbnails, and this user's $XDG_CACHE_HOME/thumbnails
// wherever it is) and every folder tagged with a CACHEDIR.TAG, with the folders below it.
// A thumbnail is a copy of a picture by its nature, and a cache is rebuilt by its program:
// offering either as a copy would put the picture, not the cache, in the Trash.
//
// Threads: a TCacheFolders may be asked from any thread (its memory of folders is under its
// own lock); it reads no environment: the thumbnail folders are given when it is made.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Morvenic {

enum class TCacheKind : uint8_t { None, Thumbnails, Tagged };

// This user's thumbnail cache folder as a host path (and its real path where a link leads
// elsewhere): read here, on the thread that makes a run, never on the run's threads.
std::vector<std::string> UserThumbnailFolders();

class TCacheFolders {
public:
    explicit TCacheFolders(std::vector<std::string> thumbnailFolders);
    // What a caller that asks about the files of one folder after another keeps between its
    // calls (one for each thread): the folder asked about last and whether it is tagged, so
    // that the files of a folder look its tag up once, not each under the shared lock.
    struct LastFolder {
        bool Known = false;
        bool Tagged = false;
        std::string Folder;
    };
    // What cache, if any, the host file lies in.
    TCacheKind KindOf(const std::string& hostFile, LastFolder* last = nullptr);

private:
    // The folder or one above it carries a tag (platform::HoldsCacheTag, the walk's test).
    bool Tagged(const std::string& folder);
    std::vector<std::string> thumbnails_;    // immutable once made
    std::mutex m_;
    std::unordered_map<std::string, bool> tagged_;  // guarded by m_: folder -> tagged or below one
};

}  // namespace Morvenic
