#pragma once
// The development runtime's first screen: the client's IP address, the runtime and engine
// versions, a status line that names the file being uploaded, and a play button that runs the
// game's entry script. What the screen shows is a layout model (connectWaitLayout) that the layer
// builds its sprites and labels from.
#include <string>
#include <vector>

#include "engine/GLView.h"
#include "engine/Node.h"
#include "engine/Types.h"

constexpr const char* kWaitStatusText = "waiting for debugger to connect ...";
// The status line while no script debugger listens: the screen waits for the tool or a touch.
constexpr const char* kWaitStatusDebuggerOffText = "waiting for an upload or the play button (script debugger off) ...";
inline const char* waitStatusText(bool debuggerOn) { return debuggerOn ? kWaitStatusText : kWaitStatusDebuggerOffText; }

struct WaitScreenNode {
  std::string role;        // "background", "ip", "version", "status", "shine", "play"
  std::string text;        // label text; empty for pictures
  std::string textureKey;  // texture cache key of a picture; empty for labels
  engine2d::Size size;      // picture size in pixels; zero for labels
  int fontSize = 0;        // labels only; system font
  bool leftAligned = false;
  engine2d::Vec2 anchor;
  engine2d::Vec2 position;
  int zOrder = 0;
  int opacity = 255;
};

struct WaitScreenLayout {
  engine2d::Size designSize;
  engine2d::ResolutionPolicy policy = engine2d::ResolutionPolicy::EXACT_FIT;
  std::vector<WaitScreenNode> nodes;  // in the order they are added
  // Where a status text of several lines goes: its lines are at most this wide, and it grows down
  // from its first line to no lower than `statusBottom`, beside or above the play button.
  float statusWidth = 0.f;
  float statusBottom = 0.f;
};

// Sizes of the embedded pictures.
constexpr float kLandscapeBackgroundWidth = 1280.f, kLandscapeBackgroundHeight = 800.f;
constexpr float kButtonPictureWidth = 452.f, kButtonPictureHeight = 544.f;

// The design resolution and the wait screen's nodes. `visible` is the visible rectangle after
// the design resolution is set; `versionWidth` the version label's bounding-box width.
WaitScreenLayout connectWaitLayout(bool landscape, const engine2d::Rect& visible, const std::string& ip,
                                   float versionWidth, bool debuggerOn = true);

// One step of the shine's repeating sequence: a wait (opacity < 0) or a fade to `opacity`.
struct ShineStep {
  float seconds;
  int opacity;
};
const std::vector<ShineStep>& shineSequence();

// The status line's next text: the upload's file name once there is one, else unchanged.
// (The layer asks only when the upload's name changes, so a failure shown since stays.)
std::string nextStatusText(const std::string& current, const std::string& uploadName);

// The play button's hit test: a point in the button's node space inside (0, 0, width, height).
bool playButtonHit(const engine2d::Vec2& nodePoint, const engine2d::Size& contentSize);

namespace engine2d {
class Image;
class Label;
}  // namespace engine2d

class ConnectWaitLayer : public engine2d::Layer {
 public:
  ConnectWaitLayer();
  ~ConnectWaitLayer() override;
  // Shows the name of the file being uploaded as the status line.
  void update(float delta) override;
  // The wait screen on show, or null.
  static ConnectWaitLayer* current();
  // Puts `text` on the status line (a start of the entry script that failed says why).
  void showStatus(const std::string& text);

  const std::string& statusText() const { return _statusText; }
  const WaitScreenLayout& layout() const { return _layout; }
  engine2d::Node* playButton() const { return _playButton; }
  engine2d::Label* statusLabel() const { return _statusLabel; }
  // Times the play button started the entry script (tests).
  int entryRuns() const { return _entryRuns; }

 private:
  WaitScreenLayout _layout;
  std::string _statusText = kWaitStatusText;
  std::string _uploadName;  // the upload's name the status line last saw
  // The embedded pictures, decoded; their textures sit in the director's texture cache.
  engine2d::Image* _backgroundImage = nullptr;
  engine2d::Image* _playImage = nullptr;
  engine2d::Image* _shineImage = nullptr;
  engine2d::Node* _playButton = nullptr;
  engine2d::Label* _statusLabel = nullptr;
  int _entryRuns = 0;
};
