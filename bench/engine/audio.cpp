#include "engine/audio.h"

#include <algorithm>
#include <cmath>

namespace bench {

StandInSound::StandInSound() {
  device_.maxBuffers = MaxSoundBuffers;
}

StandInSound::~StandInSound() {
  detach();
}

void StandInSound::detach() {
  naming_.reset();
  hook_.reset();
}

void StandInSound::attach(HMODULE module) {
  hook_ = std::make_unique<testhost::DirectSoundHook>(module, &device_);
  naming_ = std::make_unique<ClipNaming>(module, &device_);
}

void StandInSound::frame(int frame, int rate, EventLog& events) {
  const size_t clips = device_.buffers.size();
  // Which clips the gauges started in this frame. The device's log is only needed
  // for this frame.
  started_.assign(clips, false);
  for (size_t i = 0; i < device_.events.size(); ++i)
    if (device_.events[i].kind == testhost::SoundEvent::Kind::Play)
      started_[size_t(device_.events[i].clip)] = true;
  device_.events.clear();
  // Advance every playing clip by one frame of sound.
  voices_.clear();
  for (const auto& b : device_.buffers) {
    const WAVEFORMATEX& f = b->format;
    voices_.push_back({&b->memory,
                       {f.wFormatTag, f.nChannels, static_cast<uint32_t>(f.nSamplesPerSec),
                        f.wBitsPerSample, f.nBlockAlign},
                       static_cast<uint32_t>(b->position),
                       b->playing,
                       b->looping});
  }
  mixer_.advance(voices_, 1.0 / rate);
  track_.write(mixer_.block());
  // Voices over each other can sum past full scale: the track clips there.
  const auto clipped = std::count_if(mixer_.block().begin(), mixer_.block().end(),
                                     [](float s) { return std::fabs(s) >= 1.0f; });
  if (clipped)
    events.note(frame, EventKind::Mix, "mix clipped", true,
                "the mix clipped: " + std::to_string(clipped) +
                    (clipped == 1 ? " sample" : " samples") + " at full scale",
                int(clipped));
  wasPlaying_.resize(clips, false);
  for (size_t i = 0; i < clips; ++i) {
    auto& b = device_.buffers[i];
    b->position = voices_[i].position;
    b->playing = voices_[i].playing;
    if (started_[i] == wasPlaying_[i] && b->playing == wasPlaying_[i]) {
      wasPlaying_[i] = b->playing;
      continue;
    }
    const std::string name = b->name.empty() ? "clip " + std::to_string(i) : b->name;
    const std::string words = spokenWords(name);
    if (started_[i] && !wasPlaying_[i])
      events.note(frame, EventKind::Voice, words, true, "\u201C" + words + "\u201D spoken");
    if ((wasPlaying_[i] || started_[i]) && !b->playing)
      events.note(frame, EventKind::Voice, words, false, "\u201C" + words + "\u201D stops");
    wasPlaying_[i] = b->playing;
  }
}

}  // namespace bench
