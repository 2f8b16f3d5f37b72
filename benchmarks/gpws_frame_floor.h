// The least work a GPWS frame can be, for comparison with the gauge's own steps: the
// same results bit for bit (state, lights, every call to the player, in order), with
// nothing spent on anything else. Not the gauge's code: its measure.
//
// It does all the frame must do. It finds the three lights every frame, since a host
// may change the image chain between frames; it keeps the callout latches as twelve
// words and the history as its 108 changes and their thirds, since the records and
// the tests read them; it asks the player whether a clip plays wherever the gauge
// asks, since the player sees every call.
//
// What it leaves out, each giving the same results: the 108-slot sum is kept as a
// running sum, its partial at every ninth slot, so that a frame adds again only from
// the block of the slot it wrote to the end (on average 58.5 of the 108 thirds, and
// none on a frame that writes none); and the rules are straight-line code in one
// function. It does not skip a write whose third is the one the slot holds already:
// that would save the sum on flights that repeat their changes bit for bit, as the
// busy flight does on most frames, and measure that flight's pattern, not the
// frame's work.
#pragma once

#include "frame_steps.h"
#include "gauge/fpu.h"

namespace gpws::floor {

class Frame {
 public:
  explicit Frame(const GpwsState& initial) : s_(initial) { resumFrom(0); }

  const GpwsState& state() const { return s_; }
  // For the mouse functions and the audio gate, which touch no history.
  GpwsState& raw() { return s_; }

  // The history zeroed, as a first connection does; the sum is the next frame's.
  void clearHistory() {
    for (int i = 0; i < HeightRateSlots; ++i) s_.heightRateHistory[i] = s_.heightRateThirds[i] = 0;
    resumFrom(0);
  }

  void run(const FrameInputs& in, gauge::ElementHeader* root, const SoundOps& ops) {
    if (s_.audioEnabled) callouts(in, ops);
    s_.flashCounter = s_.flashCounter >= 40 ? 0 : s_.flashCounter + 1;
    if (s_.testCounter <= 30) alerts(in);
    annunciate(in, root, ops);
  }

 private:
  static constexpr int Block = 9;
  static constexpr int Blocks = HeightRateSlots / Block;

  void callouts(const FrameInputs& in, const SoundOps& ops) {
    const double h = in.radioHeight;
    int above = 0;
    while (above < CalloutCount && h < CalloutThresholds[above]) ++above;
    if (in.verticalSpeed < 0)
      for (int i = 0; i < above; ++i)
        if (!s_.calloutLatches[i]) {
          ops.playSound(s_.calloutSounds[i], PlayOnce);
          s_.calloutLatches[i] = 1;
        }
    int below = above;
    while (below < CalloutCount && !(h > CalloutThresholds[below])) ++below;
    for (; below < CalloutCount; ++below) s_.calloutLatches[below] = 0;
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
    s_.heightRateSum = partials_[Blocks];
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

  // The thirds added in slot order, as the gauge adds them, from the partial before
  // `block` on; every partial a double, as the gauge's sum gives on the x87 too.
  void resumFrom(int block) {
    double total = partials_[block];
    for (const double* q = s_.heightRateThirds + block * Block; block < Blocks; q += Block) {
      if constexpr (GAUGE_X87_MATH) {
        for (int i = 0; i < Block; ++i) total = gauge::asDouble(q[i] + total);
      } else {
        total =
            q[8] + (q[7] + (q[6] + (q[5] + (q[4] + (q[3] + (q[2] + (q[1] + (q[0] + total))))))));
      }
      partials_[++block] = total;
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
  // partials_[b]: the sum of the thirds of the first b blocks; partials_[0] stays 0.
  double partials_[Blocks + 1] = {};
};

}  // namespace gpws::floor
