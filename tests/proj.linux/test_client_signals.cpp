// SIGTERM and SIGINT end the real client the same way whether or not a game has played a sound:
// the audio library must not keep the signals for itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/base_tempdir.h"
#include "proj.linux/client_process_test_support.h"

namespace {

// A tenth of a second of silence: 16-bit stereo at 44100 Hz.
std::string silentWav() {
  const uint32_t dataBytes = 4410 * 4;
  std::string wav;
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) wav.push_back(char((v >> (8 * i)) & 0xFF)); };
  auto u16 = [&](uint16_t v) { for (int i = 0; i < 2; ++i) wav.push_back(char((v >> (8 * i)) & 0xFF)); };
  wav += "RIFF";
  u32(36 + dataBytes);
  wav += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(2);
  u32(44100);
  u32(44100 * 4);
  u16(4);
  u16(16);
  wav += "data";
  u32(dataBytes);
  wav.append(dataBytes, '\0');
  return wav;
}

struct Row {
  const char* name;
  const char* sound;  // script run before "ready", or ""
};

const Row kRows[] = {
    {"no sound", ""},
    {"a missing effect", "new PvSoundManager_AUTO().PlayEffect('missing.wav', false);"},
    {"an effect", "var s = new PvSoundManager_AUTO(); s.PlayEffect('silence.wav', true);"},
    {"music", "var m = new PvSoundManager_AUTO(); m.PlayBackgroundMusic('silence.wav', true);"},
};

TEST(ClientSignals, EndTheClientAfterASoundAsBefore) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  // A device that always opens, so the audio library starts in every row.
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  TempDir dir;
  for (int signal : {SIGTERM, SIGINT}) {
    for (const Row& row : kRows) {
      SCOPED_TRACE(std::string(row.name) + (signal == SIGTERM ? ", SIGTERM" : ", SIGINT"));
      const std::string game = "game-" + std::to_string(signal) + "-" + std::to_string(&row - kRows);
      dir.write(game + "/config.json",
                R"({"init_cfg": {"name": "signals", "width": 480, "height": 320, "entry": "main.js"}})");
      dir.write(game + "/script/jsb_boot.js", "");
      dir.write(game + "/silence.wav", silentWav());
      dir.write(game + "/main.js", std::string("var scene = cc.Scene.create(); cc.director.runWithScene(scene);") +
                                       row.sound +
                                       "var frames = 0; scene.schedule(function () {"
                                       "  if (++frames === 10) console.log('ready'); }, 0);");
      const std::string runtime = dir / ("run-" + game);
      ::mkdir(runtime.c_str(), 0700);
      ClientProcess client(runtime, dir / "data", dir / game, {}, /*withStderr=*/false);
      ASSERT_TRUE(client.waitForOutput("ready\n", 120)) << client.output() << client.errorOutput();
      ASSERT_TRUE(lockIsHeld(runtime + "/tarsepddz"));
      ASSERT_EQ(::kill(client.pid(), signal), 0);
      EXPECT_NE(client.waitExit(30), -1000) << "the client went on running after the signal";
      EXPECT_FALSE(lockIsHeld(runtime + "/tarsepddz"));
    }
  }
}

}  // namespace
