#pragma once
// The desktop's shared thumbnail cache ($XDG_CACHE_HOME/thumbnails), without any image code:
// a file's URI and key, where its thumbnail lies, whether a thumbnail found there still
// belongs to the file (Thumb::MTime, Thumb::Size), the text chunks a new one carries, the
// atomic write (0600 files in 0700 folders) and the record of a picture that could not be
// decoded. Decoding and encoding the pictures is the window side's (finder/ui/Thumbnailer.*).
// Every function may be called from any thread; a TThumbnailCache is immutable once made.
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Morvenic {

// The two sizes a grid asks for: "normal" (at most 128 pixels a side) and "large" (256).
enum class TThumbnailFlavour { Normal, Large };
int ThumbnailPixels(TThumbnailFlavour flavour);
const char* ThumbnailFolderName(TThumbnailFlavour flavour);
// The flavour whose thumbnails are at least `cellPixels` large (large above 128).
TThumbnailFlavour ThumbnailFlavourFor(int cellPixels);

// "file://" and the absolute host path, each byte outside the letters, digits and
// -._~!$&'()*+,=:@/ written as %XX (upper case): the form the desktop's file managers hash.
std::string ThumbnailUri(const std::string& hostPath);
// The lower-case hexadecimal MD5 of the URI: the thumbnail's file name without ".png".
std::string ThumbnailKey(const std::string& uri);

// The text chunks of a PNG (tEXt, and iTXt that is not compressed), key to value; empty when
// the bytes are no PNG. Reads only the chunks before the image data.
std::map<std::string, std::string> PngTextChunks(const std::string& png);
// The PNG with tEXt chunks added after its header chunk; the bytes unchanged when no PNG.
std::string WithPngText(const std::string& png, const std::vector<std::pair<std::string, std::string>>& texts);

// The file a thumbnail is for, as found when it was opened.
struct TThumbnailSource {
    std::string HostPath;
    std::string Uri;
    std::string Key;
    int64_t MTime = 0;  // whole seconds, as Thumb::MTime holds it
    int64_t MTimeMicroseconds = 0;  // the stamp's fraction, which some thumbnailers write too
    int64_t Size = 0;
    static TThumbnailSource Of(const std::string& hostPath, const struct stat& st);
};

// Whether a Thumb::MTime value names the file's stamp: its whole seconds, or its seconds
// and its fraction in microseconds ("1777629600.736986", as tumbler writes it).
bool ThumbnailMTimeMatches(const std::string& value, const TThumbnailSource& file);

// What the cache holds for a file.
struct TThumbnailLookup {
    enum class State {
        Missing,  // no thumbnail of that flavour
        Stale,    // one made for an earlier version of the file (or unreadable): to be remade
        Valid,    // one for the file as it is now
    };
    State What = State::Missing;
    std::string Png;  // the thumbnail's bytes when Valid
    // The picture's own size (Thumb::Image::Width and ::Height) when Valid and written; 0 when not.
    int64_t ImageWidth = 0;
    int64_t ImageHeight = 0;
};

class TThumbnailCache {
public:
    // The cache under platform::XdgCacheHome(); none when there is no cache folder (no
    // absolute HOME nor XDG_CACHE_HOME): nothing is found in it, and a write raises.
    TThumbnailCache();
    // The cache in `root` (the "thumbnails" folder itself).
    explicit TThumbnailCache(std::string root);

    const std::string& Root() const { return root_; }  // tests and benchmarks only
    std::string PathFor(TThumbnailFlavour flavour, const std::string& key) const;
    // fail/morvenic-<version>/<key>.png
    std::string FailPathFor(const std::string& key) const;
    // True for a file inside the cache itself: no thumbnail is ever made for it.
    bool Holds(const std::string& hostPath) const;

    TThumbnailLookup Lookup(const TThumbnailSource& file, TThumbnailFlavour flavour) const;
    // True when the file, as it is now, was recorded as a picture that cannot be decoded.
    bool FailedBefore(const TThumbnailSource& file) const;

    // Writes a thumbnail (PNG bytes without the cache's text chunks) for the file: the
    // chunks Thumb::URI, Thumb::MTime (whole seconds: GLib takes a thumbnail with a fraction
    // there for invalid), Thumb::Size, Software and, when the picture's own size is given,
    // Thumb::Image::Width and ::Height are added, the missing folders made (mode 0700; one
    // already there keeps its mode), the file written whole through the atomic writer with
    // mode 0600. Raises EPlatformError when it cannot be written; nothing is written for a
    // file the cache holds, nor over a valid thumbnail of the file that another program made
    // (the desktop keeps one per file).
    void Write(const TThumbnailSource& file, TThumbnailFlavour flavour, const std::string& png,
               int64_t imageWidth = 0, int64_t imageHeight = 0) const;
    // Records the file as one that cannot be decoded (a 1 x 1 PNG with the same chunks).
    void MarkFailed(const TThumbnailSource& file) const;

    // "Morvenic <version>", the Software chunk's value.
    static std::string Software();

private:
    void WriteIn(const std::string& folder, const TThumbnailSource& file, const std::string& png,
                 int64_t imageWidth, int64_t imageHeight) const;
    std::string root_;
    std::string realRoot_;  // the root with its links resolved, when it exists
};

}  // namespace Morvenic
