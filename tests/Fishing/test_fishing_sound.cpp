/*
 * Tests the audio engine's id-based control and the fish game's sound manager against real WAV
 * playback. Before each test the fixture writes a half-second sine WAV and a very short one into a
 * temporary folder, then initializes the engine. The DiskAudio member reads back the output, so
 * peakOfNextWindow shows whether samples are actually playing. Ids are expected to grow without
 * reuse, so an id whose sound has ended keeps reporting ERROR and cannot reach a later sound.
 */
#include <gtest/gtest.h>

#include "Classes/Fishing/PvSoundManager.h"
#include "Fishing/fishing_audio.h"

namespace {

using engine2d::experimental::AudioEngine;
using engine2d::experimental::AudioState;

class FishSound : public ::testing::Test {
 protected:
  void SetUp() override {
    loopWav = dir.write("loop.wav", sineWav(0.5));
    shortWav = dir.write("short.wav", sineWav(0.02));
    // A fatal failure in SetUp ends the test before its body runs.
    ASSERT_TRUE(AudioEngine::lazyInit());
  }
  TempDir dir;
  // Declared after dir so that dir is already constructed when it is passed in.
  DiskAudio audio{dir};
  std::string loopWav, shortWav;
};

TEST_F(FishSound, IdsControlOnlyTheirOwnSound) {
  EXPECT_EQ(AudioEngine::play2d(dir / "missing.wav"), AudioEngine::INVALID_AUDIO_ID);
  // A missing file and a file with only a bogus header both fail to start and return the invalid
  // id.
  EXPECT_EQ(AudioEngine::play2d(dir.write("bad.wav", "RIFF not really")), AudioEngine::INVALID_AUDIO_ID);

  int a = AudioEngine::play2d(loopWav, true);
  int b = AudioEngine::play2d(loopWav, true, 0.5f);
  ASSERT_GE(a, 0);
  ASSERT_GT(b, a);
  EXPECT_EQ(AudioEngine::getState(a), AudioState::PLAYING);
  EXPECT_FLOAT_EQ(AudioEngine::getVolume(b), 0.5f);

  AudioEngine::pause(a);
  EXPECT_EQ(AudioEngine::getState(a), AudioState::PAUSED);
  EXPECT_EQ(AudioEngine::getState(b), AudioState::PLAYING);
  AudioEngine::resume(a);
  EXPECT_EQ(AudioEngine::getState(a), AudioState::PLAYING);

  AudioEngine::stop(a);
  // A stopped id reports ERROR, the same state as an id that was never issued.
  EXPECT_EQ(AudioEngine::getState(a), AudioState::ERROR);
  int c = AudioEngine::play2d(loopWav, true);  // may take a's channel
  EXPECT_GT(c, b);
  AudioEngine::pause(a);  // a stale id must not reach the new sound
  AudioEngine::setVolume(a, 0.0f);
  EXPECT_EQ(AudioEngine::getState(c), AudioState::PLAYING);
  EXPECT_FLOAT_EQ(AudioEngine::getVolume(c), 1.0f);

  // The ids -1 and one far past any issued id are used here; every control call on them is ignored
  // and their state stays ERROR.
  for (int unknown : {-1, 9999}) {
    AudioEngine::stop(unknown);
    AudioEngine::pause(unknown);
    AudioEngine::resume(unknown);
    AudioEngine::setVolume(unknown, 1.0f);
    EXPECT_EQ(AudioEngine::getState(unknown), AudioState::ERROR);
  }

  AudioEngine::stopAll();
  EXPECT_EQ(AudioEngine::getState(b), AudioState::ERROR);
  EXPECT_EQ(AudioEngine::getState(c), AudioState::ERROR);

  // A sound that is not looped ends by itself.
  int d = AudioEngine::play2d(shortWav, false);
  ASSERT_GT(d, c);
  EXPECT_FALSE(AudioEngine::isLoop(d));
  // Polls every 10 ms up to a 30 second deadline, so a sound that never ends fails the check
  // instead of hanging the test.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (AudioEngine::getState(d) != AudioState::ERROR && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(AudioEngine::getState(d), AudioState::ERROR);

  // Ids keep increasing across a close and reopen of the device.
  AudioEngine::end();
  EXPECT_GT(AudioEngine::play2d(loopWav), d);
}

TEST_F(FishSound, PlaysRealSamplesAndSilenceAfterStopAndAtVolumeZero) {
  int id = AudioEngine::play2d(loopWav, true, 1.0f);
  ASSERT_GE(id, 0);
  EXPECT_GT(audio.peakOfNextWindow(), 8000);
  AudioEngine::stop(id);
  EXPECT_EQ(audio.peakOfNextWindow(), 0);

  // At volume 0 the sound counts as playing yet gives silence. Raising the volume brings back
  // samples, and pausing silences them again.
  int quiet = AudioEngine::play2d(loopWav, true, 0.0f);
  ASSERT_GE(quiet, 0);
  EXPECT_EQ(audio.peakOfNextWindow(), 0);
  AudioEngine::setVolume(quiet, 1.0f);
  EXPECT_GT(audio.peakOfNextWindow(), 8000);
  AudioEngine::pause(quiet);
  EXPECT_EQ(audio.peakOfNextWindow(), 0);
}

TEST_F(FishSound, ManagerFolderMusicAndEffects) {
  dir.write("sound/a.wav", sineWav(0.5));
  PvFish::CPvSoundManager m;
  EXPECT_EQ(m.GetCurrentBackgroundMusicID(), -1);
  EXPECT_FLOAT_EQ(m.GetEffectsVolume(), 1.0f);
  EXPECT_FLOAT_EQ(m.GetBackgroundMusicVolume(), 1.0f);

  // The folder is put in front as given.
  m.SetFolderPath(dir / "sound");
  EXPECT_EQ(m.PlayEffect("a.wav", false), -1);  // ".../sounda.wav"
  // The folder path "…/sound" plus "a.wav" makes "…/sounda.wav", which exists now.
  dir.write("sounda.wav", sineWav(0.5));
  EXPECT_GE(m.PlayEffect("a.wav", false), 0);
  m.SetFolderPath(dir / "sound/");
  int e = m.PlayEffect("a.wav", true);
  ASSERT_GE(e, 0);
  EXPECT_TRUE(m.IsPlayingEffect(e));
  m.StopEffect(e);
  EXPECT_FALSE(m.IsPlayingEffect(e));

  m.SetEffectsVolume(0.25f);
  int quiet = m.PlayEffect("a.wav", true);
  // The effects volume is applied to effects started after it is set.
  EXPECT_FLOAT_EQ(AudioEngine::getVolume(quiet), 0.25f);

  // Music loops by default; new music stops the old; the id survives a stop.
  m.PlayBackgroundMusic("a.wav");
  int first = m.GetCurrentBackgroundMusicID();
  ASSERT_GE(first, 0);
  EXPECT_TRUE(AudioEngine::isLoop(first));
  // Passing false turns looping off, and starting new music stops the previous id.
  m.PlayBackgroundMusic("a.wav", false);
  int second = m.GetCurrentBackgroundMusicID();
  EXPECT_GT(second, first);
  EXPECT_EQ(AudioEngine::getState(first), AudioState::ERROR);
  EXPECT_FALSE(AudioEngine::isLoop(second));
  m.PlayBackgroundMusic("a.wav");
  int music = m.GetCurrentBackgroundMusicID();
  m.PauseBackgroundMusic();
  EXPECT_EQ(AudioEngine::getState(music), AudioState::PAUSED);
  m.ResumeBackgroundMusic();
  EXPECT_EQ(AudioEngine::getState(music), AudioState::PLAYING);
  m.SetBackgroundMusicVolume(0.5f);
  EXPECT_FLOAT_EQ(AudioEngine::getVolume(music), 0.5f);
  m.StopBackgroundMusic();
  EXPECT_EQ(AudioEngine::getState(music), AudioState::ERROR);
  EXPECT_EQ(m.GetCurrentBackgroundMusicID(), music);

  // Stopping all effects stops the music as well.
  m.PlayBackgroundMusic("a.wav");
  music = m.GetCurrentBackgroundMusicID();
  int effect = m.PlayEffect("a.wav", true);
  m.StopAllEffects();
  EXPECT_EQ(AudioEngine::getState(music), AudioState::ERROR);
  EXPECT_FALSE(m.IsPlayingEffect(effect));

  // Preloading leaves nothing playing; a missing file is ignored; music that cannot be
  // played leaves the id -1.
  m.PreloadEffect("a.wav");
  m.PreloadBackgroundMusic("missing.wav");
  // effect + 1 is the id the next new sound would get. Its ERROR state shows that neither preload
  // started a sound.
  EXPECT_EQ(AudioEngine::getState(effect + 1), AudioState::ERROR);
  m.PlayBackgroundMusic("missing.wav");
  EXPECT_EQ(m.GetCurrentBackgroundMusicID(), -1);
}

}  // namespace
