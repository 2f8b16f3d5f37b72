// The brake pressure dial driven through its exports: records, routine steps, the
// target rule and the needle's slew.
#include <cmath>
#include <limits>

#include "brakegauge/needle_rule.h"
#include "caller_states.h"
#include "gauge_test.h"

namespace {

using namespace gaugetest;
using gauge::ElementHeader;
using gauge::NeedleElement;
using gauge::StaticImageElement610;

// Drives the brake pressure dial through its exported routines and the needle's value callback. An
// update turns variables 135 and 170 into a target of 0 or 3000, and each callback call then moves
// the shown value one step of 50 towards it. Reading the needle therefore changes it, and the
// tests count their reads. Install puts both numbers back to 0, so tests of the movement begin
// with it. The last test calls the step function directly, with targets the update cannot produce.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

class BrakeGaugeTest : public ModuleTest {
 protected:
  BrakeGaugeTest() : ModuleTest("brakegauge.gau") {}

  StaticImageElement610& dial() { return *reinterpret_cast<StaticImageElement610*>(root()); }
  NeedleElement& needle() { return *reinterpret_cast<NeedleElement*>(element(1)); }
  // Each call advances the needle by one step unless it is already on target, so an extra call,
  // even just to inspect the value, shifts every later expectation by 50.
  double needleValue() { return hostCall(needle().valueCallback, nullptr); }

  void install(uint32_t handle = 0) { hostCall(routines().installRoutine, handle); }
  // Changes the target only; the shown value moves on later needleValue calls. Both variables are
  // set on every call, so no source keeps a reading from an earlier update.
  void update(double source1, double source2) {
    panel.setVariable(135, source1);
    panel.setVariable(170, source2);
    hostCall(routines().updateRoutine);
  }
};

TEST_F(BrakeGaugeTest, HeaderAsTheHostReadsIt) {
  const auto& h = header();
  EXPECT_EQ(h.headerVersion, 610u);
  EXPECT_STREQ(h.gaugeName, "DC-9 hyd brake gauge by Quillet(c)");
  EXPECT_EQ(h.nominalWidth, 306u);
  EXPECT_EQ(h.reserved28, 0u);
  EXPECT_TRUE(allZero(h.hostOwned30, sizeof h.hostOwned30));
  EXPECT_EQ(h.mouseRects, nullptr);
  EXPECT_EQ(h.gaugeCallback, nullptr);
  EXPECT_EQ(*h.elementList, &dial().header);
}

TEST_F(BrakeGaugeTest, DialAndNeedleRecords) {
  const auto& d = dial();
  EXPECT_EQ(d.header.elementKind, gauge::ElementKindStaticImage);
  EXPECT_EQ(d.header.resourceId, 4096u);
  EXPECT_EQ(d.header.positionX, 0);
  EXPECT_EQ(d.header.positionY, 0);
  EXPECT_EQ(d.header.offsetX, 0);
  EXPECT_EQ(d.header.offsetY, 0);
  EXPECT_EQ(d.header.gaugeHeader, &header());
  EXPECT_EQ(d.header.failures, nullptr);
  EXPECT_EQ(d.header.imageFlags, 0x4003u);
  // Null until the install routine has run; the service call test relies on it being filled by
  // then.
  EXPECT_EQ(d.imageData, nullptr);
  ASSERT_NE(d.header.nextElements, nullptr);
  EXPECT_EQ(d.header.nextElements[0], &needle().header);
  EXPECT_EQ(d.header.nextElements[1], nullptr);
  EXPECT_TRUE(allZero(d.hostOwned40, sizeof d.hostOwned40));

  const auto& n = needle();
  EXPECT_EQ(n.header.elementKind, gauge::ElementKindNeedle);
  EXPECT_EQ(n.header.resourceId, 8192u);
  EXPECT_EQ(n.header.positionX, 153);
  EXPECT_EQ(n.header.positionY, 151);
  EXPECT_EQ(n.header.offsetX, 40);
  EXPECT_EQ(n.header.offsetY, 10);
  EXPECT_EQ(n.header.gaugeHeader, &header());
  EXPECT_EQ(n.header.nextElements, nullptr);
  EXPECT_EQ(n.header.imageFlags, 0x4003u);
  ASSERT_NE(n.header.failures, nullptr);
  EXPECT_EQ(n.header.failures[0].failureKey, 1u);
  EXPECT_EQ(n.header.failures[0].failureAction, 3u);
  EXPECT_TRUE(allZero(&n.header.failures[1], sizeof(gauge::FailureRecord)));
  EXPECT_EQ(n.sourceVar.tokenId, 5u);
  EXPECT_EQ(n.sourceVar.value, 0.0);
  EXPECT_NE(n.valueCallback, nullptr);
  EXPECT_EQ(n.referencePoint.x, 250);
  EXPECT_EQ(n.referencePoint.y, 149);
  EXPECT_TRUE(allZero(n.hostOwned5C, sizeof n.hostOwned5C));
  EXPECT_TRUE(allZero(n.hostOwned78, sizeof n.hostOwned78));

  struct Row {
    int x, y;
    double value;
  };
  // Seven points, 500 apart, cover 0 to 3000, the same range the needle travels between its two
  // targets.
  const Row expected[] = {{157, 31, 0.0},     {217, 44, 500.0},   {261, 88, 1000.0},
                          {279, 175, 1500.0}, {218, 258, 2000.0}, {120, 258, 2500.0},
                          {41, 214, 3000.0}};
  // The count must be right before the loop indexes seven points through the pointer.
  ASSERT_EQ(n.scalePointCount, 7u);
  for (unsigned i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(n.scalePoints[i].x, expected[i].x);
    EXPECT_EQ(n.scalePoints[i].y, expected[i].y);
    EXPECT_EQ(n.scalePoints[i].value, expected[i].value);
    EXPECT_TRUE(allZero(n.scalePoints[i].hostOwned10, 8));
  }
}

TEST_F(BrakeGaugeTest, RoutinesMakeTheirServiceCallsInOrder) {
  ElementHeader* r = root();
  install(0xCAFE);
  // A copy of the log, because the log itself is cleared further down while the addresses taken
  // from this copy are still needed.
  const auto installCalls = calls();
  ASSERT_EQ(installCalls.size(), 5u);
  // The variables and the mouse rows are private to the module, so their addresses are taken from
  // the log itself. Comparing them with that same log proves nothing about them; the token checks
  // below and the second log, which must show the same addresses, do.
  gauge::ModuleVar* var1 = varOf(installCalls[1]);
  gauge::ModuleVar* var2 = varOf(installCalls[2]);
  auto* rects = reinterpret_cast<gauge::MouseRect*>(installCalls[3].args[0]);
  ASSERT_NE(dial().imageData, nullptr);
  // The mouse list gets an address 4 bytes into the dial's image data. That data exists only once
  // the element list is installed, which is why the element call has to come first.
  const auto referenceSize = reinterpret_cast<uintptr_t>(dial().imageData) + 4;
  EXPECT_EQ(installCalls, (std::vector{
                              call(Service::ElementListInstall, r, 0xCAFE),
                              call(Service::InitializeVar, var1),
                              call(Service::InitializeVar, var2),
                              call(Service::MouseListInstall, rects, &header(), referenceSize),
                              call(Service::MouseListRegister, rects, &header()),
                          }));
  EXPECT_EQ(var1->tokenId, 135u);
  EXPECT_EQ(var2->tokenId, 170u);
  EXPECT_EQ(panel.lastBitmapRecord()->width, 306);

  panel.clearCalls();
  hostCall(routines().queryRoutine);
  hostCall(routines().initializeRoutine);
  hostCall(routines().updateRoutine);
  hostCall(routines().generateRoutine, 7);
  hostCall(routines().drawRoutine);
  // Kill must unregister the mouse list before it kills the elements, the reverse of the order in
  // install.
  hostCall(routines().killRoutine);
  EXPECT_EQ(calls(), (std::vector{
                         call(Service::ElementListQuery, r),
                         call(Service::ElementListInitialize, r),
                         call(Service::InitializeVar, var1),
                         call(Service::InitializeVar, var2),
                         call(Service::ElementListUpdate, r),
                         call(Service::LookupVar, var1),
                         call(Service::LookupVar, var2),
                         call(Service::ElementListGenerate, r, 7),
                         call(Service::ElementListPlot, r),
                         call(Service::MouseListUnregister, rects, &header()),
                         call(Service::ElementListKill, r),
                     }));
}

TEST_F(BrakeGaugeTest, MouseListGivesNoClickableArea) {
  install();
  ASSERT_EQ(panel.registeredMouseLists().size(), 1u);
  const gauge::MouseRect* rows = panel.registeredMouseLists()[0].rects;
  // A parent row, its end and the list's end, with no child row between them, so there is nothing
  // to click.
  const uint32_t kinds[] = {gauge::MouseRowParent, gauge::MouseRowParentEnd, gauge::MouseRowEnd};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    gauge::MouseRect expected{.rowKind = kinds[i], .cursor = -1};
    // Comparing bytes also covers the fields the initializer leaves out, which must be zero.
    EXPECT_EQ(std::memcmp(&rows[i], &expected, sizeof expected), 0);
  }
  hostCall(routines().killRoutine);
  EXPECT_TRUE(panel.registeredMouseLists().empty());
}

TEST_F(BrakeGaugeTest, HostArgumentsPassUnchanged) {
  // The values around the sign bit would expose an argument that was narrowed or treated as signed
  // on its way to the service.
  for (uint32_t value : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    // Without this, index 0 below would still find the call made for the first value.
    panel.clearCalls();
    install(value);
    hostCall(routines().generateRoutine, value);
    EXPECT_EQ(panel.callsOf(Service::ElementListInstall)[0].args[1], value);
    EXPECT_EQ(panel.callsOf(Service::ElementListGenerate)[0].args[1], value);
  }
}

// The rule and the needle's steps whatever processor state the host calls with.
class BrakeCallerStateTest : public BrakeGaugeTest,
                             public testing::WithParamInterface<CallerState> {};

// Whether the target is full shows in the first step from 0.
TEST_P(BrakeCallerStateTest, TargetIsFullWhileEitherSourceReadsTenOrMore) {
  AsCaller as(GetParam());
  struct Case {
    double source1, source2;
    // From a shown value of 0, one step gives 50 if the target is 3000 and 0 if the target is 0,
    // so a single read tells the two apart. A NaN source counts as below ten but must not mask the
    // other one: NaN with 10 gives 50, NaN with 0 gives 0.
    double firstStep;
  } cases[] = {
      {9.99, 9.99, 0.0},
      {10.0, 0.0, 50.0},
      {0.0, 10.0, 50.0},
      {10.0, 10.0, 50.0},
      {NaN, 10.0, 50.0},
      {10.0, NaN, 50.0},
      {NaN, 0.0, 0.0},
      {NaN, NaN, 0.0},
      {Inf, 0.0, 50.0},
      {-Inf, -Inf, 0.0},
      {1e308, 0.0, 50.0},
      {-1e308, 9.999999, 0.0},
      {std::nextafter(10.0, 0.0), -NaN, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.source1 << ", " << c.source2);
    // Puts the shown value back to 0 for each case. Without it, the second full case in a row
    // would read 100 instead of 50.
    install();
    update(c.source1, c.source2);
    EXPECT_EQ(needleValue(), c.firstStep);
  }
}

TEST_P(BrakeCallerStateTest, NeedleSlewsInStepsOfFiftyAndStopsOnTarget) {
  AsCaller as(GetParam());
  install();
  update(10.0, 0.0);
  // 3000 / 50 = 60 calls reach the top. Multiples of 50 this small are exact in floating point, so
  // plain equality is right. The assert stops at the first wrong step, as the later ones would be
  // wrong too.
  for (int i = 1; i <= 60; ++i) ASSERT_EQ(needleValue(), 50.0 * i) << "call " << i;
  EXPECT_EQ(needleValue(), 3000.0);
  EXPECT_EQ(needleValue(), 3000.0);

  update(0.0, 0.0);
  // The first read after the change is already 2950, hence the start at 59.
  for (int i = 59; i >= 0; --i) ASSERT_EQ(needleValue(), 50.0 * i);
  EXPECT_EQ(needleValue(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(CallerStates, BrakeCallerStateTest, testing::ValuesIn(callerStates),
                         callerStateName);

TEST_F(BrakeGaugeTest, TargetChangeReversesTheSwingAtOnce) {
  install();
  update(0.0, 12.0);
  // Thirty reads bring the needle to 1500, and the checked read after them is the thirty-first,
  // 1550.
  for (int i = 0; i < 30; ++i) needleValue();
  EXPECT_EQ(needleValue(), 1550.0);
  update(0.0, 0.0);
  // The needle turns round from where it stands, 1550 to 1500, without first finishing its swing
  // to 3000.
  EXPECT_EQ(needleValue(), 1500.0);
  EXPECT_EQ(needleValue(), 1450.0);
  update(0.0, 12.0);
  EXPECT_EQ(needleValue(), 1500.0);
}

TEST_F(BrakeGaugeTest, InstallResetsBothNumbersAndInitializeDoesNot) {
  install();
  update(20.0, 0.0);
  for (int i = 0; i < 10; ++i) needleValue();  // shown 500

  hostCall(routines().initializeRoutine);
  // The value 550 rules out every reset: a cleared shown value would give 50, a cleared target
  // 450, and both cleared 0.
  EXPECT_EQ(needleValue(), 550.0);  // initialize kept shown and target

  install();
  // Had install cleared only the shown value, this would read 50; had it cleared only the target,
  // 500.
  EXPECT_EQ(needleValue(), 0.0);  // both reset: shown 0 sits on target 0
  update(20.0, 0.0);
  EXPECT_EQ(needleValue(), 50.0);
}

TEST_F(BrakeGaugeTest, NeedleIgnoresItsOwnSourceVariable) {
  install();
  update(0.0, 0.0);
  // The record names a source variable, but the callback must work from the update's target alone.
  // If it used this value, the read below would be 50 instead of 0.
  needle().sourceVar.value = 2500.0;
  EXPECT_EQ(needleValue(), 0.0);
  update(10.0, 0.0);
  needle().sourceVar.value = NaN;
  EXPECT_EQ(needleValue(), 50.0);
}

// Targets the gauge's own rule never produces: the step settles on the highest
// point of its 50 grid not above the target.
TEST(BrakeNeedleRule, SettlesBelowAnOffGridTarget) {
  using brakegauge::slewTowards;
  EXPECT_EQ(slewTowards(2900.0f, 2990.0f), 2950.0f);
  // One more step would reach 3000, past 2990, so the needle stays at 2950.
  EXPECT_EQ(slewTowards(2950.0f, 2990.0f), 2950.0f);
  // From above the target the step down is taken even though it lands below it. Together with the
  // line before, this means the needle comes to rest at 2950 instead of swinging between 2950 and
  // 3000.
  EXPECT_EQ(slewTowards(3000.0f, 2990.0f), 2950.0f);
  EXPECT_EQ(slewTowards(1500.0f, 1500.0f), 1500.0f);
}

}  // namespace
