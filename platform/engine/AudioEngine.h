#pragma once
// The engine's second audio engine: every play answers its own id, and sounds are driven through
// that id. Ids increase and are never reused; an id that ended or was never handed out is ignored.
#include <string>

namespace engine2d {
namespace experimental {

struct AudioProfile {
  std::string name;
  unsigned int maxInstances = 0;
  double minDelay = 0.0;
};

enum class AudioState { ERROR = -1, INITIALIZING, PLAYING, PAUSED };

class AudioEngine {
 public:
  static constexpr int INVALID_AUDIO_ID = -1;

  // Opens the audio device on first use; false when no device can be opened.
  static bool lazyInit();
  // Stops every sound, frees the decoded files and closes the device.
  static void end();

  // Plays a file found through the engine's file search; INVALID_AUDIO_ID when it cannot be read,
  // decoded or played. Volume is 0..1.
  static int play2d(const std::string& filePath, bool loop = false, float volume = 1.0f,
                    const AudioProfile* profile = nullptr);
  static void setVolume(int audioID, float volume);
  static float getVolume(int audioID);  // 0 for an unknown id
  static bool isLoop(int audioID);
  static void pause(int audioID);
  static void resume(int audioID);
  static void stop(int audioID);
  static void stopAll();
  static AudioState getState(int audioID);  // ERROR for an unknown or finished id
};

}  // namespace experimental
}  // namespace engine2d
