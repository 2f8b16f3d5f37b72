// The least work a GPWS frame can be, for comparison with the gauge's own steps: the
// same results bit for bit (state, lights, every call to the player, in order), with
// nothing spent on anything else. Not the gauge's code: its measure.
//
// It does all the frame must do. It finds the three lights every frame, since a host
// may change the image chain between frames; it keeps the callout latches as twelve
// words, and the history as its 108 changes, their thirds and the sum's partial after
// every ninth slot, as the gauge's state record holds them; it adds the thirds
// again from the written slot's block on, since the sum is in slot order; it asks the
// player whether a clip plays wherever the gauge asks, since the player sees every
// call.
//
// What it leaves out, each giving the same results:
// - the sum's blocks are written out straight, entered at the written slot's block;
// - the callouts start from last frame's count of thresholds above the aircraft, and
//   look at no latch it knows to be set (when calling) or clear (when re-arming),
//   which it knows because nothing else writes them;
// - the rules are straight-line code in one function.
// It does not skip a write whose third is the one the slot holds already: that would
// spare the sum on flights that repeat their changes bit for bit, as the busy flight
// does on most frames, and measure that flight's pattern, not the frame's work.
#pragma once

#include "frame_steps.h"
#include "gauge/fpu.h"

namespace gpws::floor {

class Frame {
 public:
  explicit Frame(const GpwsState& initial) : s_(initial) {
    while (setBelow_ < CalloutCount && s_.calloutLatches[setBelow_]) ++setBelow_;
    while (clearFrom_ > 0 && !s_.calloutLatches[clearFrom_ - 1]) --clearFrom_;
    resumFrom(0);
  }

  const GpwsState& state() const { return s_; }
  // For the mouse functions and the audio gate, which touch no history.
  GpwsState& raw() { return s_; }

  // The history zeroed, as a first connection does; the sum is the next frame's.
  void clearHistory() {
    for (int i = 0; i < HeightRateSlots; ++i) s_.heightRateHistory[i] = s_.heightRateThirds[i] = 0;
    for (double& partial : s_.heightRatePartials) partial = 0;
  }

  void run(const FrameInputs& in, gauge::ElementHeader* root, const SoundOps& ops) {
    if (s_.audioEnabled) callouts(in, ops);
    s_.flashCounter = s_.flashCounter >= 40 ? 0 : s_.flashCounter + 1;
    if (s_.testCounter <= 30) alerts(in);
    annunciate(in, root, ops);
  }

 private:
  static constexpr int Block = HeightRateBlock;
  static_assert(HeightRateBlocks == 12, "resumFrom writes out twelve blocks");

  // The latches as the gauge keeps them, each set or cleared where the gauge's steps
  // set or clear it; what the floor knows of them spares it looking at the rest.
  void callouts(const FrameInputs& in, const SoundOps& ops) {
    const double h = in.radioHeight;
    // The thresholds descend, so those above the aircraft are a leading run; from
    // last frame's run a frame moves it by a step or two.
    int above = above_;
    while (above > 0 && !(h < CalloutThresholds[above - 1])) --above;
    while (above < CalloutCount && h < CalloutThresholds[above]) ++above;
    above_ = above;
    if (in.verticalSpeed < 0 && above > setBelow_) {
      for (int i = setBelow_; i < above; ++i)
        if (!s_.calloutLatches[i]) {
          ops.playSound(s_.calloutSounds[i], PlayOnce);
          s_.calloutLatches[i] = 1;
        }
      setBelow_ = above;
    }
    // Below the aircraft: all from the run's end on, but for a threshold it is exactly
    // at; all of them for a height that is no number.
    const int below =
        h != h ? CalloutCount : above + (above < CalloutCount && h == CalloutThresholds[above]);
    for (int i = below; i < clearFrom_; ++i) s_.calloutLatches[i] = 0;
    clearFrom_ = below;
    setBelow_ = setBelow_ < below ? setBelow_ : below;
  }

  void alerts(const FrameInputs& in) {
    const double h = in.radioHeight, vs = in.verticalSpeed, spd = in.speed;
    const bool landing = in.gear > 16000 && in.flaps > 10000;
    if (in.tooLowDisarm != 0 || landing)
      s_.tooLowArmed = 0;
    else if (h > 213)
      s_.tooLowArmed = 1;
    if (h > 213 || landing) s_.afterTakeoff = 0;
    if (h < 61 && vs > 0 && (in.gear < 16000 || in.flaps < 10000)) {
      s_.afterTakeoff = 1;
      s_.maxAltitude = in.altitude;
    }
    if (s_.afterTakeoff && s_.maxAltitude < in.altitude) s_.maxAltitude = in.altitude;
    double t = 4.5 - spd / 2048;
    t = t < 0 ? 0 : t;
    t = t > 1 ? 1 : t;
    s_.speedFactor = t;
    const double S = s_.heightRateSum;
    double b = 768 - 243.8 * t;
    const double x1 = 768 - (0.024 * t) * (S + 18337);
    b = x1 < b ? x1 : b;
    const double x2 = -435.4 - 0.167 * S;
    b = x2 < b ? x2 : b;
    s_.terrainBoundary = b;
    if (s_.previousRadioHeight > -900) {
      const double tick = in.tick;
      int slot;
      if (tick > -2147483648.0 && tick < 2147483648.0) {
        slot = int(tick) % HeightRateSlots;
        slot += slot < 0 ? HeightRateSlots : 0;
      } else {
        slot = heightRateSlot(tick);  // the rare tick no int holds
      }
      const double change = gauge::asDouble((h - s_.previousRadioHeight) * 128);
      s_.heightRateHistory[slot] = change;
      s_.heightRateThirds[slot] = gauge::asDouble(change / 3);
      resumFrom(slot / Block);
    }
    s_.previousRadioHeight = h;
    s_.heightRateSum = s_.heightRatePartials[HeightRateBlocks];
    AlertState a = AlertNone;
    if (h < 762 && vs < -1950 && vs < -1600 - 10.67 * h)
      a = AlertPullUp;
    else if (h < 762 && vs < -1300 - 7 * h)
      a = AlertSinkRate;
    else if (h < b)
      a = !(h >= b - 60.96) && !(s_.terrainCounter < 32) && !landing ? AlertPullUp : AlertTerrain;
    else if (s_.afterTakeoff && h < (s_.maxAltitude - in.altitude) * 10)
      a = AlertDontSink;
    else if (s_.tooLowArmed) {
      if (in.gear < 16000 ? spd < 7168 && h < 152.4 : spd < 5735 && h < 45.7)
        a = in.gear < 16000 ? AlertTooLowGear : AlertTooLowFlaps;
      else if (h < 304.8 && h < (spd - 5120) / 13.44)
        a = AlertTooLowTerrain;
    }
    s_.alertState = a;
  }

  // Nine thirds added to `total` in slot order, as the gauge adds them; on the x87
  // each partial stored as a double, as the gauge's sum gives there too.
  [[gnu::always_inline]] static double addBlock(const double* q, double total) {
    if constexpr (GAUGE_X87_MATH) {
      for (int i = 0; i < Block; ++i) total = gauge::asDouble(q[i] + total);
      return total;
    }
    return q[8] + (q[7] + (q[6] + (q[5] + (q[4] + (q[3] + (q[2] + (q[1] + (q[0] + total))))))));
  }

  // The sum again from the partial before `block` on, straight through to its end.
  void resumFrom(int block) {
    const double* q = s_.heightRateThirds;
    double* p = s_.heightRatePartials;
    double total = p[block];
    switch (block) {
#define GPWS_FLOOR_BLOCK(b) \
  case b: p[b + 1] = total = addBlock(q + b * Block, total); [[fallthrough]];
      GPWS_FLOOR_BLOCK(0)
      GPWS_FLOOR_BLOCK(1)
      GPWS_FLOOR_BLOCK(2)
      GPWS_FLOOR_BLOCK(3)
      GPWS_FLOOR_BLOCK(4)
      GPWS_FLOOR_BLOCK(5)
      GPWS_FLOOR_BLOCK(6)
      GPWS_FLOOR_BLOCK(7)
      GPWS_FLOOR_BLOCK(8)
      GPWS_FLOOR_BLOCK(9)
      GPWS_FLOOR_BLOCK(10)
      GPWS_FLOOR_BLOCK(11)
#undef GPWS_FLOOR_BLOCK
      default: break;
    }
  }

  static gauge::ElementHeader* below(gauge::ElementHeader* e) {
    return e && e->nextElements ? e->nextElements[0] : nullptr;
  }
  static void show(gauge::ElementHeader* e, bool shown) {
    if (e)
      e->imageFlags =
          shown ? e->imageFlags & ~gauge::ImageHidden : e->imageFlags | gauge::ImageHidden;
  }

  void annunciate(const FrameInputs& in, gauge::ElementHeader* root, const SoundOps& ops) {
    gauge::ElementHeader* const glideslopeLight = below(root);
    gauge::ElementHeader* const cancelLight = below(glideslopeLight);
    gauge::ElementHeader* const gpwsLight = below(cancelLight);
    const bool audio = s_.audioEnabled;
    const AlertState a = s_.alertState;
    auto loop = [&](bool on, SoundBuffer c) {
      if (on) {
        ops.playSound(c, PlayLooping);
      } else {
        ops.stopSound(c);
        ops.rewindSound(c, 0);
      }
    };
    loop(audio && a == AlertPullUp, s_.pullUpSound);
    loop(audio && a == AlertSinkRate, s_.sinkRateSound);
    if (audio && a == AlertTerrain) {
      if (!ops.isSoundPlaying(s_.terrainSound)) ops.playSound(s_.terrainSound, PlayOnce);
      s_.terrainCounter += s_.terrainCounter < 36;
    } else if (a != AlertPullUp) {
      s_.terrainCounter = 0;
    }
    loop(audio && a == AlertDontSink, s_.dontSinkSound);
    loop(audio && a == AlertTooLowTerrain, s_.tooLowTerrainSound);
    loop(audio && a == AlertTooLowGear, s_.tooLowGearSound);
    loop(audio && a == AlertTooLowFlaps, s_.tooLowFlapsSound);
    const uint16_t f = s_.flashCounter, test = s_.testCounter;
    show(gpwsLight, a > 0 && ((f >= 1 && f <= 10) || (f >= 21 && f <= 28)));
    // The self-test past its tenth frame asks the player whatever the glideslope.
    const bool testHolds = test > 3 && (test < 10 || ops.isSoundPlaying(s_.glideslopeSound));
    if ((in.glideslope < -55 && in.radioHeight < 305 && in.radioHeight > 20 && in.gear > 0 &&
         !s_.glideslopeCancelled) ||
        testHolds) {
      show(glideslopeLight, true);
      if ((f == 40 || test == 5) && audio) ops.playSound(s_.glideslopeSound, PlayOnce);
    } else {
      show(glideslopeLight, false);
      if (ops.isSoundPlaying(s_.glideslopeSound)) ops.stopSound(s_.glideslopeSound);
      if (test > 30) s_.alertState = AlertPullUp;
    }
    if (in.verticalSpeed > 0) s_.glideslopeCancelled = 0;
    show(cancelLight, s_.cancelButtonDown);
    s_.testCounter = s_.testButtonDown ? test + (test < 1000) : 0;
  }

  GpwsState s_;
  // The latches below setBelow_ are all set, those from clearFrom_ on all clear; above_
  // is last frame's count of thresholds above the aircraft.
  int setBelow_ = 0, clearFrom_ = CalloutCount, above_ = 0;
};

}  // namespace gpws::floor
