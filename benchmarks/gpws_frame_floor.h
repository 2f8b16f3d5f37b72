// The least work a GPWS frame can be, for comparison with the gauge's own steps:
// the same results bit for bit (state, lights, calls to the player), with nothing
// spent on anything else. The callout latches are a bit mask, the lights are found
// once for the whole flight, the history sum is written out nine slots at a time,
// and the rules are straight-line code. Not the gauge's code: its measure.
#pragma once

#include "frame_steps.h"
#include "gauge/fpu.h"

namespace gpws::floor {

class Frame {
 public:
  Frame(GpwsState initial, gauge::ElementHeader* root) : s_(initial) {
    for (int i = 0; i < CalloutCount; ++i) given_ |= (initial.calloutLatches[i] & 1u) << i;
    gauge::ElementHeader* e = root;
    for (auto& light : lights_) {
      e = e && e->nextElements ? e->nextElements[0] : nullptr;
      light = e;
    }
  }

  // The state as the gauge keeps it, latches in their array.
  GpwsState state() const {
    GpwsState out = s_;
    for (int i = 0; i < CalloutCount; ++i) out.calloutLatches[i] = (given_ >> i) & 1;
    return out;
  }
  GpwsState& raw() { return s_; }

  void run(const FrameInputs& in, const SoundOps& ops) {
    if (s_.audioEnabled) callouts(in, ops);
    s_.flashCounter = s_.flashCounter >= 40 ? 0 : s_.flashCounter + 1;
    if (s_.testCounter <= 30) alerts(in);
    annunciate(in, ops);
  }

 private:
  void callouts(const FrameInputs& in, const SoundOps& ops) {
    const double h = in.radioHeight;
    int above = 0;
    while (above < CalloutCount && h < CalloutThresholds[above]) ++above;
    if (in.verticalSpeed < 0) {
      uint32_t calls = ~given_ & ((1u << above) - 1);
      given_ |= calls;
      for (; calls; calls &= calls - 1)
        ops.playSound(s_.calloutSounds[__builtin_ctz(calls)], PlayOnce);
    }
    int below = above;
    while (below < CalloutCount && !(h > CalloutThresholds[below])) ++below;
    given_ &= (1u << below) - 1;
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
        slot = int(tick) % 108;
        slot += slot < 0 ? 108 : 0;
      } else {
        slot = heightRateSlot(tick);  // the rare tick no int holds
      }
      const double change = gauge::asDouble((h - s_.previousRadioHeight) * 128);
      s_.heightRateHistory[slot] = change;
      s_.heightRateThirds[slot] = gauge::asDouble(change / 3);
    }
    s_.previousRadioHeight = h;
    s_.heightRateSum = sum(s_.heightRateThirds);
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

  // In slot order, as the gauge adds them; on the x87 the same care as the gauge's.
  static double sum(const double (&q)[HeightRateSlots]) {
    double total = 0;
    if constexpr (GAUGE_X87_MATH) {
      for (double v : q) total = gauge::asDouble(v + total);
      return total;
    }
    for (int i = 0; i < HeightRateSlots; i += 9)
      total = q[i + 8] +
              (q[i + 7] +
               (q[i + 6] +
                (q[i + 5] + (q[i + 4] + (q[i + 3] + (q[i + 2] + (q[i + 1] + (q[i] + total))))))));
    return total;
  }

  static void show(gauge::ElementHeader* e, bool shown) {
    if (e)
      e->imageFlags =
          shown ? e->imageFlags & ~gauge::ImageHidden : e->imageFlags | gauge::ImageHidden;
  }

  void annunciate(const FrameInputs& in, const SoundOps& ops) {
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
    show(lights_[2], a > 0 && ((f >= 1 && f <= 10) || (f >= 21 && f <= 28)));
    if ((in.glideslope < -55 && in.radioHeight < 305 && in.radioHeight > 20 && in.gear > 0 &&
         !s_.glideslopeCancelled) ||
        (test > 3 && (test < 10 || ops.isSoundPlaying(s_.glideslopeSound)))) {
      show(lights_[0], true);
      if ((f == 40 || test == 5) && audio) ops.playSound(s_.glideslopeSound, PlayOnce);
    } else {
      show(lights_[0], false);
      if (ops.isSoundPlaying(s_.glideslopeSound)) ops.stopSound(s_.glideslopeSound);
      if (test > 30) s_.alertState = AlertPullUp;
    }
    if (in.verticalSpeed > 0) s_.glideslopeCancelled = 0;
    show(lights_[1], s_.cancelButtonDown);
    s_.testCounter = s_.testButtonDown ? test + (test < 1000) : 0;
  }

  GpwsState s_;
  uint32_t given_ = 0;
  gauge::ElementHeader* lights_[3] = {};
};

}  // namespace gpws::floor
