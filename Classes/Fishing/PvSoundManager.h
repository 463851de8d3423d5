#pragma once
// The fishing game's music and effects over the engine's second audio engine, with a folder put
// in front of every file name. Independent of the simple audio engine, so the application's
// background pause does not reach these sounds.
#include <string>

#include "engine/Ref.h"

namespace PvFish {

class CPvSoundManager : public engine2d::Ref {
 public:
  CPvSoundManager() = default;

  // Put in front of file names as given: no separator is added.
  void SetFolderPath(const std::string& folder) { _folder = folder; }
  const std::string& GetFolderPath() const { return _folder; }

  // Stops the current music, then plays this one; its id (or -1) becomes the music id.
  void PlayBackgroundMusic(const std::string& file, bool loop = true);
  void StopBackgroundMusic();  // the music id stays
  void PauseBackgroundMusic();
  void ResumeBackgroundMusic();
  void PreloadBackgroundMusic(const std::string& file);

  int PlayEffect(const std::string& file, bool loop);
  void StopEffect(int id);
  void StopAllEffects();  // every sound of the audio engine, the music too
  bool IsPlayingEffect(int id) const;
  void PreloadEffect(const std::string& file);

  float GetEffectsVolume() const { return _effectsVolume; }
  void SetEffectsVolume(float volume) { _effectsVolume = volume; }  // for effects started later
  float GetBackgroundMusicVolume() const { return _musicVolume; }
  void SetBackgroundMusicVolume(float volume);

  int GetCurrentBackgroundMusicID() const { return _musicId; }

 private:
  void preload(const std::string& file);

  std::string _folder;
  float _musicVolume = 1.0f;
  float _effectsVolume = 1.0f;
  int _musicId = -1;
};

}  // namespace PvFish
