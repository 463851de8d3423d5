#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_mixer.h>

#include "Fishing/fishing_audio.h"

namespace {

using engine2d::experimental::AudioEngine;
using engine2d::experimental::AudioState;

// Every control issued in the same millisecond as the first play after SDL starts must reach
// both the id's answers and the mixer's channel. SDL is quit before each round so that its clock
// starts again at zero, as it does when a game plays its first sound at start-up.
TEST(AudioEngineControl, RightAfterStartIsNeverLost) {
  TempDir dir;
  DiskAudio audio{dir};
  const std::string wav = dir.write("loop.wav", sineWav(0.05));
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    AudioEngine::end();
    SDL_Quit();
    int id = AudioEngine::play2d(wav, true, 0.5f);
    ASSERT_GE(id, 0);
    AudioEngine::pause(id);
    AudioEngine::setVolume(id, 0.25f);
    EXPECT_EQ(AudioEngine::getState(id), AudioState::PAUSED);
    EXPECT_EQ(Mix_Paused(-1), 1);
    EXPECT_FLOAT_EQ(AudioEngine::getVolume(id), 0.25f);

    AudioEngine::resume(id);
    EXPECT_EQ(AudioEngine::getState(id), AudioState::PLAYING);
    EXPECT_EQ(Mix_Paused(-1), 0);
    AudioEngine::pause(id);
    AudioEngine::pause(id);  // twice is once
    EXPECT_EQ(AudioEngine::getState(id), AudioState::PAUSED);
    EXPECT_EQ(Mix_Paused(-1), 1);
  }
}

}  // namespace
