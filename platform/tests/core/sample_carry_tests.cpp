// Capture bytes cut into fragments anywhere come out as the same samples.
#include "../../src/sample_carry.hpp"

#include <gtest/gtest.h>

#include <numeric>

namespace {

TEST(SampleCarry, FragmentsCutInsideSamplesKeepEveryByteInOrder) {
    std::vector<uint8_t> bytes(4 * 30);
    std::iota(bytes.begin(), bytes.end(), uint8_t(1));
    // Fragment lengths that end inside a sample, also more than once in a row.
    const std::vector<std::vector<size_t>> cuts = {{1, 1, 1, 1}, {3, 2, 7}, {1, 2, 1, 8, 5}, {4, 4}, {120}};
    for (const auto &lengths : cuts) {
        SCOPED_TRACE(::testing::PrintToString(lengths));
        plat::detail::SampleCarry carry;
        std::vector<uint8_t> out;
        size_t at = 0;
        for (size_t i = 0; at < bytes.size(); ++i) {
            const size_t n = std::min(lengths[i % lengths.size()], bytes.size() - at);
            carry.feed(bytes.data() + at, n, 4,
                       [&](const uint8_t *p, size_t samples) { out.insert(out.end(), p, p + samples * 4); });
            at += n;
        }
        EXPECT_EQ(out, bytes);
    }
}

} // namespace
