// The out-of-trim light driven through its exports: records, routine steps and
// the light decision.
#include <cmath>
#include <limits>

#include "caller_states.h"
#include "gauge_test.h"

namespace {

using namespace gaugetest;

// Drives the out-of-trim light through its gauge records, with the panel standing in for the host.
// A test puts a trim value in variable 319, calls the update routine and reads the outcome from
// the icon's hidden bit, since the decision is visible nowhere else. The remaining tests compare
// the loaded records and the log of service calls with fixed expectations. The icon keeps its
// flags between updates, so what a test sees depends on the updates it has already made.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

class BalanceLampTest : public ModuleTest {
 protected:
  BalanceLampTest() : ModuleTest("balancelamp.gau") {}

  gauge::StaticImageElement610& legend() {
    return *reinterpret_cast<gauge::StaticImageElement610*>(root());
  }
  // The light is reached as element 1, the legend's only child. The cast holds only while that
  // element is an icon, which the record test checks through elementKind.
  gauge::IconElement& light() { return *reinterpret_cast<gauge::IconElement*>(element(1)); }
  // The variable has to be set before the routine runs, because the routine looks it up during the
  // call. Setting it afterwards would test the previous trim.
  void update(double trim) {
    panel.setVariable(319, trim);
    hostCall(routines().updateRoutine);
  }
  bool lit() { return !(light().header.imageFlags & gauge::ImageHidden); }
};

TEST_F(BalanceLampTest, RecordsAsTheHostReadsThem) {
  const auto& h = header();
  EXPECT_EQ(h.headerVersion, 610u);
  EXPECT_STREQ(h.gaugeName, "balancelamp");
  EXPECT_EQ(h.nominalWidth, 100u);
  EXPECT_TRUE(allZero(h.hostOwned30, sizeof h.hostOwned30));
  EXPECT_EQ(h.mouseRects, nullptr);
  EXPECT_EQ(h.gaugeCallback, nullptr);

  const auto& bg = legend();
  EXPECT_EQ(bg.header.elementKind, gauge::ElementKindStaticImage);
  EXPECT_EQ(bg.header.resourceId, 4096u);
  EXPECT_EQ(bg.header.positionX, 0);
  EXPECT_EQ(bg.header.positionY, 0);
  EXPECT_EQ(bg.header.gaugeHeader, &header());
  EXPECT_EQ(bg.header.failures, nullptr);
  EXPECT_EQ(bg.header.imageFlags, 0x0u);
  // Stops the test here if the list is missing, since the next two lines index it. The list ends
  // with a null entry, so one child takes two slots.
  ASSERT_NE(bg.header.nextElements, nullptr);
  EXPECT_EQ(bg.header.nextElements[0], &light().header);
  EXPECT_EQ(bg.header.nextElements[1], nullptr);

  const auto& icon = light();
  EXPECT_EQ(icon.header.elementKind, gauge::ElementKindIcon);
  EXPECT_EQ(icon.header.resourceId, 4352u);
  EXPECT_EQ(icon.header.positionX, 0);
  EXPECT_EQ(icon.header.positionY, 1);
  EXPECT_EQ(icon.header.offsetX, 0);
  EXPECT_EQ(icon.header.offsetY, 0);
  EXPECT_EQ(icon.header.gaugeHeader, &header());
  EXPECT_EQ(icon.header.nextElements, nullptr);
  EXPECT_EQ(icon.header.imageFlags, 0x7u);  // lit until the first update decides
  ASSERT_NE(icon.header.failures, nullptr);
  EXPECT_EQ(icon.header.failures[0].failureKey, 1u);
  EXPECT_EQ(icon.header.failures[0].failureAction, 3u);
  // An all-zero row ends the failure list, so exactly one failure is declared.
  EXPECT_TRUE(allZero(&icon.header.failures[1], sizeof(gauge::FailureRecord)));
  EXPECT_TRUE(allZero(&icon.sourceVar, sizeof icon.sourceVar));
  EXPECT_EQ(icon.valueCallback, nullptr);
  EXPECT_EQ(icon.iconSetting, 1u);
  EXPECT_TRUE(allZero(icon.hostOwned5C, sizeof icon.hostOwned5C));
  EXPECT_TRUE(allZero(icon.hostOwned74, sizeof icon.hostOwned74));
}

TEST_F(BalanceLampTest, RoutinesMakeTheirServiceCallsInOrder) {
  gauge::ElementHeader* r = root();
  hostCall(routines().queryRoutine);
  hostCall(routines().installRoutine, 0x1234);
  hostCall(routines().initializeRoutine);
  // Three list calls and one variable call are expected so far. The count must hold before index 3
  // is read for the variable's address, which the full comparison below then reuses.
  ASSERT_EQ(calls().size(), 4u);
  gauge::ModuleVar* trim = varOf(calls()[3]);
  EXPECT_EQ(trim->tokenId, 319u);
  hostCall(routines().updateRoutine);
  hostCall(routines().generateRoutine, 3);
  hostCall(routines().drawRoutine);
  hostCall(routines().killRoutine);
  EXPECT_EQ(calls(), (std::vector{
                         call(Service::ElementListQuery, r),
                         call(Service::ElementListInstall, r, 0x1234),
                         call(Service::ElementListInitialize, r),
                         call(Service::InitializeVar, trim),
                         call(Service::ElementListUpdate, r),
                         call(Service::LookupVar, trim),
                         call(Service::ElementListGenerate, r, 3),
                         call(Service::ElementListPlot, r),
                         call(Service::ElementListKill, r),
                     }));
}

// The decision whatever processor state the host calls with.
class BalanceLampCallerStateTest : public BalanceLampTest,
                                   public testing::WithParamInterface<CallerState> {};

// The limit is inclusive and symmetric: 16382 and -16382 light the lamp, while the nearest doubles
// towards zero do not. NaN must light it too, so a plain "trim at least the limit" comparison,
// false for NaN, would fail here. The cases share one loaded module and alternate between lit and
// dark, so a flag left over from the case before also shows.
TEST_P(BalanceLampCallerStateTest, LitExactlyAtOrBeyondTheLimitEitherWay) {
  AsCaller as(GetParam());
  struct Case {
    double trim;
    bool lit;
  } cases[] = {
      {16382.0, true},
      {16381.99, false},
      {-16382.0, true},
      {-16381.99, false},
      {0.0, false},
      {-0.0, false},
      {16383.0, true},
      {-16383.0, true},
      {NaN, true},
      {Inf, true},
      {-Inf, true},
      {1e-300, false},
      {32767.0, true},
      {-32768.0, true},
      {-NaN, true},
      {std::nextafter(16382.0, 0.0), false},
      {std::nextafter(-16382.0, 0.0), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trim);
    update(c.trim);
    EXPECT_EQ(lit(), c.lit);
    // Only the hidden bit ever changes.
    EXPECT_EQ(light().header.imageFlags & ~gauge::ImageHidden, 0x7u);
  }
}

INSTANTIATE_TEST_SUITE_P(CallerStates, BalanceLampCallerStateTest, testing::ValuesIn(callerStates),
                         callerStateName);

TEST_F(BalanceLampTest, EachUpdateDecidesAfreshAndRepeatsAreStable) {
  EXPECT_TRUE(lit());  // before the first update
  update(100.0);
  // The whole flag word is kept, not just the hidden bit, so that a repeated update which toggled
  // or altered another bit would be caught.
  const uint32_t hidden = light().header.imageFlags;
  EXPECT_EQ(hidden, 0x7u | gauge::ImageHidden);
  update(100.0);
  EXPECT_EQ(light().header.imageFlags, hidden);
  update(20000.0);
  EXPECT_EQ(light().header.imageFlags, 0x7u);
  update(20000.0);
  EXPECT_EQ(light().header.imageFlags, 0x7u);
  update(-5.0);
  EXPECT_FALSE(lit());
  EXPECT_EQ(legend().header.imageFlags, 0x0u);  // the background is never touched
}

}  // namespace
