// The vertical-speed thumbwheel driven through its exports: records, routine
// steps, mouse areas and the key events they send.
#include "caller_states.h"
#include "gauge_test.h"
#include "testhost/mouse.h"

namespace {

using namespace gaugetest;
using gauge::MouseRect;

// Checks the gauge module's static records and its behaviour through the routines and mouse
// functions it exports. The fixture loads the module, hostCall enters it, and the panel logs every
// service call that comes back, so most expectations compare that log. The mouse tests first run
// the install routine, because the list they read is the one it registers. The log keeps growing
// within a test, so an exact comparison needs either the full sequence or a clear beforehand.
constexpr uint32_t Increment = 65894;
constexpr uint32_t Decrement = 65895;

class VsGaugeTest : public ModuleTest {
 protected:
  VsGaugeTest() : ModuleTest("vsgauge.gau") {}

  // root() yields a plain ElementHeader pointer, so this cast holds only while the root element is
  // a static image that begins with its header. The header test checks the element kind.
  gauge::StaticImageElement610& wheel() {
    return *reinterpret_cast<gauge::StaticImageElement610*>(root());
  }
  // The list the install routine hands to the host.
  MouseRect* installedRects() {
    // Must run before the panel is asked for its lists. If nothing was registered, at(0) throws
    // rather than reading past the end.
    hostCall(routines().installRoutine, 0);
    EXPECT_EQ(panel.registeredMouseLists().size(), 1u);
    return panel.registeredMouseLists().at(0).rects;
  }
};

TEST_F(VsGaugeTest, HeaderAndWheelAsTheHostReadsThem) {
  const auto& h = header();
  EXPECT_EQ(h.headerVersion, 610u);
  EXPECT_STREQ(h.gaugeName, "vsgauge");
  EXPECT_EQ(h.nominalWidth, 40u);
  EXPECT_EQ(h.reserved28, 0u);
  EXPECT_TRUE(allZero(h.hostOwned30, sizeof h.hostOwned30));
  EXPECT_EQ(h.mouseRects, nullptr);
  EXPECT_EQ(h.gaugeCallback, nullptr);

  const auto& w = wheel();
  EXPECT_EQ(w.header.elementKind, gauge::ElementKindStaticImage);
  EXPECT_EQ(w.header.resourceId, 4096u);
  EXPECT_EQ(w.header.positionX, 0);
  EXPECT_EQ(w.header.positionY, 0);
  EXPECT_EQ(w.header.gaugeHeader, &header());
  EXPECT_EQ(w.header.nextElements, nullptr);
  EXPECT_EQ(w.header.failures, nullptr);
  EXPECT_EQ(w.header.imageFlags, 0x1u);
  // Null here because no routine has been called yet; the service-call test reads this field only
  // after install.
  EXPECT_EQ(w.imageData, nullptr);
}

TEST_F(VsGaugeTest, MouseRowsAsListed) {
  const MouseRect* rows = installedRects();
  struct Row {
    uint32_t kind;
    int32_t x, y, w, h, cursor;
    uint32_t helpId, flags;
    bool hasFunction;
  } expected[] = {
      {gauge::MouseRowParent, 0, 0, 0, 0, -1, 42049, 0, false},
      {gauge::MouseRowChild, 5, 0, 30, 38, 1, 0, 0x20200000, true},
      {gauge::MouseRowChild, 5, 37, 30, 37, 2, 0, 0x20200000, true},
      {gauge::MouseRowParentEnd, 0, 0, 0, 0, -1, 0, 0, false},
      {gauge::MouseRowEnd, 0, 0, 0, 0, -1, 0, 0, false},
  };
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const MouseRect& r = rows[i];
    const Row& e = expected[i];
    EXPECT_EQ(r.rowKind, e.kind);
    EXPECT_EQ(r.boxX, e.x);
    EXPECT_EQ(r.boxY, e.y);
    EXPECT_EQ(r.boxWidth, e.w);
    EXPECT_EQ(r.boxHeight, e.h);
    EXPECT_EQ(r.cursor, e.cursor);
    EXPECT_EQ(r.helpId, e.helpId);
    EXPECT_EQ(r.mouseFlags, e.flags);
    EXPECT_EQ(r.reserved20, 0u);
    EXPECT_EQ(r.reserved28, 0u);
    // Only the presence of a function is compared here; what each one sends is checked by the
    // caller-state test.
    EXPECT_EQ(r.mouseFunction != nullptr, e.hasFunction);
  }
}

TEST_F(VsGaugeTest, RoutinesMakeTheirServiceCallsInOrder) {
  gauge::ElementHeader* r = root();
  hostCall(routines().queryRoutine);
  hostCall(routines().installRoutine, 0xBEEF);
  // Query logs one call and install three, so index 2 below is MouseListInstall. The assertion
  // stops the test before a shorter log is indexed.
  ASSERT_GE(calls().size(), 3u);
  auto* rects = reinterpret_cast<MouseRect*>(calls()[2].args[0]);
  // The expected argument is the address four bytes past the image data, not a value read from
  // there. It has to be taken after install, since the pointer starts out null.
  const auto referenceSize = reinterpret_cast<uintptr_t>(wheel().imageData) + 4;
  hostCall(routines().initializeRoutine);
  hostCall(routines().updateRoutine);
  hostCall(routines().generateRoutine, 0xFFFFFFFF);
  hostCall(routines().drawRoutine);
  hostCall(routines().killRoutine);
  // The rects pointer came from the log itself, so its real check is that register and unregister
  // receive the same list. Kill must unregister the mouse list before it kills the elements.
  EXPECT_EQ(calls(), (std::vector{
                         call(Service::ElementListQuery, r),
                         call(Service::ElementListInstall, r, 0xBEEF),
                         call(Service::MouseListInstall, rects, &header(), referenceSize),
                         call(Service::MouseListRegister, rects, &header()),
                         call(Service::ElementListInitialize, r),
                         call(Service::ElementListUpdate, r),
                         call(Service::ElementListGenerate, r, 0xFFFFFFFF),
                         call(Service::ElementListPlot, r),
                         call(Service::MouseListUnregister, rects, &header()),
                         call(Service::ElementListKill, r),
                     }));
  EXPECT_EQ(panel.lastBitmapRecord()->width, 40);
  EXPECT_EQ(panel.lastBitmapRecord()->height, 75);
}

class VsGaugeCallerStateTest : public VsGaugeTest,
                               public testing::WithParamInterface<CallerState> {};

TEST_P(VsGaugeCallerStateTest, EveryMouseCallSendsOneKeyEvent) {
  // Stays in scope to the end of the test, so the install routine runs under the caller state as
  // well as the mouse functions.
  AsCaller as(GetParam());
  const MouseRect* rows = installedRects();
  int dummy = 0;
  // No flags, each of the two bits in the rows' 0x20200000 mask alone, then all bits: neither
  // these nor the pointer may change the event sent.
  for (uint32_t flags : {0u, 0x20000000u, 0x00200000u, 0xFFFFFFFFu}) {
    for (void* pointer : {static_cast<void*>(nullptr), static_cast<void*>(&dummy)}) {
      // Drops the install calls and the previous round, leaving exactly three events to compare.
      panel.clearCalls();
      EXPECT_EQ(hostCall(rows[1].mouseFunction, pointer, flags), 0);
      EXPECT_EQ(hostCall(rows[2].mouseFunction, pointer, flags), 0);
      // Repeating the first function after the second shows that neither depends on which ran
      // last.
      EXPECT_EQ(hostCall(rows[1].mouseFunction, pointer, flags), 0);
      EXPECT_EQ(calls(), (std::vector{
                             call(Service::TriggerKeyEvent, Increment, 1),
                             call(Service::TriggerKeyEvent, Decrement, 1),
                             call(Service::TriggerKeyEvent, Increment, 1),
                         }));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(CallerStates, VsGaugeCallerStateTest, testing::ValuesIn(callerStates),
                         callerStateName);

TEST_F(VsGaugeTest, HalvesOfTheWheelHitTheirFunctions) {
  const MouseRect* rows = installedRects();
  const MouseRect* up = &rows[1];
  const MouseRect* down = &rows[2];
  // Boxes exclude their far edge: x runs from 5 to 34, since 5 + 30 = 35 misses. The upper box
  // covers y 0 to 37 and the lower 37 to 73, so y 74 misses although the bitmap is 75 high.
  struct Case {
    int x, y;
    const MouseRect* expected;
  } cases[] = {
      {5, 0, up},       {34, 36, up},      {20, 37, up},  // row 37 lies in both; the first wins
      {5, 38, down},    {34, 73, down},    {4, 10, nullptr},  {35, 10, nullptr},
      {0, 50, nullptr}, {39, 50, nullptr}, {20, 74, nullptr}, {20, -1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    // Compares addresses within the installed list, so a hit must return that very row, and a miss
    // null.
    EXPECT_EQ(testhost::hitTest(rows, c.x, c.y).child, c.expected);
  }
}

}  // namespace
