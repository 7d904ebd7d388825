// Generates a folder tree for the benchmarks: make-tree ROOT ENTRIES FOLDERS IMAGESHARE
//   ENTRIES     entries in all (folders and files, the root not counted)
//   FOLDERS     how many of them are folders
//   IMAGESHARE  share of the files whose name has an image extension (0..1)
// The tree is the same for the same arguments (a fixed seed): names in DOS 8.3 form and
// longer host forms, in upper and lower case, a few hidden ones; files are empty. ROOT must
// not exist yet, or be empty. Prints the counts it made.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Rng {  // splitmix64: small and the same everywhere
    uint64_t s;
    uint64_t Next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
    size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
};

const char* kImage[] = {"GIF", "JPG", "BMP", "PCX", "TIF", "TGA", "jpg", "gif", "PIC", "MPG"};
const char* kOther[] = {"TXT", "DOC", "EXE", "DLL", "INI", "c", "h", "cpp", "txt", "pdf", "html", "ZIP", "o", "json"};
const char* kStem[] = {"photo", "IMAGE", "Holiday", "DATA", "report", "README", "scan", "PIC", "note",
                       "backup", "LETTER", "Track", "frame", "CONFIG", "index", "draft"};

std::string Stem(Rng& r, size_t serial) {
    std::string s = kStem[r.Below(sizeof kStem / sizeof *kStem)];
    if (r.Below(3) == 0) s.append("_").append(std::to_string(r.Below(100000))).append("_long_name");
    s += std::to_string(serial);
    if (r.Below(50) == 0) s.insert(s.begin(), '.');  // hidden
    return s;
}

void Fail(const std::string& what) {
    std::fprintf(stderr, "make-tree: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: make-tree ROOT ENTRIES FOLDERS IMAGESHARE\n");
        return 2;
    }
    std::string root = argv[1];
    long long entries = std::atoll(argv[2]), folders = std::atoll(argv[3]);
    double share = std::atof(argv[4]);
    if (entries < 0 || folders < 0 || folders > entries || share < 0 || share > 1) {
        std::fprintf(stderr, "make-tree: need 0 <= FOLDERS <= ENTRIES and 0 <= IMAGESHARE <= 1\n");
        return 2;
    }
    if (mkdir(root.c_str(), 0755) != 0 && errno != EEXIST) Fail(root);
    Rng rng{0x4D6F7276656E6963ull};

    // Folders: each hangs below an earlier one, up to eight to a parent, so that the tree is
    // a few levels deep and wide like a real disk.
    std::vector<std::string> paths{root};
    paths.reserve(static_cast<size_t>(folders) + 1);
    long long made = 0, images = 0;
    for (long long i = 1; i <= folders; ++i) {
        size_t parent = static_cast<size_t>((i - 1) / 8);
        if (rng.Below(4) == 0) parent = rng.Below(static_cast<size_t>(i));  // some irregularity
        std::string name = rng.Below(2) ? "DIR" + std::to_string(i) : "Folder " + std::to_string(i);
        if (rng.Below(40) == 0) name.insert(name.begin(), '.');
        if (rng.Below(30) == 0) name += ".GIF";  // a folder with an image extension
        std::string path = paths[parent] + "/" + name;
        if (mkdir(path.c_str(), 0755) != 0) Fail(path);
        paths.push_back(path);
        ++made;
    }
    // Files: spread over the folders at random, made folder by folder.
    long long files = entries - folders;
    std::vector<uint32_t> count(paths.size());
    for (long long i = 0; i < files; ++i) ++count[rng.Below(paths.size())];
    size_t serial = 0;
    for (size_t d = 0; d < paths.size(); ++d) {
        if (!count[d]) continue;
        int dir = open(paths[d].c_str(), O_RDONLY | O_DIRECTORY);
        if (dir < 0) Fail(paths[d]);
        for (uint32_t k = 0; k < count[d]; ++k) {
            bool image = rng.Unit() < share;
            const char* ext = image ? kImage[rng.Below(sizeof kImage / sizeof *kImage)]
                                    : kOther[rng.Below(sizeof kOther / sizeof *kOther)];
            std::string name = Stem(rng, serial++) + "." + ext;
            int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0) Fail(name);
            close(fd);
            ++made;
            images += image;
        }
        close(dir);
    }
    std::printf("make-tree: %s: %lld entries, %lld folders, %lld files with an image extension\n", root.c_str(),
                made, folders, images);
    return 0;
}
