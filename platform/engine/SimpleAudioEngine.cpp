/*
 * Holds the state of background music and sound effects without producing sound, as a single
 * lazily created instance that `end` deletes. Music is one path with playing, paused and loop
 * flags. Effects live in a map from increasing ids to their path and paused state. The query
 * methods read only these fields.
 */
#include "engine/SimpleAudioEngine.h"

#include <algorithm>

namespace audio {
namespace {
SimpleAudioEngine* g_engine = nullptr;
// Clamps into 0..1: -0.5 gives 0, 0.3 stays 0.3 and 2 gives 1. NaN fails `v > 0` and also gives 0.
float clampVolume(float v) { return (v > 0.f) ? std::min(v, 1.f) : 0.f; }
}  // namespace

SimpleAudioEngine* SimpleAudioEngine::getInstance() {
  if (!g_engine) g_engine = new SimpleAudioEngine();
  return g_engine;
}

void SimpleAudioEngine::end() {
  delete g_engine;
  g_engine = nullptr;
}

void SimpleAudioEngine::preloadBackgroundMusic(const char*) {}

void SimpleAudioEngine::playBackgroundMusic(const char* filePath, bool loop) {
  // A null path leaves the current music state untouched.
  if (!filePath) return;
  _musicPath = filePath;
  _musicPlaying = true;
  _musicPaused = false;
  _musicLoop = loop;
}

// `releaseData` is ignored and the path is kept, so `rewindBackgroundMusic` can start the same
// music again.
void SimpleAudioEngine::stopBackgroundMusic(bool) {
  _musicPlaying = false;
  _musicPaused = false;
}

void SimpleAudioEngine::pauseBackgroundMusic() {
  // Pausing music that is not playing does nothing.
  if (_musicPlaying) _musicPaused = true;
}

// Clearing paused on stopped music is harmless, because both music queries also require
// `_musicPlaying`.
void SimpleAudioEngine::resumeBackgroundMusic() { _musicPaused = false; }

void SimpleAudioEngine::rewindBackgroundMusic() {
  // Rewind restarts the last played path even after a stop; it does nothing until some music has
  // been played.
  if (!_musicPath.empty()) {
    _musicPlaying = true;
    _musicPaused = false;
  }
}

void SimpleAudioEngine::setBackgroundMusicVolume(float volume) { _musicVolume = clampVolume(volume); }
void SimpleAudioEngine::setEffectsVolume(float volume) { _effectsVolume = clampVolume(volume); }

unsigned int SimpleAudioEngine::playEffect(const char* filePath, bool loop, float, float, float) {
  if (!filePath) return 0;
  unsigned int id = _nextEffectId++;
  // After the counter wraps, 0 is skipped, so 0 stays free as the answer for a null path.
  if (_nextEffectId == 0) _nextEffectId = 1;
  // `pitch`, `pan` and `gain` are not stored.
  _effects[id] = Effect{filePath, loop, false};
  return id;
}

void SimpleAudioEngine::pauseEffect(unsigned int soundId) {
  auto it = _effects.find(soundId);
  if (it != _effects.end()) it->second.paused = true;
}

void SimpleAudioEngine::pauseAllEffects() {
  for (auto& [id, effect] : _effects) effect.paused = true;
}

void SimpleAudioEngine::resumeEffect(unsigned int soundId) {
  auto it = _effects.find(soundId);
  if (it != _effects.end()) it->second.paused = false;
}

void SimpleAudioEngine::resumeAllEffects() {
  for (auto& [id, effect] : _effects) effect.paused = false;
}

void SimpleAudioEngine::stopEffect(unsigned int soundId) { _effects.erase(soundId); }
void SimpleAudioEngine::stopAllEffects() { _effects.clear(); }
void SimpleAudioEngine::preloadEffect(const char*) {}

void SimpleAudioEngine::unloadEffect(const char* filePath) {
  if (!filePath) return;
  for (auto it = _effects.begin(); it != _effects.end();) {
    // `erase` returns the next iterator, which keeps the loop valid; every effect with this path
    // is dropped.
    if (it->second.path == filePath) it = _effects.erase(it);
    else ++it;
  }
}

bool SimpleAudioEngine::isEffectPlaying(unsigned int soundId) const {
  auto it = _effects.find(soundId);
  // An unknown or stopped id answers false here and in `isEffectPaused`.
  return it != _effects.end() && !it->second.paused;
}

bool SimpleAudioEngine::isEffectPaused(unsigned int soundId) const {
  auto it = _effects.find(soundId);
  return it != _effects.end() && it->second.paused;
}

}  // namespace audio
