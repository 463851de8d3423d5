#pragma once
// The simple audio engine: background music and effects. This build plays no sound; it keeps the
// state a game can query (what plays, what is paused, volumes).
#include <map>
#include <string>

namespace audio {

class SimpleAudioEngine {
 public:
  static SimpleAudioEngine* getInstance();
  static void end();

  void preloadBackgroundMusic(const char* filePath);
  void playBackgroundMusic(const char* filePath, bool loop = false);
  void stopBackgroundMusic(bool releaseData = false);
  void pauseBackgroundMusic();
  void resumeBackgroundMusic();
  void rewindBackgroundMusic();
  bool willPlayBackgroundMusic() { return true; }
  bool isBackgroundMusicPlaying() const { return _musicPlaying && !_musicPaused; }
  bool isBackgroundMusicPaused() const { return _musicPlaying && _musicPaused; }
  bool isBackgroundMusicLooping() const { return _musicLoop; }
  const std::string& getBackgroundMusicPath() const { return _musicPath; }

  float getBackgroundMusicVolume() const { return _musicVolume; }
  void setBackgroundMusicVolume(float volume);
  float getEffectsVolume() const { return _effectsVolume; }
  void setEffectsVolume(float volume);

  // Answers the effect's id (never 0; 0 for a null path).
  unsigned int playEffect(const char* filePath, bool loop = false, float pitch = 1.0f, float pan = 0.0f,
                          float gain = 1.0f);
  void pauseEffect(unsigned int soundId);
  void pauseAllEffects();
  void resumeEffect(unsigned int soundId);
  void resumeAllEffects();
  void stopEffect(unsigned int soundId);
  void stopAllEffects();
  void preloadEffect(const char* filePath);
  void unloadEffect(const char* filePath);

  // State of an effect that has not been stopped.
  bool isEffectPlaying(unsigned int soundId) const;
  bool isEffectPaused(unsigned int soundId) const;
  std::size_t effectCount() const { return _effects.size(); }

 private:
  SimpleAudioEngine() = default;
  struct Effect {
    std::string path;
    bool loop = false;
    bool paused = false;
  };
  std::string _musicPath;
  bool _musicPlaying = false;
  bool _musicPaused = false;
  bool _musicLoop = false;
  float _musicVolume = 1.f;
  float _effectsVolume = 1.f;
  unsigned int _nextEffectId = 1;
  std::map<unsigned int, Effect> _effects;
};

}  // namespace audio
