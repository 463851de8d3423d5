// Plays through SDL2_mixer: each sound takes a free mixer channel; the channel's owner id decides
// whether an id still controls it, so an old id never touches a later sound on the same channel.
// Each id keeps its own paused flag and volume, which decide what it answers and are applied to
// its channel: the mixer marks a channel paused with the tick count at the time, so a pause in the
// first millisecond after SDL starts (tick count 0) would otherwise leave the channel playing.
#include "engine/AudioEngine.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "engine/Data.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"

namespace engine2d {
namespace experimental {

namespace {

struct ChunkDeleter {
  void operator()(Mix_Chunk* c) const { Mix_FreeChunk(c); }
};

struct Instance {
  int channel = -1;
  float volume = 1.0f;
  bool loop = false;
  bool paused = false;
};

struct State {
  bool open = false;
  bool failed = false;
  int nextId = 0;  // survives end(): ids are never reused within a process
  std::map<std::string, std::unique_ptr<Mix_Chunk, ChunkDeleter>> chunks;
  std::map<int, Instance> instances;
  std::vector<int> channelOwner;
};

State& state() {
  static State* s = new State;  // outlives static destruction; end() releases the device
  return *s;
}

int mixVolume(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return MIX_MAX_VOLUME;
  return static_cast<int>(v * MIX_MAX_VOLUME + 0.5f);
}

// The live instance of an id, or null (a finished sound's record is dropped here).
Instance* live(int id) {
  State& s = state();
  auto it = s.instances.find(id);
  if (it == s.instances.end()) return nullptr;
  int ch = it->second.channel;
  if (ch < 0 || ch >= static_cast<int>(s.channelOwner.size()) || s.channelOwner[ch] != id || !Mix_Playing(ch)) {
    s.instances.erase(it);
    return nullptr;
  }
  return &it->second;
}

// Waits out SDL's first millisecond, in which the mixer cannot record a pause.
void waitForMixerClock() {
  while (SDL_GetTicks64() == 0) SDL_Delay(1);
}

// Makes the channel's pause state the instance's.
void applyPause(const Instance& in) {
  if (in.paused) {
    if (Mix_Paused(in.channel)) return;
    waitForMixerClock();
    Mix_Pause(in.channel);
  } else if (Mix_Paused(in.channel)) {
    Mix_Resume(in.channel);
  }
}

Mix_Chunk* chunkFor(const std::string& filePath) {
  State& s = state();
  auto* fu = FileUtils::getInstance();
  auto it = s.chunks.find(fu->fullPathForFilename(filePath));
  if (it != s.chunks.end()) return it->second.get();
  std::vector<unsigned char> bytes;
  FileLookup where;
  if (!fu->readAsset("sound", filePath, &bytes, &where)) return nullptr;
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  Mix_Chunk* chunk = rw ? Mix_LoadWAV_RW(rw, 1) : nullptr;
  if (!chunk) {
    reportAssetFailure("sound", filePath, where, AssetFault::CannotDecode, Mix_GetError());
    return nullptr;
  }
  s.chunks[where.fullPath].reset(chunk);
  return chunk;
}

int freeChannel() {
  State& s = state();
  for (std::size_t ch = 0; ch < s.channelOwner.size(); ++ch)
    if (!Mix_Playing(static_cast<int>(ch))) return static_cast<int>(ch);
  int old = static_cast<int>(s.channelOwner.size());
  int grown = Mix_AllocateChannels(std::max(16, old * 2));
  s.channelOwner.resize(static_cast<std::size_t>(grown), AudioEngine::INVALID_AUDIO_ID);
  return grown > old ? old : -1;
}

}  // namespace

bool AudioEngine::lazyInit() {
  State& s = state();
  if (s.open) return true;
  // The library would take SIGINT and SIGTERM for a quit event of its own, which nothing reads:
  // the signals keep ending the client as they do before any sound.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    log("AudioEngine: no audio: %s", SDL_GetError());
    return false;
  }
  if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
    log("AudioEngine: cannot open audio: %s", Mix_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  int channels = Mix_AllocateChannels(16);
  s.channelOwner.assign(static_cast<std::size_t>(channels), INVALID_AUDIO_ID);
  s.open = true;
  waitForMixerClock();
  return true;
}

void AudioEngine::end() {
  State& s = state();
  if (!s.open) return;
  Mix_HaltChannel(-1);
  s.instances.clear();
  s.chunks.clear();
  s.channelOwner.clear();
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  s.open = false;
}

int AudioEngine::play2d(const std::string& filePath, bool loop, float volume, const AudioProfile*) {
  if (filePath.empty() || !lazyInit()) return INVALID_AUDIO_ID;
  Mix_Chunk* chunk = chunkFor(filePath);
  if (!chunk) return INVALID_AUDIO_ID;
  State& s = state();
  int ch = freeChannel();
  if (ch < 0) return INVALID_AUDIO_ID;
  int previous = s.channelOwner[static_cast<std::size_t>(ch)];
  if (previous != INVALID_AUDIO_ID) s.instances.erase(previous);
  Mix_Volume(ch, mixVolume(volume));  // before the first sample is mixed
  if (Mix_PlayChannel(ch, chunk, loop ? -1 : 0) < 0) {
    s.channelOwner[static_cast<std::size_t>(ch)] = INVALID_AUDIO_ID;
    return INVALID_AUDIO_ID;
  }
  int id = s.nextId++;
  s.channelOwner[static_cast<std::size_t>(ch)] = id;
  s.instances[id] = Instance{ch, volume, loop, false};
  return id;
}

void AudioEngine::setVolume(int audioID, float volume) {
  if (Instance* in = live(audioID)) {
    in->volume = volume;
    Mix_Volume(in->channel, mixVolume(volume));
  }
}

float AudioEngine::getVolume(int audioID) {
  Instance* in = live(audioID);
  return in ? in->volume : 0.0f;
}

bool AudioEngine::isLoop(int audioID) {
  Instance* in = live(audioID);
  return in && in->loop;
}

void AudioEngine::pause(int audioID) {
  if (Instance* in = live(audioID)) {
    in->paused = true;
    applyPause(*in);
  }
}

void AudioEngine::resume(int audioID) {
  if (Instance* in = live(audioID)) {
    in->paused = false;
    applyPause(*in);
  }
}

void AudioEngine::stop(int audioID) {
  if (Instance* in = live(audioID)) {
    int ch = in->channel;
    Mix_HaltChannel(ch);
    state().channelOwner[static_cast<std::size_t>(ch)] = INVALID_AUDIO_ID;
    state().instances.erase(audioID);
  }
}

void AudioEngine::stopAll() {
  State& s = state();
  if (!s.open) return;
  Mix_HaltChannel(-1);
  s.instances.clear();
  std::fill(s.channelOwner.begin(), s.channelOwner.end(), INVALID_AUDIO_ID);
}

AudioState AudioEngine::getState(int audioID) {
  Instance* in = live(audioID);
  if (!in) return AudioState::ERROR;
  return in->paused ? AudioState::PAUSED : AudioState::PLAYING;
}

}  // namespace experimental
}  // namespace engine2d
