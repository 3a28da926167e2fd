// The outline, data-slot and space-conversion methods of the exported class:
// they reach the object's math pack, run one at a time under the math lock,
// and leave the lock free when their target raises.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "testsupport/childprocess.h"

namespace {

std::vector<unsigned char> Copy(const void* p, int n) {
    const auto* b = static_cast<const unsigned char*>(p);
    return std::vector<unsigned char>(b, b + n);
}

TEST(ExportedMathMethods, SlotsAndConversionSlotsAreTheObjectsOwn) {
    DEZUvavevUzavurodu object, other;
    double pts[] = {1, 2, 3, 4, 5, 6};
    object.SetPositionPoints(2, pts, 3, 2);
    double* got = nullptr;
    int dem = 0, n = 0;
    object.GetPositionPoints(2, got, dem, n);
    ASSERT_EQ(dem, 3);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(std::vector<double>(got, got + 6), std::vector<double>(pts, pts + 6));
    // Another object has slots of its own: its slot 2 holds no points.
    EXPECT_THROW(other.GetPositionPoints(2, got, dem, n), CMy_Assert_Exception);
    EXPECT_EQ(object.BeOutLineParameterAvalidate(2), 0);
    EXPECT_THROW(object.SetPositionPoints(32, pts, 3, 2), CMy_Assert_Exception);

    // A conversion slot saved, reset and loaded again gives back its memory form.
    double x[3] = {2, 0, 0}, y[3] = {0, 1, 0};
    object.BeginSetSpaceCoordinatesConversion(3);
    void* mem = nullptr;
    int nMem = 0;
    object.SaveSpaceCoordinateConversionStructToMem(3, mem, nMem);
    const std::vector<unsigned char> empty = Copy(mem, nMem);
    object.AddTranslationConversionAxis(3, x, 0);
    object.AddTranslationConversionAxis(3, y, 0);
    double lo[2] = {-1, -2}, hi[2] = {1, 2};
    object.SetConvertSpaceCoordinateOutputRange(3, lo, hi, 2);
    object.SaveSpaceCoordinateConversionStructToMem(3, mem, nMem);
    const std::vector<unsigned char> saved = Copy(mem, nMem);
    EXPECT_NE(saved, empty);
    object.BeginSetSpaceCoordinatesConversion(3);
    object.SaveSpaceCoordinateConversionStructToMem(3, mem, nMem);
    EXPECT_EQ(Copy(mem, nMem), empty);
    std::vector<unsigned char> block = saved;
    object.LoadSpaceCoordinateConversionStructFromMem(block.data(), static_cast<int>(block.size()), 3);
    object.SaveSpaceCoordinateConversionStructToMem(3, mem, nMem);
    EXPECT_EQ(Copy(mem, nMem), saved);
    EXPECT_THROW(object.BeginSetSpaceCoordinatesConversion(8), CMy_Assert_Exception);
}

// A target that raises leaves the math lock free: another thread's math
// method goes on.
TEST(ExportedMathMethods, ARaisingTargetLeavesTheMathLockFree) {
    DEZUvavevUzavurodu object;
    double pts[] = {1, 2};
    EXPECT_THROW(object.SetPositionPoints(32, pts, 2, 1), CMy_Assert_Exception);
    EXPECT_THROW(object.GetOutLinePointCount(0), CMy_Assert_Exception);  // no outline fitted
    std::atomic<int> done{0};
    std::thread other([&] {
        object.SetPositionPoints(1, pts, 2, 1);
        done = 1;
    });
    EXPECT_TRUE(zrtest::WaitUntil([&] { return done.load() == 1; }, 10000));
    other.join();
    double* got = nullptr;
    int dem = 0, n = 0;
    object.GetPositionPoints(1, got, dem, n);
    EXPECT_EQ(dem * n, 2);
}

}  // namespace
