// The gauge's frame steps against the reference's naive ones, frame by frame and bit
// for bit, over the busy flight and random flights. Built natively (SSE arithmetic)
// and for the module's own i686 target under Wine (x87 arithmetic).
#include <gtest/gtest.h>

#include <functional>

#include "differential.h"

namespace {

using namespace gpws;
using namespace gpws::differential;

// The first frame at which the sides part, and how; -1 when they never do.
template <class Frames>
std::pair<long, std::string> firstDifference(long frames, Frames&& frameAt) {
  SideBySide sides;
  for (long f = 0; f < frames; ++f) {
    std::string what = sides.fly(frameAt(f));
    if (!what.empty()) return {f, what};
  }
  return {-1, ""};
}

TEST(GpwsDifferential, BusyFlightAgreesEveryFrame) {
  const auto [frame, what] = firstDifference(BusyFlightFrames, busyFrame);
  EXPECT_EQ(frame, -1) << what;
}

TEST(GpwsDifferential, RandomFlightsAgreeEveryFrame) {
  for (uint64_t seed : RandomFlightSeeds) {
    XorShift random{seed};
    Flight flight(std::ref(random));
    const auto [frame, what] =
        firstDifference(RandomFlightFrames, [&](long) { return flight.frame(); });
    EXPECT_EQ(frame, -1) << "seed " << seed << ": " << what;
  }
}

// Heights that climb and fall by 7e305 m a frame, 20 frames each way: changes of
// about 9e307, whose thirds add up past a double's largest value. As doubles add them
// the sum is then infinite; in an x87 register, with its wider exponent, it would come
// back to a finite value as the thirds of the other sign are added.
TEST(GpwsDifferential, SumsThatLeaveADoublesRangeAgree) {
  SideBySide sides;
  int infinite = 0;
  for (long f = 0; f < 3000; ++f) {
    Frame frame;
    const long step = f % 40;
    frame.in.radioHeight = 7e305 * double(step < 20 ? step : 40 - step);
    frame.in.tick = double(f);
    ASSERT_EQ(sides.fly(frame), "") << "frame " << f;
    infinite += std::isinf(sides.gauge().heightRateSum);
  }
  EXPECT_GT(infinite, 1000) << "the sums did not leave a double's range";
}

TEST(GpwsDifferential, SlotOfAnyTickIsTheReferenceSlot) {
  std::vector<double> ticks;
  for (uint32_t k = 0; k < 64; ++k) ticks.push_back(special(k));
  for (double t = -2147483650.0; t < -2147483645.0; t += 0.25) ticks.push_back(t);
  for (double t = 2147483645.0; t < 2147483650.0; t += 0.25) ticks.push_back(t);
  XorShift random{7};
  for (int i = 0; i < 200000; ++i) {
    uint64_t bits = uint64_t(random()) << 32 | random();
    double t;
    std::memcpy(&t, &bits, sizeof t);
    ticks.push_back(t);
    ticks.push_back(double(int32_t(random())) + (random() % 4) * 0.25);
  }
  for (double t : ticks) ASSERT_EQ(heightRateSlot(t), reference::heightRateSlot(t)) << t;
}

// The comparison itself sees what it must: a difference of one ulp, or of the sign
// of zero, while two NaNs of the same bits agree.
TEST(GpwsDifferential, ComparisonSeesOneUlpAndTheSignOfZero) {
  GpwsState a, b;
  EXPECT_EQ(difference(a, b), "");
  b.heightRateHistory[5] = std::nextafter(0.0, 1.0);
  EXPECT_EQ(difference(a, b), "heightRateHistory[5]");
  b = a;
  b.heightRateSum = -0.0;
  EXPECT_EQ(difference(a, b), "heightRateSum");
  a.maxAltitude = b.maxAltitude = std::numeric_limits<double>::quiet_NaN();
  b.heightRateSum = a.heightRateSum;
  EXPECT_EQ(difference(a, b), "");
  b.calloutLatches[11] = 0;
  EXPECT_EQ(difference(a, b), "calloutLatches[11]");
}

}  // namespace
