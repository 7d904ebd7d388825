#pragma once
// Directory enumeration in the manner of DOS find-first / find-next.
//
// The pattern is a DOS path whose last component may hold the wildcards * and ? ("*.*"
// matches every name, "*.LOG" every name ending in .LOG), matched without regard to case.
// The attribute mask follows DOS: ordinary files (read-only, archive) are always returned;
// hidden, system and directory entries only when their bit is in the mask; the mask 8
// (faVolumeID) alone returns the drive's volume label as the one entry, a label of more than
// eight characters with a dot after its eighth.
//
// Host entries map to attributes: directory; hidden for a name starting with "."; system for
// anything that is neither a regular file nor a directory (device, FIFO, socket); archive for
// regular files; read-only when the user may not write the entry. A symbolic link to a
// directory is never reported as a directory, nor is a directory on another volume (another
// mount, a bind mount of the same file system included: Volume.h); names that a DOS path cannot carry (holding "\") are passed over. Below a
// drive's root "." and ".." are returned as directories (when the mask asks for directories),
// as DOS returns them; a walk passes over them.
// The kind of an entry comes from the directory read itself: no stat per entry.
//
// Threads: any thread; one TSearchRec is used by one thread at a time. A relative pattern is
// taken from the process's working folder, which the window's thread sets; each FindFirst
// translates its pattern on the drive table current then; a background job passes absolute
// patterns only.
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

enum : uint8_t {
    faReadOnly = 0x01,
    faHidden = 0x02,
    faSysFile = 0x04,
    faVolumeID = 0x08,
    faDirectory = 0x10,
    faArchive = 0x20,
    faAnyFile = 0x3F,
};

// DOS error codes returned by FindFirst / FindNext.
enum : int {
    dosOk = 0,
    dosFileNotFound = 2,
    dosPathNotFound = 3,
    dosAccessDenied = 5,
    dosNoMoreFiles = 18,
};

class TFindHandle;  // the open enumeration, private to the platform

struct TSearchRec {
    TSearchRec();
    ~TSearchRec();
    TSearchRec(TSearchRec&&) noexcept;
    TSearchRec& operator=(TSearchRec&&) noexcept;

    std::string Name;  // the entry's name, byte for byte as the host holds it
    // Directory, hidden, system, archive and volume bits come from the directory read.
    // faReadOnly is filled only when the mask asked for read-only entries explicitly with
    // FindFirstExact; otherwise call IsReadOnly(), which asks the file system on demand.
    uint8_t Attr = 0;

    // On-demand queries (one stat / access each; cached).
    bool IsReadOnly();
    int64_t Size();
    uint32_t Time();       // packed DOS date-time of the last write
    std::string HostPath() const;  // host path of the entry

    std::unique_ptr<TFindHandle> Handle;
};

// Starts an enumeration: 0 with the first entry in `rec`, or a DOS error code
// (dosNoMoreFiles / dosFileNotFound when nothing matches, dosPathNotFound for a folder that
// does not exist, dosAccessDenied for an unreadable one: it fails at once).
int FindFirst(const std::string& dosPattern, int attrMask, TSearchRec& rec);
// Same, and every entry's faReadOnly bit is filled (one access check per entry). Tests and
// benchmarks only.
int FindFirstExact(const std::string& dosPattern, int attrMask, TSearchRec& rec);
// The next entry: 0, or dosNoMoreFiles at the end.
int FindNext(TSearchRec& rec);
// Releases the enumeration (also done by the record's destructor).
void FindClose(TSearchRec& rec);

// DOS wildcard match of one name against one pattern component, case ignored (A–Z).
bool MatchesMask(const std::string& name, const std::string& mask);

}  // namespace platform
