// Bands over the cores: every row in exactly one band, for any thread count
// and picture size, and small pictures or one thread kept on the calling
// thread.
#include "ops/bands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct BandCase {
    int threads;
    int32_t rows;
    int64_t bytesPerRow;
};

class Bands : public ::testing::TestWithParam<BandCase> {
  protected:
    // The thread count outlives the test that sets it, so it goes back to 0 here, even after a
    // failed ASSERT; otherwise later tests would run with this case's count.
    void TearDown() override { SetOperationThreads(0); }
};

TEST_P(Bands, CoverEveryRowExactlyOnce) {
    const BandCase c = GetParam();
    SetOperationThreads(c.threads);
    // Bands may run at the same time, so the counts are atomic; a row handed to two bands then
    // shows as 2. The vector starts every count at 0.
    std::vector<std::atomic<int>> seen(size_t(c.rows));
    std::atomic<int> badBands = 0;
    ForEachBand(c.rows, c.bytesPerRow, [&](int32_t first, int32_t last) {
        // An empty band counts as bad too. With 0 rows no range can pass this check, so that case
        // demands that the callback is not called at all.
        if (first < 0 || last > c.rows || first >= last)
            ++badBands;
        // The row is bounded again here so that a bad band is reported through badBands instead of
        // writing outside seen.
        for (int32_t r = first; r < last && r >= 0 && r < c.rows; ++r)
            ++seen[size_t(r)];
    });
    EXPECT_EQ(badBands, 0);
    for (int32_t r = 0; r < c.rows; ++r)
        ASSERT_EQ(seen[size_t(r)], 1) << "row " << r;
}

// Rows that do not divide evenly (7 over 3 threads), fewer rows than threads (1 for 8) and no rows
// at all are the edges of the split; a thread count of 0 leaves the number to the operations.
INSTANTIATE_TEST_SUITE_P(Splits, Bands,
                         ::testing::Values(BandCase{1, 4096, 12288}, BandCase{4, 4096, 12288},
                                           BandCase{15, 4096, 12288}, BandCase{0, 4097, 12288},
                                           BandCase{3, 7, 1 << 20}, BandCase{8, 1, 1 << 24},
                                           BandCase{16, 32767, 4}, BandCase{2, 200, 960},
                                           BandCase{0, 0, 100}));

// Pairs of rows (r, rows - 1 - r): every pair done exactly once, and on
// several threads a row and its partner in the same thread's band, so that
// a pass on pairs finds both rows where the pass before left them.
TEST_P(Bands, PairEachRowWithItsPartnerOnOneThread) {
    const BandCase c = GetParam();
    SetOperationThreads(c.threads);
    // Plain ids are enough because each row is written by one band only. A row that no band visits
    // keeps the id of no thread and would match an unvisited partner, so coverage rests on the
    // test above.
    std::vector<std::thread::id> thread(size_t(c.rows));
    ForEachBand(c.rows, c.bytesPerRow, [&](int32_t first, int32_t last) {
        for (int32_t r = first; r < last && r >= 0 && r < c.rows; ++r)
            thread[size_t(r)] = std::this_thread::get_id();
    });
    for (int32_t r = 0; r < c.rows; ++r)
        ASSERT_EQ(thread[size_t(r)], thread[size_t(c.rows - 1 - r)]) << "row " << r;
    // Rounded up so that the middle row of an odd height, its own partner, still counts as a pair:
    // 7 rows give 4 pairs, the last being row 3 with itself.
    const int32_t pairs = (c.rows + 1) / 2;
    std::vector<std::atomic<int>> seen(static_cast<size_t>(pairs));
    std::atomic<int> badBands = 0;
    // The range passed here counts pairs, not rows, so its upper limit is pairs: for 4097 rows,
    // last may reach 2049.
    ForEachPairedBand(c.rows, c.bytesPerRow, [&](int32_t first, int32_t last) {
        if (first < 0 || last > pairs || first >= last)
            ++badBands;
        for (int32_t r = first; r < last && r >= 0 && r < pairs; ++r)
            ++seen[size_t(r)];
    });
    EXPECT_EQ(badBands, 0);
    for (int32_t r = 0; r < pairs; ++r)
        ASSERT_EQ(seen[size_t(r)], 1) << "pair " << r;
}

// What RunBands decides to keep on the calling thread.
struct InlineCase {
    const char* name;
    int threads;
    int32_t rows;
    int64_t bytesPerRow;
};

class BandsInline : public ::testing::TestWithParam<InlineCase> {
  protected:
    void TearDown() override { SetOperationThreads(0); }
};

TEST_P(BandsInline, RunAsOneBandOnTheCallingThread) {
    const InlineCase c = GetParam();
    SetOperationThreads(c.threads);
    const std::thread::id caller = std::this_thread::get_id();
    // Plain variables suffice while the rule under test holds, since one band on the calling
    // thread has nobody to share them with.
    int bands = 0;
    bool elsewhere = false;
    ForEachBand(c.rows, c.bytesPerRow, [&](int32_t first, int32_t last) {
        ++bands;
        elsewhere |= std::this_thread::get_id() != caller;
        EXPECT_EQ(first, 0);
        EXPECT_EQ(last, c.rows);
    });
    EXPECT_EQ(bands, 1);
    EXPECT_FALSE(elsewhere);
}

// Each case has its own reason to stay whole: a single thread despite 48 MB of rows, too little
// work for 8 threads (200 * 960 = 192000 bytes, 525 * 2100 = 1102500 bytes), or one row, which
// cannot be split.
INSTANTIATE_TEST_SUITE_P(Cases, BandsInline,
                         ::testing::Values(InlineCase{"OneThreadLargePicture", 1, 4096, 12288},
                                           InlineCase{"DemonstrationPicture", 8, 200, 960},
                                           InlineCase{"DemonstrationEnlargement", 8, 525, 2100},
                                           InlineCase{"OneRow", 8, 1, 3 * 32767}),
                         [](const ::testing::TestParamInfo<InlineCase>& p) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, and each must be unique within the suite.
                             return std::string(p.param.name);
                         });

TEST(OperationThreads, FollowWhatIsSet) {
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "a web page's module runs on one thread whatever is set";
#endif
    SetOperationThreads(3);
    EXPECT_EQ(OperationThreads(), 3);
    SetOperationThreads(1);
    EXPECT_EQ(OperationThreads(), 1);
    // Setting 0 last also leaves the default behind for later tests, as this test has no fixture
    // to do it. The resulting count depends on the machine, so only a lower limit can be demanded.
    SetOperationThreads(0);
    EXPECT_GE(OperationThreads(), 1);
}

} // namespace
