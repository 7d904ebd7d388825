// Similar groups without pictures: the eight orientations of a sample square, groups whose
// every member is near its reference (a chain of near pairs is not one group), the reference
// (most pixels, then oldest), the index over the hashes giving the pairwise pass's groups on
// random hashes with planted copies, and the finer comparison's measure.
// CTest label: threads
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "finder/core/Duplicates.h"
#include "finder/core/SimilarGroups.h"

using namespace Morvenic;

namespace {

std::vector<std::vector<size_t>> Members(const std::vector<TSimilarGroup>& groups) { return SortedMembers(groups); }

TSimilarPicture Picture(uint64_t hash, int64_t pixels, int64_t mtime) {
    TSimilarPicture p;
    for (int o = 1; o < kOrientations; ++o) p.Hashes[size_t(o)] = hash ^ (0x9E3779B97F4A7C15ull * uint64_t(o));  // turned, like nothing
    p.Hashes[0] = hash;
    p.Pixels = pixels;
    p.MTimeNs = mtime;
    return p;
}

std::vector<TSimilarGroup> Group(const std::vector<TSimilarPicture>& pictures, int maxBits, bool pairwise = false,
                                 const ConfirmFn& confirm = {}) {
    const std::atomic<bool> stop{false};
    return GroupCandidates(pictures, SimilarCandidates(pictures, maxBits, 4, stop, pairwise), confirm, stop);
}

}  // namespace

TEST(Orientation, TheEightTurnsOfASquareAreDistinctAndComposeAsTheyShould) {
    constexpr int n = 5;
    uint8_t square[n * n];
    for (int i = 0; i < n * n; ++i) square[i] = uint8_t(i);
    std::set<std::vector<uint8_t>> seen;
    for (int o = 0; o < kOrientations; ++o) {
        uint8_t t[n * n];
        Orient(square, n, TOrientation(o), t);
        seen.insert(std::vector<uint8_t>(t, t + n * n));
    }
    EXPECT_EQ(seen.size(), 8u);
    // Turned clockwise: the top left corner goes to the top right; mirrored: to the top left's
    // neighbour across.
    uint8_t t[n * n];
    Orient(square, n, TOrientation::Turn90, t);
    EXPECT_EQ(t[n - 1], square[0]);
    EXPECT_EQ(t[0], square[(n - 1) * n]);
    Orient(square, n, TOrientation::Mirror, t);
    EXPECT_EQ(t[n - 1], square[0]);
    EXPECT_EQ(t[(n - 1) * n], square[(n - 1) * n + n - 1]);
    // Four quarter turns are none.
    uint8_t a[n * n], b[n * n];
    std::copy(square, square + n * n, a);
    for (int k = 0; k < 4; ++k) {
        Orient(a, n, TOrientation::Turn90, b);
        std::copy(b, b + n * n, a);
    }
    EXPECT_TRUE(std::equal(a, a + n * n, square));
    // A rectangle turns as the square does, its sides swapped by a quarter turn.
    for (int o = 0; o < kOrientations; ++o) {
        uint8_t t[n * n], r[n * n];
        Orient(square, n, TOrientation(o), t);
        EXPECT_EQ(OrientRect(square, n, n, TOrientation(o), r), n);
        EXPECT_TRUE(std::equal(t, t + n * n, r)) << o;
    }
    const uint8_t wide[6] = {1, 2, 3, 4, 5, 6};  // 3 x 2
    uint8_t turned[6];
    EXPECT_EQ(OrientRect(wide, 3, 2, TOrientation::Turn90, turned), 2);
    EXPECT_EQ(std::vector<uint8_t>(turned, turned + 6), (std::vector<uint8_t>{4, 1, 5, 2, 6, 3}));
    EXPECT_EQ(OrientationText(TOrientation::AsIs), "");
    EXPECT_EQ(OrientationText(TOrientation::MirrorTurn270), "mirrored, turned 270\u00b0");
}

TEST(OrientedHashes, ATurnedPictureHasItsOriginalsTurnedHash) {
    uint8_t picture[1024];
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) picture[y * 32 + x] = uint8_t(100 + 60 * std::sin(x * 0.3) + 3 * y + (x > 20 ? 50 : 0));
    const auto hashes = OrientedHashes(picture);
    for (int o = 0; o < kOrientations; ++o) {
        uint8_t turned[1024];
        Orient(picture, 32, TOrientation(o), turned);
        EXPECT_EQ(OrientedHashes(turned)[0], hashes[size_t(o)]) << o;
        if (o > 0) EXPECT_GT(HammingDistance(hashes[size_t(o)], hashes[0]), SimilarLimits(TSimilarLevel::Close).MaxBits) << o;
    }
}

// Pictures A, B, C, D each 4 bits from the next: with 6 bits allowed, single linking made one
// group of four whose ends are 12 bits apart. Now each member is within 6 bits of its
// reference: A (the most pixels) takes B, and C, the next reference left, takes D.
TEST(SimilarGroups, AChainOfNearPairsIsNotOneGroup) {
    const uint64_t a = 0x0123456789ABCDEFull;
    const uint64_t b = a ^ 0xF, c = b ^ 0xF0, d = c ^ 0xF00;
    const std::vector<TSimilarPicture> pictures = {Picture(a, 4000, 1), Picture(b, 3000, 1), Picture(c, 2000, 1),
                                                   Picture(d, 1000, 1)};
    const auto groups = Group(pictures, 6);
    EXPECT_EQ(Members(groups), (std::vector<std::vector<size_t>>{{0, 1}, {2, 3}}));
    for (const auto& g : groups)
        for (const auto& m : g.Members)
            EXPECT_LE(HammingDistance(pictures[m.Picture].Hashes[0], pictures[g.Reference].Hashes[0]), 6);
}

TEST(SimilarGroups, TheReferenceHasTheMostPixelsThenIsTheOldestAndTheFinerComparisonDecides) {
    const uint64_t h = 0xFEDCBA9876543210ull;
    // A thumbnail-sized copy (newest... and oldest), two full-sized ones, the younger first.
    const std::vector<TSimilarPicture> pictures = {Picture(h ^ 1, 128 * 96, 1), Picture(h, 1600 * 1200, 300),
                                                   Picture(h ^ 2, 1600 * 1200, 200), Picture(h ^ 3, 800 * 600, 100)};
    auto groups = Group(pictures, 6);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].Reference, 2u);
    EXPECT_EQ(groups[0].Members[0].Picture, 2u);
    // The finer comparison turns one away: it is left alone, not a group of its own.
    const auto candidates = SimilarCandidates(pictures, 6, 4, std::atomic<bool>{false}, false);
    groups = Group(pictures, 6, false, [&](std::vector<TConfirmRequest>& batch) {
        for (auto& q : batch)
            for (size_t m = 0; m < q.Members.size(); ++m) q.Alike[m] = candidates[q.Reference][q.Members[m]].Picture != 3;
    });
    EXPECT_EQ(Members(groups), (std::vector<std::vector<size_t>>{{0, 1, 2}}));
}

// A picture the first reference turns away is asked again with the next one, and joins it;
// no pair is asked twice.
TEST(SimilarGroups, APictureTurnedAwayIsAskedByTheNextReference) {
    const uint64_t h = 0x0F1E2D3C4B5A6978ull;
    const std::vector<TSimilarPicture> pictures = {Picture(h, 300, 1), Picture(h ^ 1, 200, 1), Picture(h ^ 2, 100, 1),
                                                   Picture(h ^ 4, 50, 1)};
    const std::atomic<bool> stop{false};
    const auto candidates = SimilarCandidates(pictures, 6, 4, stop);
    std::map<std::pair<size_t, size_t>, int> asked;
    const auto groups = GroupCandidates(pictures, candidates, [&](std::vector<TConfirmRequest>& batch) {
        for (auto& q : batch)
            for (size_t m = 0; m < q.Members.size(); ++m) {
                const size_t j = candidates[q.Reference][q.Members[m]].Picture;
                ++asked[{q.Reference, j}];
                q.Alike[m] = q.Reference != 0 && j != 3;  // the first is alike to none; the last to none
            }
    }, stop);
    EXPECT_EQ(Members(groups), (std::vector<std::vector<size_t>>{{1, 2}}));
    for (const auto& [pair, times] : asked) EXPECT_EQ(times, 1) << pair.first << "-" << pair.second;
    EXPECT_EQ(asked.count({1, 2}), 1u);
    EXPECT_EQ(asked.count({1, 3}), 1u);
}

TEST(SimilarGroups, ATurnedPictureJoinsWithItsOrientation) {
    const uint64_t h = 0x5555AAAA3333CCCCull;
    TSimilarPicture orig = Picture(h, 100, 1), turned = Picture(0x1234, 100, 2);
    orig.Hashes[size_t(TOrientation::Turn270)] = 0x0F0F0F0F0F0F0F0Full;
    turned.Hashes[0] = 0x0F0F0F0F0F0F0F0Full ^ 0x3;  // the original turned by 270 degrees, recompressed
    const auto groups = Group({orig, turned, Picture(~h, 100, 3)}, 6);
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].Members.size(), 2u);
    EXPECT_EQ(groups[0].Members[1].Picture, 1u);
    EXPECT_EQ(groups[0].Members[1].Orientation, TOrientation::Turn270);
}

// The index finds exactly what comparing every pair finds: random hashes, with copies planted
// at every distance up to the limit and just past it, for several limits and part counts.
TEST(HashIndex, GivesThePairwisePassesGroupsOnRandomHashes) {
    std::mt19937_64 gen(29);
    for (int maxBits : {0, 3, 6, 10}) {
        SCOPED_TRACE(maxBits);
        std::vector<TSimilarPicture> pictures;
        for (int i = 0; i < 3000; ++i) {
            TSimilarPicture p;
            for (auto& h : p.Hashes) h = gen();
            p.Pixels = int64_t(gen() % 5);
            p.MTimeNs = int64_t(gen() % 1000);
            pictures.push_back(p);
            if (i % 5 == 0) {
                // A copy a few bits off, as it is or turned.
                TSimilarPicture copy = p;
                uint64_t flips = 0;
                const int bits = int(gen() % uint64_t(maxBits + 2));
                while (std::popcount(flips) < bits) flips |= uint64_t{1} << (gen() % 64);
                copy.Hashes[0] = p.Hashes[gen() % 8] ^ flips;
                pictures.push_back(copy);
            }
        }
        const auto indexed = Group(pictures, maxBits);
        const auto pairwise = Group(pictures, maxBits, true);
        EXPECT_EQ(Members(indexed), Members(pairwise));
        EXPECT_GT(indexed.size(), 100u);
        for (int parts : {1, 2, 4}) {
            std::vector<uint64_t> hashes;
            for (const auto& p : pictures) hashes.push_back(p.Hashes[0]);
            const THashIndex index(hashes, maxBits, parts, 3);
            // Asked one at a time, and all at once from the query's own place on (a copy is
            // itself a query: hashes[q] ^ a few bits).
            std::vector<uint64_t> queries;
            std::vector<uint32_t> firstIds;
            std::vector<TNearPair> expectedPairs;
            for (size_t q = 0; q < 200; ++q) {
                const uint64_t query = q % 2 ? pictures[q].Hashes[1] : hashes[q] ^ (uint64_t{1} << (q % 64));
                std::vector<uint32_t> near;
                index.Near(query, near);
                std::vector<uint32_t> expected;
                for (size_t j = 0; j < hashes.size(); ++j)
                    if (HammingDistance(hashes[j], query) <= maxBits) {
                        expected.push_back(uint32_t(j));
                        if (j >= q) expectedPairs.push_back({uint32_t(q), uint32_t(j)});
                    }
                EXPECT_EQ(near, expected) << parts;
                queries.push_back(query);
                firstIds.push_back(uint32_t(q));
            }
            const std::atomic<bool> stop{false};
            const auto pairs = index.NearPairs(queries, firstIds, 3, stop);
            ASSERT_EQ(pairs.size(), expectedPairs.size()) << parts;
            for (size_t k = 0; k < pairs.size(); ++k) {
                EXPECT_EQ(pairs[k].Query, expectedPairs[k].Query) << parts;
                EXPECT_EQ(pairs[k].Id, expectedPairs[k].Id) << parts;
            }
        }
    }
}

TEST(FineDistance, CountsTheSamplesThatDifferByMuch) {
    std::vector<uint8_t> a(kFineSamples), b(kFineSamples);
    std::mt19937 gen(3);
    for (size_t i = 0; i < kFineSamples; ++i) a[i] = uint8_t(gen());
    NormaliseFine(a.data());
    for (size_t i = 0; i < kFineSamples; ++i) b[i] = uint8_t(std::clamp(int(a[i]) + int(gen() % 21) - 10, 0, 255));
    EXPECT_EQ(FineDistance(a.data(), b.data()), 0.0);  // noise of 10 levels everywhere
    for (size_t i = 0; i < 41; ++i) b[i * 7] = uint8_t(a[i * 7] > 128 ? 0 : 255);
    EXPECT_NEAR(FineDistance(a.data(), b.data()), 10.0, 0.1);  // 41 samples of 4096 another
    // Brightness and contrast are the same once normalised.
    std::vector<uint8_t> c(kFineSamples), d(kFineSamples);
    for (size_t i = 0; i < kFineSamples; ++i) {
        c[i] = uint8_t(100 + (i % 64));
        d[i] = uint8_t(20 + 2 * (i % 64));
    }
    NormaliseFine(c.data());
    NormaliseFine(d.data());
    EXPECT_EQ(FineDistance(c.data(), d.data()), 0.0);
}

// Two pictures of one size that are the very same in most tiles: alike only where all are. A
// label 12 x 8 pixels a little darker than the gradient under it, on a 400 x 250 picture (a
// tenth of a percent of its pixels), is seen; the same picture is at 0; a picture a level off
// here and there all over (recompressed), of another size, or without detail, is not the
// detail's to judge.
TEST(DetailDistance, SeesASmallLowContrastLabelThatTheFineSamplesDoNot) {
    auto picture = [](int label) {
        TPictureDetail d;  // not lossless: judged for being the same in nearly every tile
        d.Width = d.OwnWidth = 400;
        d.Height = d.OwnHeight = 250;
        for (int y = 0; y < 250; ++y)
            for (int x = 0; x < 400; ++x) {
                const bool inLabel = x >= 20 + label * 14 && x < 32 + label * 14 && y >= 30 && y < 38;
                d.Grey.push_back(uint8_t(20 + y * 0.9 - (inLabel ? 16 : 0)));
            }
        return d;
    };
    const TPictureDetail a = picture(0), b = picture(1);
    EXPECT_TRUE(DetailDecides(a, b, TOrientation::AsIs));
    EXPECT_EQ(DetailDistance(a, a, TOrientation::AsIs), 0.0);
    EXPECT_GT(DetailDistance(a, b, TOrientation::AsIs), SimilarLimits(TSimilarLevel::Close).MaxDetail);
    // The 64 x 64 samples of the two cannot part them.
    auto fine = [](const TPictureDetail& d) {
        std::vector<uint8_t> s(kFineSamples);
        for (int y = 0; y < kFineSide; ++y)
            for (int x = 0; x < kFineSide; ++x) {
                int sum = 0, count = 0;
                for (int yy = y * 250 / 64; yy < (y + 1) * 250 / 64; ++yy)
                    for (int xx = x * 400 / 64; xx < (x + 1) * 400 / 64; ++xx, ++count) sum += d.Grey[size_t(yy) * 400 + size_t(xx)];
                s[size_t(y) * kFineSide + size_t(x)] = uint8_t(sum / count);
            }
        NormaliseFine(s.data());
        return s;
    };
    EXPECT_LE(FineDistance(fine(a).data(), fine(b).data()), SimilarLimits(TSimilarLevel::VeryClose).MaxFine);
    // Turned a quarter, a's copy is judged against a turned; a picture of another size is not.
    TPictureDetail turned = a;
    turned.Width = turned.OwnWidth = 250;
    turned.Height = turned.OwnHeight = 400;
    OrientRect(a.Grey.data(), 400, 250, TOrientation::Turn90, turned.Grey.data());
    EXPECT_TRUE(DetailDecides(a, turned, TOrientation::Turn90));
    EXPECT_FALSE(DetailDecides(a, turned, TOrientation::AsIs));
    EXPECT_EQ(DetailDistance(a, turned, TOrientation::Turn90), 0.0);
    TPictureDetail other = a;
    other.OwnWidth = 401;
    EXPECT_FALSE(DetailDecides(a, other, TOrientation::AsIs));
    TPictureDetail recompressed = b;
    for (size_t i = 0; i < recompressed.Grey.size(); i += 7) recompressed.Grey[i] = uint8_t(recompressed.Grey[i] ^ 1);
    EXPECT_FALSE(DetailDecides(a, recompressed, TOrientation::AsIs));
    recompressed.Lossless = true;
    TPictureDetail lossless = a;
    lossless.Lossless = true;
    EXPECT_TRUE(DetailDecides(lossless, recompressed, TOrientation::AsIs));  // both keep every pixel
    EXPECT_FALSE(DetailDecides(a, TPictureDetail(), TOrientation::AsIs));
}
