// Similar pictures on the labelled set (tests/finder/LabelledSet.h): precision, recall and
// time of the duplicate finder at each level of similarity, beside findimagedupes at its
// default threshold and at 99 %; and, with --distances, the distances that the levels'
// limits are chosen between (each copy to its original, and the nearest distinct pictures).
// --jpeg-screens adds screenshots of one screen as JPEGs and a JPEG copy of a PNG one.
//   bench_similar DIR [--distances] [--photos N] [--runs N] [--jpeg-screens]
#include <QGuiApplication>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "finder/core/Duplicates.h"
#include "finder/core/SimilarGroups.h"
#include "finder/ui/PictureHash.h"
#include "tests/finder/LabelledSet.h"

using namespace Morvenic;
namespace fs = std::filesystem;

namespace {

// Runs findimagedupes over dir through the shell and reads one group from each line it prints. A
// null threshold leaves out -t, so the program's own default applies. Neither dir nor a picture's
// name may hold whitespace, because the output is split at it, and dir may hold no single quote,
// because it is quoted with them.
std::vector<std::vector<std::string>> Findimagedupes(const std::string& dir, const char* threshold) {
    const std::string cmd = std::string("findimagedupes -q") + (threshold ? std::string(" -t ") + threshold : "") +
                            " '" + dir + "' 2>/dev/null";
    std::vector<std::vector<std::string>> groups;
    FILE* p = ::popen(cmd.c_str(), "r");
    // A pipe that cannot be opened gives no groups, which main then scores like a run that found
    // nothing.
    if (!p) return groups;
    char line[65536];
    while (std::fgets(line, sizeof line, p)) {
        std::istringstream words(line);
        std::vector<std::string> g;
        // The folder is dropped because the labelled set, and the names main takes from our own
        // groups, are bare file names.
        for (std::string w; words >> w;) g.push_back(fs::path(w).filename().string());
        // A line naming one picture pairs it with nothing, so it does not count as a group.
        if (g.size() > 1) groups.push_back(g);
    }
    ::pclose(p);
    return groups;
}

// Hashes each picture once, then prints two tables from those looks: each copy against its
// original, whose largest distances a limit has to admit, and pictures of different photos, whose
// smallest distances it has to stay under.
void Distances(const std::vector<labelledset::TPicture>& set, const std::string& dir) {
    // Nothing sets it, so every hash runs to its end.
    const std::atomic<bool> stop{false};
    std::vector<TPictureLook> looks(set.size());
    std::vector<bool> has(set.size());
    for (size_t i = 0; i < set.size(); ++i) {
        TDupFile f;
        f.Line = "C:\\" + set[i].Name;
        f.Host = dir + "/" + set[i].Name;
        auto look = PictureHash(*TPreviewContext::Now(), TThumbnailCache(), f, true, stop);
        // A picture without a look keeps a default one in looks, so has must be asked before its
        // distances mean anything.
        has[i] = bool(look);
        if (look) looks[i] = *look;
    }
    // The nearest orientation of b's hashes to a's as it is, and the finer distance there.
    auto pair = [&](size_t a, size_t b, int& bits, double& fine, double& detail) {
        bits = 65;
        int best = 0;
        for (int o = 0; o < kOrientations; ++o) {
            const int d = HammingDistance(looks[b].Hashes[size_t(o)], looks[a].Hashes[0]);
            // Strictly less, so on a tie the first orientation stays. With distances 12, 5, 5 the
            // second is taken.
            if (d < bits) bits = d, best = o;
        }
        uint8_t turned[kFineSamples];
        // Only the orientation that won on the hashes is tried: b's samples are turned by it so
        // that both pictures are compared the same way up.
        Orient(looks[b].Fine.data(), kFineSide, TOrientation(best), turned);
        fine = FineDistance(looks[a].Fine.data(), turned);
        // b is the reference here, a turned from it; only where the hashes are near.
        detail = bits <= 16 && DetailDecides(looks[b].Detail, looks[a].Detail, TOrientation(best))
                     ? DetailDistance(looks[b].Detail, looks[a].Detail, TOrientation(best))
                     : -1;
    };
    // Filled in a pass of its own, so a copy may stand before its original in the set. Every copy
    // needs its original there: the lookup below would give index 0 for a missing one.
    std::map<int, size_t> originalOf;
    for (size_t i = 0; i < set.size(); ++i)
        if (!set[i].IsCopy) originalOf[set[i].Original] = i;
    std::printf("copy                      bits  fine  detail (-1: not judged by it)\n");
    int maxBits = 0;
    // Starting from 0 keeps the -1 of an unjudged pair out of the maximum.
    double maxFine = 0, maxDetail = 0;
    for (size_t i = 0; i < set.size(); ++i) {
        if (!set[i].IsCopy) continue;
        // Named in the table but left out of the maxima.
        if (!has[i]) {
            std::printf("%-24s  no look\n", set[i].Name.c_str());
            continue;
        }
        int bits;
        double fine, detail;
        pair(i, originalOf[set[i].Original], bits, fine, detail);
        maxBits = std::max(maxBits, bits);
        maxFine = std::max(maxFine, fine);
        maxDetail = std::max(maxDetail, detail);  // -1: not one the detail judges
        std::printf("%-24s  %4d  %5.1f  %6.2f\n", set[i].Name.c_str(), bits, fine, detail);
    }
    std::printf("copies: at most %d bits, fine at most %.1f, detail at most %.2f\n\ndistinct pairs nearest by bits:\n",
                maxBits, maxFine, maxDetail);
    // One row of the second table: what pair found, with a and b as indices into set.
    struct Near {
        int bits;
        double fine, detail;
        size_t a, b;
    };
    std::vector<Near> near;
    // Where no pair qualifies, 1e9 stays and is what the last line prints.
    double minFine = 1e9, minDetail = 1e9;
    for (size_t a = 0; a < set.size(); ++a)
        for (size_t b = 0; b < set.size(); ++b) {
            // Both (a, b) and (b, a) are visited, as pair turns only b and takes it as the
            // detail's reference, so the two orders may differ. Two pictures can therefore add two
            // rows to near and to its count.
            if (a == b || !has[a] || !has[b] || set[a].Original == set[b].Original) continue;
            int bits;
            double fine, detail;
            pair(a, b, bits, fine, detail);
            // The same 16 bits within which pair asks for the detail; beyond them detail is always
            // -1.
            if (bits <= 16) near.push_back({bits, fine, detail, a, b});
            if (bits <= 16) minFine = std::min(minFine, fine);
            // The pairs the 64 x 64 samples cannot part are the detail's to part, where it judges.
            if (bits <= 16 && fine <= 8.0 && detail >= 0) minDetail = std::min(minDetail, detail);
        }
    std::sort(near.begin(), near.end(), [](const Near& x, const Near& y) { return x.bits < y.bits; });
    for (size_t k = 0; k < near.size() && k < 40; ++k)
        std::printf("  %-18s %-18s %4d  %5.1f  %6.2f\n", set[near[k].a].Name.c_str(), set[near[k].b].Name.c_str(),
                    near[k].bits, near[k].fine, near[k].detail);
    // The same condition as for minDetail, so the first row after sorting holds that minimum. A
    // pair at 10 bits with fine 8.4 stays in near and may set minFine, but is not listed here.
    std::vector<Near> fineNear;
    for (const Near& x : near)
        if (x.fine <= 8.0 && x.detail >= 0) fineNear.push_back(x);
    std::sort(fineNear.begin(), fineNear.end(), [](const Near& x, const Near& y) { return x.detail < y.detail; });
    std::printf("distinct pairs within 16 bits and 8.0 thousandths, judged by the detail, nearest first:\n");
    for (size_t k = 0; k < fineNear.size() && k < 20; ++k)
        std::printf("  %-18s %-18s %4d  %5.1f  %6.2f\n", set[fineNear[k].a].Name.c_str(), set[fineNear[k].b].Name.c_str(),
                    fineNear[k].bits, fineNear[k].fine, fineNear[k].detail);
    std::printf("distinct pairs within 16 bits: %zu, the finer distance of them at least %.1f; of those within 8.0\n"
                "thousandths that the detail judges, the detail distance at least %.2f\n",
                near.size(), minFine, minDetail);
}

}  // namespace

// Writes the labelled pictures to a folder, then either prints their distances or times and scores
// the four finders on them. The environment is set before QGuiApplication is made, since Qt picks
// its platform plugin then; a platform the caller has already set is kept.
int main(int argc, char** argv) {
    benchutil::TOwnXdgFolders xdg;
    std::string dir = "/tmp/morvenic-similar";
    bool distances = false, jpegScreens = false;
    int photos = 20, runs = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--distances") distances = true;
        else if (a == "--jpeg-screens") jpegScreens = true;
        else if (a == "--photos" && i + 1 < argc) photos = std::atoi(argv[++i]);
        else if (a == "--runs" && i + 1 < argc) runs = std::atoi(argv[++i]);
        else dir = a;
    }
    ::setenv("DOSDRIVES", ("C=" + dir).c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Our own thumbnail cache, empty: every picture is decoded, as findimagedupes decodes it.
    const std::string cache = dir + ".cache";
    fs::create_directories(cache);
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    QGuiApplication app(argc, argv);
    const std::vector<labelledset::TPicture> set = labelledset::Make(photos, jpegScreens);
    fs::create_directories(dir);
    // Pictures already in the folder are kept, so a repeated run does not encode them again.
    for (const auto& p : set)
        if (!fs::exists(dir + "/" + p.Name)) p.Image.save(QString::fromStdString(dir + "/" + p.Name), p.Format, p.Quality);
    int copies = 0;
    for (const auto& p : set) copies += p.IsCopy;
    std::printf("labelled set: %zu pictures, %d copies of %d photos, in %s\n\n", set.size(), copies, photos, dir.c_str());
    if (distances) {
        Distances(set, dir);
        return 0;
    }
    // DOSDRIVES maps C: to dir, so these lines name the files just written.
    std::vector<std::string> lines;
    for (const auto& p : set) lines.push_back("C:\\" + p.Name);
    // Times gather over all runs, while groups holds those of the latest run, which are the ones
    // scored.
    struct Entry {
        std::string name;
        std::function<std::vector<std::vector<std::string>>()> run;
        std::vector<double> times;
        std::vector<std::vector<std::string>> groups;
    };
    // The level is captured by value because the parameter is gone by the time the returned
    // function runs; lines is captured by reference and must outlive entries.
    auto ours = [&](TSimilarLevel level) {
        return [&, level] {
            TDupOptions options;
            options.PictureHash = PictureHashOn(TPreviewContext::Now());
            options.Similar = level;
            const TDupOutcome o = FindDuplicates(lines, options);
            std::vector<std::vector<std::string>> groups;
            for (const auto& g : o.Groups) {
                std::vector<std::string> names;
                // Drops the three characters of "C:\", so the names match those of the set.
                for (size_t i : g.Files) names.push_back(o.Files[i].Line.substr(3));
                groups.push_back(names);
            }
            return groups;
        };
    };
    // The order matters: the peer time below is taken from entries 2 and 3.
    std::vector<Entry> entries = {
        {"morvenic very close", ours(TSimilarLevel::VeryClose), {}, {}},
        {"morvenic close", ours(TSimilarLevel::Close), {}, {}},
        {"findimagedupes (90 %)", [&] { return Findimagedupes(dir, nullptr); }, {}, {}},
        {"findimagedupes -t 99%", [&] { return Findimagedupes(dir, "99%"); }, {}, {}},
    };
    // Each round runs every finder once, so a slow spell of the machine is spread over them
    // instead of falling on one.
    for (int r = 0; r < runs; ++r)
        for (auto& e : entries) e.times.push_back(benchutil::Seconds([&] { e.groups = e.run(); }));
    // The faster of the two findimagedupes medians. With a peer of 4.0 s, a finder taking 1.0 s
    // shows 0.25x.
    const double peer = std::min(benchutil::Median(entries[2].times), benchutil::Median(entries[3].times));
    std::printf("%-24s %9s %8s %7s %8s %8s\n", "", "precision", "recall", "groups", "time", "x peer");
    for (auto& e : entries) {
        const labelledset::TScore s = labelledset::Measure(set, e.groups);
        std::printf("%-24s %8.1f%% %7.1f%% %7d %7.2fs %7.2fx\n", e.name.c_str(), 100 * s.Precision(), 100 * s.Recall(),
                    s.Groups, benchutil::Median(e.times), benchutil::Median(e.times) / peer);
        for (const auto& g : e.groups) {
            // Collects the photos a group's pictures come from. Originals 3, 3 and 7 leave {3, 7},
            // so the group mixes two photos and is printed as false.
            std::set<int> originals;
            for (const auto& n : g)
                for (const auto& p : set)
                    if (p.Name == n) originals.insert(p.Original);
            if (originals.size() > 1) {
                std::printf("    false group:");
                for (const auto& n : g) std::printf(" %s", n.c_str());
                std::printf("\n");
            }
        }
    }
    return 0;
}
