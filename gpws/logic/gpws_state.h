// The GPWS module's one state record and the inputs of a frame. Free of Windows:
// the alert computer, callouts and annunciation work on these alone.
#pragma once

#include <cstdint>

#include "gauge/records.h"

// The player's clip handle; only the sound layer knows what lies behind it.
struct IDirectSoundBuffer;

namespace gpws {

using SoundBuffer = IDirectSoundBuffer*;

using AlertState = int32_t;
inline constexpr AlertState AlertNone = 0;
inline constexpr AlertState AlertPullUp = 1;
inline constexpr AlertState AlertSinkRate = 2;
inline constexpr AlertState AlertTerrain = 3;
inline constexpr AlertState AlertDontSink = 4;
inline constexpr AlertState AlertTooLowTerrain = 5;
inline constexpr AlertState AlertTooLowGear = 6;
inline constexpr AlertState AlertTooLowFlaps = 7;

inline constexpr int HeightRateSlots = 108;
// The history is summed in blocks of this many slots (HeightRateSlots of them).
inline constexpr int HeightRateBlock = 9;
inline constexpr int HeightRateBlocks = HeightRateSlots / HeightRateBlock;
static_assert(HeightRateBlocks * HeightRateBlock == HeightRateSlots);
inline constexpr int CalloutCount = 12;

// The nine host variables as refreshed at the start of a frame, unscaled.
struct FrameInputs {
  double glideslope = 0;     // token 41: below -55 is below the glideslope
  double radioHeight = 0;    // token 614, metres
  double altitude = 0;       // token 73
  double verticalSpeed = 0;  // token 65, negative descending
  double gear = 0;           // token 331
  double flaps = 0;          // token 329
  double tooLowDisarm = 0;   // token 60
  double tick = 0;           // token 1
  double speed = 0;          // token 64
};

struct GpwsState {
  int32_t connectCount = 0;
  uint32_t audioEnabled = 0;
  uint32_t globalWordB20 = 0;
  uint32_t globalWord268 = 0;
  uint32_t globalWord5D4 = 0;
  uint32_t globalNibbleD48 = 0;

  SoundBuffer pullUpSound = nullptr;
  SoundBuffer sinkRateSound = nullptr;
  SoundBuffer terrainSound = nullptr;
  SoundBuffer dontSinkSound = nullptr;
  SoundBuffer tooLowTerrainSound = nullptr;
  SoundBuffer tooLowGearSound = nullptr;
  SoundBuffer tooLowFlapsSound = nullptr;
  SoundBuffer glideslopeSound = nullptr;
  SoundBuffer calloutSounds[CalloutCount] = {};

  uint32_t calloutLatches[CalloutCount] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  AlertState alertState = AlertNone;
  uint32_t tooLowArmed = 0;
  uint32_t afterTakeoff = 0;
  double maxAltitude = 0.0;
  double speedFactor = 0.0;
  double terrainBoundary = 0.0;
  double previousRadioHeight = -9999.0;
  double heightRateHistory[HeightRateSlots] = {};
  // Each slot divided by 3, as the sum adds it: written with its slot.
  double heightRateThirds[HeightRateSlots] = {};
  // The thirds' sum in slot order as it stands after each block: [b] is that of the
  // first b blocks, the last the whole history's. A written slot is added again from
  // its own block on, not from the first slot.
  double heightRatePartials[HeightRateBlocks + 1] = {};
  double heightRateSum = 0.0;
  int32_t terrainCounter = 0;
  uint16_t flashCounter = 0;
  uint16_t testButtonDown = 0;
  uint16_t testCounter = 0;
  uint32_t glideslopeCancelled = 0;
  uint32_t cancelButtonDown = 0;
};

// The player's operations the frame steps use; every one accepts a null clip.
struct SoundOps {
  int (*playSound)(SoundBuffer clip, uint32_t playFlags);
  int (*stopSound)(SoundBuffer clip);
  int (*rewindSound)(SoundBuffer clip, uint32_t position);
  int (*isSoundPlaying)(SoundBuffer clip);
};

inline constexpr uint32_t PlayOnce = 0;
inline constexpr uint32_t PlayLooping = 1;

}  // namespace gpws
