// The thumbnail cache's keys, paths, validity, text chunks and writes.
#include "finder/core/ThumbnailCache.h"

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/core/AtomicFile.h"
#include "platform/core/Error.h"
#include "platform/core/RealPath.h"
#include "platform/core/XdgDirs.h"

#ifndef MORVENIC_VERSION
#define MORVENIC_VERSION "0"
#endif

namespace Morvenic {

namespace {

constexpr char PngSignature[] = "\x89PNG\r\n\x1a\n";
// A thumbnail larger than this is no thumbnail: it is not read.
constexpr off_t MaxThumbnailBytes = 8 << 20;

// A 1 x 1 transparent PNG: the body of a failure record.
const unsigned char OnePixelPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00,
    0x00, 0x00, 0x0b, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x60, 0x00, 0x02, 0x00, 0x00, 0x05, 0x00,
    0x01, 0xe9, 0xfa, 0xdc, 0xd8, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

uint32_t Be32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void PutBe32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

uint32_t Crc32(const std::string& bytes, size_t from) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xffffffffu;
    for (size_t i = from; i < bytes.size(); ++i)
        c = table[(c ^ static_cast<unsigned char>(bytes[i])) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

bool IsPng(const std::string& png) { return png.size() >= 8 && png.compare(0, 8, PngSignature, 8) == 0; }

// Reads a whole regular file of modest size; nullopt when there is none or it cannot be read.
std::optional<std::string> ReadSmallFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st;
    std::optional<std::string> out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= MaxThumbnailBytes) {
        std::string bytes(static_cast<size_t>(st.st_size), '\0');
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        bytes.resize(done);
        out = std::move(bytes);
    }
    ::close(fd);
    return out;
}

// Makes the folder (and those above it, down from `base`) with mode 0700: thumbnails show
// what the pictures hold. A folder that is there already keeps its mode, whoever made it: the
// cache may be a link to a folder the user shares on purpose.
void MakeCacheFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) == 0) return;
    if (errno == ENOENT) {
        const size_t slash = path.find_last_of('/');
        if (slash != std::string::npos && slash > 0) {
            MakeCacheFolder(path.substr(0, slash));
            if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return;
        }
        platform::RaiseIoError(errno);
    }
    if (errno != EEXIST) platform::RaiseIoError(errno);
}

bool Unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("-._~!$&'()*+,=:@/", c) != nullptr;
}

}  // namespace

int ThumbnailPixels(TThumbnailFlavour flavour) { return flavour == TThumbnailFlavour::Large ? 256 : 128; }

const char* ThumbnailFolderName(TThumbnailFlavour flavour) {
    return flavour == TThumbnailFlavour::Large ? "large" : "normal";
}

TThumbnailFlavour ThumbnailFlavourFor(int cellPixels) {
    return cellPixels > 128 ? TThumbnailFlavour::Large : TThumbnailFlavour::Normal;
}

std::string ThumbnailUri(const std::string& hostPath) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    out.reserve(out.size() + hostPath.size() * 3);
    for (unsigned char c : hostPath) {
        if (c != 0 && Unreserved(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::string ThumbnailKey(const std::string& uri) {
    const QByteArray hash = QCryptographicHash::hash(QByteArray(uri.data(), static_cast<qsizetype>(uri.size())),
                                                     QCryptographicHash::Md5);
    return hash.toHex().toStdString();
}

std::map<std::string, std::string> PngTextChunks(const std::string& png) {
    std::map<std::string, std::string> out;
    if (!IsPng(png)) return out;
    size_t at = 8;
    while (at + 12 <= png.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(png.data() + at);
        const uint32_t length = Be32(p);
        const std::string type(png.data() + at + 4, 4);
        if (length > png.size() - at - 12) break;
        const std::string data = png.substr(at + 8, length);
        if (type == "IDAT" || type == "IEND") break;
        const size_t nul = data.find('\0');
        if (nul != std::string::npos && nul > 0) {
            const std::string key = data.substr(0, nul);
            if (type == "tEXt") {
                out[key] = data.substr(nul + 1);
            } else if (type == "iTXt" && nul + 2 < data.size() && data[nul + 1] == 0) {
                // flag 0 (not compressed), method, language tag, translated key, text
                const size_t lang = data.find('\0', nul + 3);
                const size_t translated = lang == std::string::npos ? lang : data.find('\0', lang + 1);
                if (translated != std::string::npos) out[key] = data.substr(translated + 1);
            }
        }
        at += 12 + length;
    }
    return out;
}

std::string WithPngText(const std::string& png, const std::vector<std::pair<std::string, std::string>>& texts) {
    if (!IsPng(png) || png.size() < 33) return png;
    // In size_t: a length near 2^32 must not wrap round to a short chunk.
    const size_t afterHeader = size_t(8) + 12 + Be32(reinterpret_cast<const unsigned char*>(png.data() + 8));
    if (afterHeader > png.size()) return png;
    std::string out = png.substr(0, afterHeader);
    for (const auto& [key, value] : texts) {
        const size_t start = out.size();
        PutBe32(out, static_cast<uint32_t>(key.size() + 1 + value.size()));
        out += "tEXt";
        out += key;
        out.push_back('\0');
        out += value;
        PutBe32(out, Crc32(out, start + 4));
    }
    out.append(png, afterHeader, std::string::npos);
    return out;
}

TThumbnailSource TThumbnailSource::Of(const std::string& hostPath, const struct stat& st) {
    TThumbnailSource s;
    s.HostPath = hostPath;
    s.Uri = ThumbnailUri(hostPath);
    s.Key = ThumbnailKey(s.Uri);
    s.MTime = static_cast<int64_t>(st.st_mtim.tv_sec);
    s.MTimeMicroseconds = static_cast<int64_t>(st.st_mtim.tv_nsec / 1000);
    s.Size = static_cast<int64_t>(st.st_size);
    return s;
}

TThumbnailCache::TThumbnailCache() {
    if (const std::string cacheHome = platform::XdgCacheHome(); !cacheHome.empty())
        *this = TThumbnailCache(cacheHome + "/thumbnails");
}

TThumbnailCache::TThumbnailCache(std::string root) : root_(std::move(root)) {
    for (size_t at; (at = root_.find("//")) != std::string::npos;) root_.erase(at, 1);
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
    realRoot_ = platform::RealPath(root_);
}

std::string TThumbnailCache::PathFor(TThumbnailFlavour flavour, const std::string& key) const {
    return root_ + "/" + ThumbnailFolderName(flavour) + "/" + key + ".png";
}

std::string TThumbnailCache::FailPathFor(const std::string& key) const {
    return root_ + "/fail/morvenic-" MORVENIC_VERSION "/" + key + ".png";
}

std::string TThumbnailCache::Software() { return "Morvenic " MORVENIC_VERSION; }

bool TThumbnailCache::Holds(const std::string& hostPath) const {
    auto under = [](const std::string& path, const std::string& root) {
        return !root.empty() && path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
               path[root.size()] == '/';
    };
    if (under(hostPath, root_) || under(hostPath, realRoot_)) return true;
    // The cache as it really is: known from the start, or looked up now when it was not there
    // yet then (the first thumbnail of a session, a cache cleared meanwhile).
    const std::string realRoot = realRoot_.empty() ? platform::RealPath(root_) : realRoot_;
    if (realRoot.empty()) return false;  // no cache yet: nothing can lie in it
    // A cache file reached another way (a link on the way, "//" in the cache's own path): the
    // file as the system finds it.
    return under(platform::RealEntryPath(hostPath), realRoot);
}

namespace {

// Whether a thumbnail's chunks say it was made from the file as it is now. Thumb::MTime
// must be there and equal; Thumb::Size and Thumb::URI, where present, too.
bool Matches(const std::map<std::string, std::string>& texts, const TThumbnailSource& file) {
    auto mtime = texts.find("Thumb::MTime");
    if (mtime == texts.end() || !ThumbnailMTimeMatches(mtime->second, file)) return false;
    auto size = texts.find("Thumb::Size");
    if (size != texts.end() && size->second != std::to_string(file.Size)) return false;
    auto uri = texts.find("Thumb::URI");
    return uri == texts.end() || uri->second == file.Uri;
}

}  // namespace

bool ThumbnailMTimeMatches(const std::string& value, const TThumbnailSource& file) {
    const size_t dot = value.find('.');
    if (value.substr(0, dot) != std::to_string(file.MTime)) return false;
    if (dot == std::string::npos) return true;
    // The fraction's digits, read to the microsecond: fewer are tenths, hundredths...; more
    // than six (nanoseconds) go below what is compared.
    const std::string fraction = value.substr(dot + 1);
    if (fraction.empty() || fraction.size() > 9 ||
        fraction.find_first_not_of("0123456789") != std::string::npos)
        return false;
    int64_t us = 0;
    for (size_t i = 0; i < 6; ++i) us = us * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    return us == file.MTimeMicroseconds;
}

TThumbnailLookup TThumbnailCache::Lookup(const TThumbnailSource& file, TThumbnailFlavour flavour) const {
    TThumbnailLookup r;
    if (root_.empty()) return r;
    std::optional<std::string> png = ReadSmallFile(PathFor(flavour, file.Key));
    if (!png) return r;
    const std::map<std::string, std::string> texts = PngTextChunks(*png);
    if (Matches(texts, file)) {
        r.What = TThumbnailLookup::State::Valid;
        r.Png = std::move(*png);
        // The picture's own size, where the thumbnail's maker wrote it.
        auto number = [&texts](const char* key) -> int64_t {
            auto it = texts.find(key);
            if (it == texts.end()) return 0;
            char* end = nullptr;
            const long long v = std::strtoll(it->second.c_str(), &end, 10);
            return end && *end == '\0' && v > 0 && v <= (1LL << 31) ? v : 0;
        };
        r.ImageWidth = number("Thumb::Image::Width");
        r.ImageHeight = number("Thumb::Image::Height");
        if (!r.ImageWidth || !r.ImageHeight) r.ImageWidth = r.ImageHeight = 0;
    } else {
        r.What = TThumbnailLookup::State::Stale;
    }
    return r;
}

bool TThumbnailCache::FailedBefore(const TThumbnailSource& file) const {
    if (root_.empty()) return false;
    std::optional<std::string> png = ReadSmallFile(FailPathFor(file.Key));
    return png && Matches(PngTextChunks(*png), file);
}

void TThumbnailCache::WriteIn(const std::string& folder, const TThumbnailSource& file, const std::string& png,
                              int64_t imageWidth, int64_t imageHeight) const {
    if (Holds(file.HostPath)) return;
    if (root_.empty()) platform::RaiseIoError(ENOENT);
    MakeCacheFolder(root_);
    if (folder.find('/', root_.size() + 1) != std::string::npos)
        MakeCacheFolder(folder.substr(0, folder.find_last_of('/')));
    MakeCacheFolder(folder);
    std::vector<std::pair<std::string, std::string>> texts = {{"Thumb::URI", file.Uri},
                                                              {"Thumb::MTime", std::to_string(file.MTime)},
                                                              {"Thumb::Size", std::to_string(file.Size)}};
    if (imageWidth > 0 && imageHeight > 0) {
        texts.emplace_back("Thumb::Image::Width", std::to_string(imageWidth));
        texts.emplace_back("Thumb::Image::Height", std::to_string(imageHeight));
    }
    texts.emplace_back("Software", Software());
    const std::string bytes = WithPngText(png, texts);
    platform::TAtomicFile out(folder + "/" + file.Key + ".png", platform::TAtomicFile::Fallback::None,
                              platform::TAtomicFile::Names::OwnFile, 0600);
    out.Write(bytes.data(), bytes.size());
    out.Commit();
}

void TThumbnailCache::Write(const TThumbnailSource& file, TThumbnailFlavour flavour, const std::string& png,
                            int64_t imageWidth, int64_t imageHeight) const {
    // Another program's thumbnail of the file as it is now stays (one made since it was
    // looked up, or one this program cannot decode): writing over it would only have that
    // program write over ours in turn. Without a cache folder there is nothing to look at
    // (the path would be one at the root of the file system).
    if (root_.empty()) platform::RaiseIoError(ENOENT);
    const std::optional<std::string> there = ReadSmallFile(PathFor(flavour, file.Key));
    if (there) {
        const std::map<std::string, std::string> texts = PngTextChunks(*there);
        const auto software = texts.find("Software");
        if (Matches(texts, file) && (software == texts.end() || software->second != Software())) return;
    }
    WriteIn(root_ + "/" + ThumbnailFolderName(flavour), file, png, imageWidth, imageHeight);
}

void TThumbnailCache::MarkFailed(const TThumbnailSource& file) const {
    const std::string path = FailPathFor(file.Key);
    WriteIn(path.substr(0, path.find_last_of('/')), file,
            std::string(reinterpret_cast<const char*>(OnePixelPng), sizeof OnePixelPng), 0, 0);
}

}  // namespace Morvenic
