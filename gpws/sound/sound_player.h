// The GPWS module's WAV player: each clip loaded whole into a static DirectSound
// buffer, found first among the raw-data resources of the module given when the
// device opens and otherwise read from a file of that name.
//
// Every operation accepts an empty (null) SoundBuffer and then does nothing, so
// callers play and stop clips without checking whether they loaded. Results are 1
// for success and 0 for failure.
#pragma once

#include <windows.h>
// windows.h first: dsound.h needs its types.
#include <dsound.h>

#include <cstdint>

#include "wave_parser.h"

namespace sound {

using SoundBuffer = IDirectSoundBuffer*;

// Module-wide player state, null until openSoundDevice. Written only by
// openSoundDevice and closeSoundDevice.
extern IDirectSound* soundDevice;
extern HMODULE soundResourceModule;

int openSoundDevice(HMODULE resourceModule);
// Null on any failure, and always while no device could be opened.
SoundBuffer loadSound(const char* name);
int playSound(SoundBuffer buffer, uint32_t playFlags);  // 0 once, DSBPLAY_LOOPING repeats
int stopSound(SoundBuffer buffer);
int rewindSound(SoundBuffer buffer, uint32_t position);
// 1 while the buffer plays. 0 for a null buffer, and when DirectSound cannot say
// (GetStatus fails): a buffer that cannot report is treated as silent.
int isSoundPlaying(SoundBuffer buffer);
int releaseSound(SoundBuffer buffer);
int closeSoundDevice();

// The load path of loadSound.
bool loadWaveResource(HMODULE module, const char* name, WaveClip* clip);
// On success *mappedView holds the read-only view the clip points into; the caller
// unmaps it. On failure nothing is left open.
bool mapWaveFile(const char* name, WaveClip* clip, const void** mappedView);
bool fillSoundBuffer(SoundBuffer buffer, const uint8_t* source, uint32_t byteCount);

}  // namespace sound
