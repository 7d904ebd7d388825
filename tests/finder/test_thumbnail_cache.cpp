// The thumbnail cache without any image code: URIs and keys as the desktop's file managers
// make them, the text chunks, which thumbnail still belongs to its file, the modes of what is
// written, failure records, and nothing written for the cache's own files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "finder/core/ThumbnailCache.h"

using namespace Morvenic;
using testsupport::MakeDirs;
using testsupport::ReadFile;
using testsupport::TTempDir;
using testsupport::WriteFile;

namespace {

// A 1 x 1 PNG without text chunks (what an encoder hands the cache).
const std::string TinyPng = [] {
    // The bytes are unsigned because values above 0x7f do not fit a signed char, and a braced list
    // may not narrow them.
    const unsigned char b[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
                               0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                               0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0b, 0x49, 0x44, 0x41, 0x54, 0x78,
                               0xda, 0x63, 0x60, 0x00, 0x02, 0x00, 0x00, 0x05, 0x00, 0x01, 0xe9, 0xfa, 0xdc, 0xd8,
                               0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    // The length is passed along because the data holds zero bytes; built from the pointer alone,
    // the string would end at the first of them.
    return std::string(reinterpret_cast<const char*>(b), sizeof b);
}();

// Gives the twelve permission bits, or -1 when stat fails, so a file that was never written fails
// a comparison with 0600 instead of passing. stat follows links: the mode of a link is that of its
// target.
int Mode(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// The source is a snapshot of size and stamp at the time of the call, so a test that changes the
// file must call this again to see the change. EXPECT is used because ASSERT cannot stand in a
// function that returns a value.
TThumbnailSource SourceOf(const std::string& host) {
    struct stat st;
    EXPECT_EQ(::stat(host.c_str(), &st), 0) << host;
    return TThumbnailSource::Of(host, st);
}

// Sets access and modification time alike, with no nanoseconds, so the stamp is a whole number of
// seconds the tests can spell out. A failed ASSERT leaves only this helper, not the test that
// called it.
void SetMTime(const std::string& host, time_t sec) {
    const struct timespec times[2] = {{sec, 0}, {sec, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, host.c_str(), times, 0), 0);
}

// Escaping works byte by byte with upper-case hex digits: the two bytes c3 a9 become %C3%A9, a
// lone ff becomes %FF, and a percent sign in a name becomes %25. The slash and the marks in the
// fourth case stay as they are. The key is a hash of this text, so one character escaped
// differently would name another cache file.
TEST(ThumbnailKeys, UrisArePercentEncodedAsFileManagersHashThem) {
    struct Case {
        std::string host, uri;
    } cases[] = {
        {"/home/jens/photos/me.png", "file:///home/jens/photos/me.png"},
        {"/a b/c%d.jpg", "file:///a%20b/c%25d.jpg"},
        {"/x/#1?;[2].gif", "file:///x/%231%3F%3B%5B2%5D.gif"},
        {"/x/!$&'()*+,=:@~-_.jpg", "file:///x/!$&'()*+,=:@~-_.jpg"},
        {"/x/caf\xc3\xa9\\\"<>.bmp", "file:///x/caf%C3%A9%5C%22%3C%3E.bmp"},
        {"/x/\x01\x7f\xff", "file:///x/%01%7F%FF"},
    };
    for (const Case& c : cases) EXPECT_EQ(ThumbnailUri(c.host), c.uri) << c.host;
    // The standard's own example.
    EXPECT_EQ(ThumbnailKey("file:///home/jens/photos/me.png"), "c6ee772d9e49320e97ec29a7eb5b1697");
}

TEST(ThumbnailKeys, TextChunksGoInAfterTheHeaderAndReadBack) {
    // A PNG starts with an 8-byte signature and a 25-byte header chunk (length 4, type 4, data 13,
    // checksum 4). The texts go in at byte 33, so the result must end with everything TinyPng has
    // from there on.
    const std::string png = WithPngText(TinyPng, {{"Thumb::URI", "file:///a"}, {"Thumb::MTime", "12"}});
    const auto texts = PngTextChunks(png);
    EXPECT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts.at("Thumb::URI"), "file:///a");
    EXPECT_EQ(texts.at("Thumb::MTime"), "12");
    // The image data is untouched, after the new chunks.
    EXPECT_EQ(png.substr(png.size() - (TinyPng.size() - 33)), TinyPng.substr(33));
    // Input that is no PNG is not an error for either function: one finds no texts, the other
    // hands the bytes back as they came.
    EXPECT_TRUE(PngTextChunks("not a png").empty());
    EXPECT_EQ(WithPngText("not a png", {{"k", "v"}}), "not a png");
    // A chunk that claims more bytes than there are ends the reading.
    std::string cut = png.substr(0, 40);
    // 40 bytes are the 33 up to the end of the header plus 7 of the first text chunk: its length
    // field and three letters of its type. The result is not examined, only that the call comes
    // back.
    EXPECT_NO_FATAL_FAILURE(PngTextChunks(cut));
}

class ThumbnailCacheTest : public ::testing::Test {
protected:
    TTempDir home;
    // Pictures live apart from the cache's parent folder, since a file inside the cache gets no
    // thumbnail.
    TTempDir pictures;
    // Built from home, so it must be declared after it: members are initialised in order of
    // declaration. The folder itself is not created here; most tests leave that to the cache or
    // make it with the modes they need.
    std::string root = home / "thumbnails";
};

TEST_F(ThumbnailCacheTest, WrittenPrivatelyWithItsChunksAndFoundWhileTheFileIsUnchanged) {
    // With a umask of 077, a folder asked for with 0777 would come out as 0700 and the mode checks
    // would prove nothing. The umask belongs to the whole process, so the old one is put back
    // right after the writes.
    const mode_t mask = ::umask(0);  // the modes do not come from the umask
    const std::string pic = WriteFile(pictures / "a b.jpg", "picture bytes");
    SetMTime(pic, 1'600'000'000);
    const TThumbnailCache cache(root);
    const TThumbnailSource src = SourceOf(pic);
    EXPECT_EQ(cache.Lookup(src, TThumbnailFlavour::Normal).What, TThumbnailLookup::State::Missing);
    // The last two numbers are the size of the original picture, not of the 1 x 1 thumbnail; they
    // come back as the Thumb::Image chunks and in the lookup's result.
    cache.Write(src, TThumbnailFlavour::Normal, TinyPng, 4000, 3000);
    cache.Write(src, TThumbnailFlavour::Large, TinyPng, 4000, 3000);
    ::umask(mask);

    const std::string key = ThumbnailKey(ThumbnailUri(pic));
    for (const char* folder : {"normal", "large"}) {
        const std::string file = root + "/" + folder + "/" + key + ".png";
        // The folder's first letter picks the flavour: 'n' for normal, otherwise large.
        EXPECT_EQ(cache.PathFor(folder[0] == 'n' ? TThumbnailFlavour::Normal : TThumbnailFlavour::Large, key), file);
        EXPECT_EQ(Mode(file), 0600) << file;
        EXPECT_EQ(Mode(root + "/" + folder), 0700) << folder;
        const auto texts = PngTextChunks(ReadFile(file));
        EXPECT_EQ(texts.at("Thumb::URI"), ThumbnailUri(pic));
        EXPECT_EQ(texts.at("Thumb::MTime"), "1600000000");
        // The length of "picture bytes".
        EXPECT_EQ(texts.at("Thumb::Size"), "13");
        EXPECT_EQ(texts.at("Software"), TThumbnailCache::Software());
        EXPECT_EQ(texts.at("Thumb::Image::Width"), "4000");
        EXPECT_EQ(texts.at("Thumb::Image::Height"), "3000");
    }
    EXPECT_EQ(Mode(root), 0700);
    // No temporary file is left beside them.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root + "/normal"), {}), 1);

    const TThumbnailLookup found = cache.Lookup(src, TThumbnailFlavour::Normal);
    EXPECT_EQ(found.What, TThumbnailLookup::State::Valid);
    EXPECT_EQ(found.Png, ReadFile(cache.PathFor(TThumbnailFlavour::Normal, key)));
    // TinyPng is 1 x 1, so these numbers can only have come from the text chunks.
    EXPECT_EQ(found.ImageWidth, 4000);
    EXPECT_EQ(found.ImageHeight, 3000);
}

TEST_F(ThumbnailCacheTest, AnotherProgramsThumbnailIsReplacedPrivatelyAndALinkAtTheNameIsNotFollowed) {
    const std::string pic = WriteFile(pictures / "p.jpg", "x");
    const TThumbnailCache cache(root);
    const TThumbnailSource src = SourceOf(pic);
    MakeDirs(root + "/normal");
    MakeDirs(root + "/large");
    // A readable thumbnail of someone else's making, and a link where the large one goes.
    const std::string normal = WriteFile(cache.PathFor(TThumbnailFlavour::Normal, src.Key), "old");
    // A mode other than 0600, so that the check below shows the replacement did not inherit it.
    ASSERT_EQ(::chmod(normal.c_str(), 0644), 0);
    const std::string elsewhere = WriteFile(home / "elsewhere", "keep");
    const std::string large = cache.PathFor(TThumbnailFlavour::Large, src.Key);
    ASSERT_EQ(::symlink(elsewhere.c_str(), large.c_str()), 0);

    // Neither "old" nor "keep" is a PNG with matching chunks, so no valid thumbnail stands in the
    // way and both writes go ahead.
    cache.Write(src, TThumbnailFlavour::Normal, TinyPng);
    cache.Write(src, TThumbnailFlavour::Large, TinyPng);
    EXPECT_EQ(Mode(normal), 0600);
    EXPECT_EQ(PngTextChunks(ReadFile(normal)).at("Thumb::URI"), src.Uri);
    struct stat st {};
    // lstat looks at the name itself. stat would follow a link still standing there and report the
    // regular file behind it.
    ASSERT_EQ(::lstat(large.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(Mode(large), 0600);
    EXPECT_EQ(ReadFile(elsewhere), "keep");
}

TEST_F(ThumbnailCacheTest, AThumbnailOfAnotherVersionOfTheFileIsStale) {
    const std::string pic = WriteFile(pictures / "p.jpg", "12345");
    SetMTime(pic, 1000);
    const TThumbnailCache cache(root);
    const TThumbnailSource src = SourceOf(pic);
    const std::string path = cache.PathFor(TThumbnailFlavour::Normal, src.Key);
    // Puts a thumbnail with just these chunks at the right name and looks it up. The source stays
    // the same throughout (stamp 1000, size 5), so the chunks alone decide the state.
    auto stateWith = [&](std::vector<std::pair<std::string, std::string>> texts) {
        MakeDirs(root + "/normal");
        WriteFile(path, WithPngText(TinyPng, texts));
        return cache.Lookup(src, TThumbnailFlavour::Normal).What;
    };
    using S = TThumbnailLookup::State;
    EXPECT_EQ(stateWith({{"Thumb::URI", src.Uri}, {"Thumb::MTime", "1000"}, {"Thumb::Size", "5"}}), S::Valid);
    // Thumb::Size is optional; Thumb::MTime is not.
    EXPECT_EQ(stateWith({{"Thumb::URI", src.Uri}, {"Thumb::MTime", "1000"}}), S::Valid);
    EXPECT_EQ(stateWith({{"Thumb::URI", src.Uri}, {"Thumb::Size", "5"}}), S::Stale);
    EXPECT_EQ(stateWith({{"Thumb::URI", src.Uri}, {"Thumb::MTime", "999"}, {"Thumb::Size", "5"}}), S::Stale);
    EXPECT_EQ(stateWith({{"Thumb::URI", src.Uri}, {"Thumb::MTime", "1000"}, {"Thumb::Size", "6"}}), S::Stale);
    // The file name is the right key here, yet the URI inside must agree as well.
    EXPECT_EQ(stateWith({{"Thumb::URI", "file:///other"}, {"Thumb::MTime", "1000"}}), S::Stale);
    WriteFile(path, "garbage");
    // A file that is there but cannot be read as a PNG is Stale, not Missing.
    EXPECT_EQ(cache.Lookup(src, TThumbnailFlavour::Normal).What, S::Stale);
}

TEST_F(ThumbnailCacheTest, AStampWithAFractionCountsWhenItsSecondsAndMicrosecondsAreTheFiles) {
    const std::string pic = WriteFile(pictures / "p.jpg", "12345");
    // 736986123 nanoseconds are cut to 736986 microseconds, the precision in which the stamps are
    // compared.
    const struct timespec times[2] = {{1777629600, 736986123}, {1777629600, 736986123}};
    ASSERT_EQ(::utimensat(AT_FDCWD, pic.c_str(), times, 0), 0);
    const TThumbnailSource src = SourceOf(pic);
    EXPECT_EQ(src.MTime, 1777629600);
    EXPECT_EQ(src.MTimeMicroseconds, 736986);
    // A fraction may have up to nine digits, and those past the sixth do not count: .736986123
    // matches, .736987 does not. Also refused are a bare point, a letter, a tenth digit, a leading
    // zero and an empty text.
    const struct {
        const char* value;
        bool matches;
    } cases[] = {
        {"1777629600", true},          {"1777629600.736986", true},  {"1777629600.736986123", true},
        {"1777629600.736987", false},  {"1777629600.7", false},      {"1777629601.736986", false},
        {"1777629600.", false},        {"1777629600.73698x", false}, {"1777629600.7369861234", false},
        {"01777629600", false},        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ThumbnailMTimeMatches(c.value, src), c.matches) << c.value;
    // Tenths are tenths.
    const struct timespec tenth[2] = {{1000, 700000000}, {1000, 700000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, pic.c_str(), tenth, 0), 0);
    // Short fractions are filled up on the right: .7 is 700000 microseconds, not 7.
    EXPECT_TRUE(ThumbnailMTimeMatches("1000.7", SourceOf(pic)));
    EXPECT_TRUE(ThumbnailMTimeMatches("1000.700000", SourceOf(pic)));

    // Ours are written with whole seconds all the same.
    const TThumbnailCache cache(root);
    cache.Write(SourceOf(pic), TThumbnailFlavour::Normal, TinyPng);
    // The key of the earlier snapshot still serves, as it comes from the path and not from the
    // stamp.
    EXPECT_EQ(PngTextChunks(ReadFile(cache.PathFor(TThumbnailFlavour::Normal, src.Key))).at("Thumb::MTime"), "1000");
}

TEST_F(ThumbnailCacheTest, AValidThumbnailOfAnotherProgramIsNeverWrittenOver) {
    const std::string pic = WriteFile(pictures / "p.jpg", "12345");
    SetMTime(pic, 1000);
    const TThumbnailCache cache(root);
    const TThumbnailSource src = SourceOf(pic);
    const std::string path = cache.PathFor(TThumbnailFlavour::Normal, src.Key);
    MakeDirs(root + "/normal");
    // The stamp has a zero fraction and there is no Thumb::Size; both are allowed, so this counts
    // as valid for a file stamped 1000.
    const std::string theirs =
        WithPngText(TinyPng, {{"Thumb::URI", src.Uri}, {"Thumb::MTime", "1000.000000"}, {"Software", "Tumbler"}});
    WriteFile(path, theirs);
    cache.Write(src, TThumbnailFlavour::Normal, TinyPng);
    EXPECT_EQ(ReadFile(path), theirs);
    // Once the file changes, theirs is stale and is replaced; ours is replaced by ours.
    SetMTime(pic, 2000);
    // A new snapshot is needed: src still carries the stamp 1000, for which their thumbnail would
    // be valid.
    cache.Write(SourceOf(pic), TThumbnailFlavour::Normal, TinyPng);
    EXPECT_EQ(PngTextChunks(ReadFile(path)).at("Software"), TThumbnailCache::Software());
    // Going back in time counts as a change too. Stamps are compared for equality, so the
    // thumbnail stamped 2000 is stale for a file stamped 1000.
    SetMTime(pic, 1000);
    cache.Write(SourceOf(pic), TThumbnailFlavour::Normal, TinyPng);
    EXPECT_EQ(PngTextChunks(ReadFile(path)).at("Thumb::MTime"), "1000");
}

TEST_F(ThumbnailCacheTest, AFailureIsRecordedUnderTheProgramsOwnFolderUntilTheFileChanges) {
    const std::string pic = WriteFile(pictures / "bad.jpg", "not a picture");
    SetMTime(pic, 5000);
    const TThumbnailCache cache(root);
    EXPECT_FALSE(cache.FailedBefore(SourceOf(pic)));
    cache.MarkFailed(SourceOf(pic));
    // The folder's name ends in whatever follows the first nine characters of Software(), so a
    // different ending there means a different folder of records.
    const std::string fail = root + "/fail/morvenic-" + TThumbnailCache::Software().substr(9) + "/" +
                             ThumbnailKey(ThumbnailUri(pic)) + ".png";
    EXPECT_EQ(cache.FailPathFor(ThumbnailKey(ThumbnailUri(pic))), fail);
    EXPECT_EQ(Mode(fail), 0600);
    EXPECT_EQ(Mode(root + "/fail"), 0700);
    EXPECT_EQ(Mode(root + "/fail/morvenic-" + TThumbnailCache::Software().substr(9)), 0700);
    EXPECT_EQ(PngTextChunks(ReadFile(fail)).at("Thumb::MTime"), "5000");
    EXPECT_TRUE(cache.FailedBefore(SourceOf(pic)));
    // One second is enough: the record holds 5000, no longer equals the file's stamp, and the
    // picture may be tried again.
    SetMTime(pic, 5001);
    EXPECT_FALSE(cache.FailedBefore(SourceOf(pic)));
}

TEST_F(ThumbnailCacheTest, NothingIsWrittenForTheCachesOwnFiles) {
    MakeDirs(root + "/normal");
    ::chmod(root.c_str(), 0755);
    const std::string inside = WriteFile(root + "/normal/some.png", "x");
    const TThumbnailCache cache(root);
    EXPECT_TRUE(cache.Holds(inside));
    EXPECT_FALSE(cache.Holds(root));
    // This path begins with the same characters as the root but lies in a sibling folder, so
    // comparing text without regard to the separator would wrongly claim it.
    EXPECT_FALSE(cache.Holds(root + "x/a.png"));
    cache.Write(SourceOf(inside), TThumbnailFlavour::Normal, TinyPng);
    cache.MarkFailed(SourceOf(inside));
    EXPECT_FALSE(std::filesystem::exists(cache.PathFor(TThumbnailFlavour::Normal, ThumbnailKey(ThumbnailUri(inside)))));
    // Not even the folder for failures is made when the file is the cache's own.
    EXPECT_FALSE(std::filesystem::exists(root + "/fail"));
    // Through a link to the cache too.
    ASSERT_EQ(::symlink(root.c_str(), (home / "link").c_str()), 0);
    EXPECT_TRUE(TThumbnailCache(home / "link").Holds(inside));
    // And a cache file reached through a link into the cache from outside it.
    ASSERT_EQ(::symlink((root + "/normal").c_str(), (pictures / "into").c_str()), 0);
    EXPECT_TRUE(cache.Holds(pictures / "into/some.png"));
    // The key follows the path as spelled, so a thumbnail written here would have another name
    // than one for the direct path; the check below looks for that name.
    cache.Write(SourceOf(pictures / "into/some.png"), TThumbnailFlavour::Normal, TinyPng);
    EXPECT_FALSE(std::filesystem::exists(
        cache.PathFor(TThumbnailFlavour::Normal, ThumbnailKey(ThumbnailUri(pictures / "into/some.png")))));

    // The counterpart: the same cache object does write for a picture outside, so the absences
    // above are not those of a cache that writes nothing.
    const std::string pic = WriteFile(pictures / "p.jpg", "x");
    cache.Write(SourceOf(pic), TThumbnailFlavour::Normal, TinyPng);
    EXPECT_TRUE(std::filesystem::exists(cache.PathFor(TThumbnailFlavour::Normal, ThumbnailKey(ThumbnailUri(pic)))));
}

// The cache folder a link to a folder the user shares on purpose (mode 755), or a folder of
// theirs opened to others: a thumbnail goes in, the folder keeps its mode, and only the
// folders made for it are private.
TEST_F(ThumbnailCacheTest, AFolderThatIsThereKeepsItsModeEvenThroughALink) {
    const std::string shared = home / "shared";
    MakeDirs(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 0755), 0);
    // The cache's root is now itself a link, and the modes below are read at the folder it leads
    // to.
    ASSERT_EQ(::symlink(shared.c_str(), root.c_str()), 0);
    const std::string pic = WriteFile(pictures / "p.jpg", "x");
    const TThumbnailCache cache(root);
    cache.Write(SourceOf(pic), TThumbnailFlavour::Normal, TinyPng);
    cache.MarkFailed(SourceOf(pic));
    EXPECT_EQ(Mode(shared), 0755);
    // These two did not exist before; Write and MarkFailed made them through the link.
    EXPECT_EQ(Mode(shared + "/normal"), 0700);
    EXPECT_EQ(Mode(shared + "/fail"), 0700);
    EXPECT_EQ(Mode(cache.PathFor(TThumbnailFlavour::Normal, SourceOf(pic).Key)), 0600);

    // A real folder too, and one inside it that another program made open.
    TTempDir other;
    // 0775 for the root and 0755 for the folder in it differ from each other and from 0700, so a
    // mode changed or copied from one to the other would show.
    const std::string open = other / "thumbnails";
    MakeDirs(open + "/large");
    ASSERT_EQ(::chmod(open.c_str(), 0775), 0);
    ASSERT_EQ(::chmod((open + "/large").c_str(), 0755), 0);
    TThumbnailCache(open).Write(SourceOf(pic), TThumbnailFlavour::Large, TinyPng);
    EXPECT_EQ(Mode(open), 0775);
    EXPECT_EQ(Mode(open + "/large"), 0755);
}

TEST_F(ThumbnailCacheTest, ACacheMadeAfterItWasAskedForStillKnowsItsOwnFiles) {
    // The cache is asked for before its folder exists (a first session, a cache just cleared),
    // spelled with "//", and its files are then reached through a link into it.
    const std::string later = home / "later";
    // Nothing exists at this path yet, so links cannot be resolved when the object is made. Holds
    // must still recognise the files once the folder has appeared.
    const TThumbnailCache cache(later + "//thumbnails/");
    MakeDirs(later + "/thumbnails/normal");
    const std::string inside = WriteFile(later + "/thumbnails/normal/some.png", "x");
    ASSERT_EQ(::symlink((later + "/thumbnails").c_str(), (pictures / "thumbs").c_str()), 0);
    // Three spellings of one file: direct, with the double slash, and through the link. Each has
    // to be recognised before the write is attempted.
    for (const std::string& path : {inside, later + "//thumbnails/normal/some.png", pictures / "thumbs/normal/some.png"}) {
        EXPECT_TRUE(cache.Holds(path)) << path;
        cache.Write(SourceOf(path), TThumbnailFlavour::Normal, TinyPng);
    }
    // Only some.png remains in the folder; a thumbnail written for one of the spellings would have
    // raised the count.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(later + "/thumbnails/normal"),
                            std::filesystem::directory_iterator{}),
              1);
    // A picture outside must still be told apart, or the cache would refuse every file.
    EXPECT_FALSE(cache.Holds(WriteFile(pictures / "p.jpg", "x")));
}

}  // namespace
