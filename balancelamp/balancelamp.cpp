// "balancelamp": the ELEV OUT OF TRIM annunciator, lit while the elevator trim
// stands at either end of its range.
#include "gauge/module.h"
#include "light_rule.h"

namespace balancelamp {
using namespace gauge;

// The header, the elements and TrimGauge refer to one another, so the header and the root pointer
// are declared here before anything takes their address.
extern GaugeHeader trimGaugeHeader;
extern ElementHeader* rootElement;

constinit ModuleVar elevatorTrimVar = {.tokenId = 319};

constinit FailureRecord trimLightFailures[2] = {{.failureKey = 1, .failureAction = 3}, {}};

constinit IconElement trimLightIcon = {
    .header =
        {
            .elementKind = ElementKindIcon,
            .resourceId = 4352,
            .positionX = 0,
            .positionY = 1,
            .gaugeHeader = &trimGaugeHeader,
            .nextElements = nullptr,
            .failures = trimLightFailures,
            .imageFlags = 0x7,
        },
    .sourceVar = {.tokenId = 0},
    .valueCallback = nullptr,
    .iconSetting = 1,
};

// The nullptr entry ends the list; a further child has to go in front of it.
constinit ElementHeader* trimLegendChildren[2] = {&trimLightIcon.header, nullptr};

constinit StaticImageElement610 trimLegendImage = {
    .header =
        {
            .elementKind = ElementKindStaticImage,
            .resourceId = 4096,
            .gaugeHeader = &trimGaugeHeader,
            .nextElements = trimLegendChildren,
            .failures = nullptr,
            .imageFlags = 0x0,
        },
};

// The legend image is the root and the light its child, so the root pointer reaches both.
constinit ElementHeader* rootElement = &trimLegendImage.header;

struct TrimGauge : Root610<trimGaugeHeader, rootElement> {
  // Hands over the same variable that afterUpdate looks up and reads.
  static void afterInitialize() { panel().initializeVar(&elevatorTrimVar); }
  static void afterUpdate() {
    // The lookup comes before the value is read, so the light follows this update's trim. At 16382
    // or -16382 ImageHidden is cleared, at 16381 it is set, and a value that is not a number
    // clears it.
    panel().lookupVar(&elevatorTrimVar);
    // Only the hidden bit changes; the static bits stay as loaded.
    if (trimLightShown(elevatorTrimVar.value))
      trimLightIcon.header.imageFlags &= ~ImageHidden;
    else
      trimLightIcon.header.imageFlags |= ImageHidden;
  }
};

constinit GaugeHeader trimGaugeHeader = {
    .headerVersion = HeaderVersion610,
    .gaugeName = "balancelamp",
    .elementList = &rootElement,
    .routines = StandardRoutines<TrimGauge>::table,
    .nominalWidth = 100,
};

}  // namespace balancelamp

extern "C" {
constinit gauge::ModuleLinkage Linkage = gauge::moduleLinkage(&balancelamp::trimGaugeHeader, 0);
}
