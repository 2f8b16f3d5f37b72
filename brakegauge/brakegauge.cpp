// "DC-9 hyd brake gauge by Quillet(c)": a brake pressure dial whose needle slews in
// steps of 50 towards 3000 or 0, one step each time the host asks for its value.
#include "gauge/module.h"
#include "needle_rule.h"

namespace brakegauge {
using namespace gauge;

extern GaugeHeader brakeGaugeHeader;
extern ElementHeader* rootElement;
extern StaticImageElement610 brakeDialImage;

constinit ModuleVar pressureSourceVar1 = {.tokenId = 135};
constinit ModuleVar pressureSourceVar2 = {.tokenId = 170};

float targetPressure = 0.0f;
float shownPressure = 0.0f;

double slewBrakeNeedle(void*) {
  shownPressure = slewTowards(shownPressure, targetPressure);
  return shownPressure;
}

constinit FailureRecord brakeNeedleFailures[2] = {{.failureKey = 1, .failureAction = 3}, {}};

constinit ScalePoint brakeScale[7] = {
    {.x = 157, .y = 31, .value = 0.0},     {.x = 217, .y = 44, .value = 500.0},
    {.x = 261, .y = 88, .value = 1000.0},  {.x = 279, .y = 175, .value = 1500.0},
    {.x = 218, .y = 258, .value = 2000.0}, {.x = 120, .y = 258, .value = 2500.0},
    {.x = 41, .y = 214, .value = 3000.0},
};

constinit NeedleElement brakeNeedle = {
    .header =
        {
            .elementKind = ElementKindNeedle,
            .resourceId = 8192,
            .positionX = 153,
            .positionY = 151,
            .offsetX = 40,
            .offsetY = 10,
            .gaugeHeader = &brakeGaugeHeader,
            .nextElements = nullptr,
            .failures = brakeNeedleFailures,
            .imageFlags = 0x4003,
        },
    .sourceVar = {.tokenId = 5},
    .valueCallback = hostEntry<&slewBrakeNeedle>,
    .referencePoint = {.x = 250, .y = 149},
    .scalePoints = brakeScale,
    .scalePointCount = 7,
};

constinit ElementHeader* brakeDialChildren[2] = {&brakeNeedle.header, nullptr};

constinit StaticImageElement610 brakeDialImage = {
    .header =
        {
            .elementKind = ElementKindStaticImage,
            .resourceId = 4096,
            .gaugeHeader = &brakeGaugeHeader,
            .nextElements = brakeDialChildren,
            .failures = nullptr,
            .imageFlags = 0x4003,
        },
};

constinit ElementHeader* rootElement = &brakeDialImage.header;

// An empty area list: the gauge registers one but offers nothing to click.
constinit MouseRect brakeMouseRects[3] = {
    {.rowKind = MouseRowParent, .cursor = NoCursor},
    {.rowKind = MouseRowParentEnd, .cursor = NoCursor},
    {.rowKind = MouseRowEnd, .cursor = NoCursor},
};

struct BrakeGauge : Root610<brakeGaugeHeader, rootElement> {
  static void afterInstall() {
    panel().initializeVar(&pressureSourceVar1);
    panel().initializeVar(&pressureSourceVar2);
    targetPressure = 0.0f;
    shownPressure = 0.0f;
    installMouseList(brakeMouseRects, &brakeGaugeHeader, brakeDialImage);
  }
  static void afterInitialize() {
    panel().initializeVar(&pressureSourceVar1);
    panel().initializeVar(&pressureSourceVar2);
  }
  static void afterUpdate() {
    panel().lookupVar(&pressureSourceVar1);
    panel().lookupVar(&pressureSourceVar2);
    targetPressure = targetPressureFor(pressureSourceVar1.value, pressureSourceVar2.value);
  }
  static void beforeKill() { removeMouseList(brakeMouseRects, &brakeGaugeHeader); }
};

constinit GaugeHeader brakeGaugeHeader = {
    .headerVersion = HeaderVersion610,
    .gaugeName = "DC-9 hyd brake gauge by Quillet(c)",
    .elementList = &rootElement,
    .routines = StandardRoutines<BrakeGauge>::table,
    .nominalWidth = 306,
};

}  // namespace brakegauge

extern "C" {
constinit gauge::ModuleLinkage Linkage = gauge::moduleLinkage(&brakegauge::brakeGaugeHeader, 0);
}
