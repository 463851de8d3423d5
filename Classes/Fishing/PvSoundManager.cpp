/*
 * Wraps the audio engine's static calls for one manager. Every file name gets the folder prefix.
 * The manager holds the current music's id so later stop, pause, resume and volume calls reach
 * that music, while effect ids go back to the caller to keep.
 */
#include "Classes/Fishing/PvSoundManager.h"

#include "engine/AudioEngine.h"

namespace PvFish {

using engine2d::experimental::AudioEngine;
using engine2d::experimental::AudioState;

void CPvSoundManager::PlayBackgroundMusic(const std::string& file, bool loop) {
  // -1 means no music has been played yet; otherwise the old music stops first, so a manager plays
  // one music at a time.
  if (_musicId != -1) AudioEngine::stop(_musicId);
  // The music starts at the stored music volume.
  _musicId = AudioEngine::play2d(_folder + file, loop, _musicVolume, nullptr);
}

void CPvSoundManager::StopBackgroundMusic() { AudioEngine::stop(_musicId); }
void CPvSoundManager::PauseBackgroundMusic() { AudioEngine::pause(_musicId); }
void CPvSoundManager::ResumeBackgroundMusic() { AudioEngine::resume(_musicId); }

void CPvSoundManager::SetBackgroundMusicVolume(float volume) {
  // Kept so that later music also starts at this volume.
  _musicVolume = volume;
  AudioEngine::setVolume(_musicId, volume);
}

int CPvSoundManager::PlayEffect(const std::string& file, bool loop) {
  return AudioEngine::play2d(_folder + file, loop, _effectsVolume, nullptr);
}

void CPvSoundManager::StopEffect(int id) { AudioEngine::stop(id); }
void CPvSoundManager::StopAllEffects() { AudioEngine::stopAll(); }

bool CPvSoundManager::IsPlayingEffect(int id) const { return AudioEngine::getState(id) == AudioState::PLAYING; }

// Playing once at volume 0 makes the audio engine read and decode the file ahead of its use.
void CPvSoundManager::preload(const std::string& file) {
  // The sound is stopped as soon as it starts, so it is never heard.
  AudioEngine::stop(AudioEngine::play2d(_folder + file, false, 0.0f, nullptr));
}
void CPvSoundManager::PreloadBackgroundMusic(const std::string& file) { preload(file); }
void CPvSoundManager::PreloadEffect(const std::string& file) { preload(file); }

}  // namespace PvFish
