/*
 * Builds the runtime's wait screen from a plain layout model. connectWaitLayout computes the
 * design resolution and a list of node descriptions; the constructor turns each description into a
 * label, a sprite, or an empty placeholder node. The layout is computed twice: once against an
 * empty rectangle, to get the design size and the label texts, and again after the design
 * resolution is set and the version label is measured. Each frame, update polls the file server's
 * upload name and passes changes to showStatus, which wraps the status label inside the column the
 * layout reserved and cuts it with "..." when too many lines would not fit.
 */
#include "Classes/runtime/ConnectWaitLayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Classes/runtime/ConsoleCommand.h"
#include "Classes/runtime/FileServer.h"
#include "Classes/runtime/Runtime.h"
#include "Classes/runtime/RuntimeConfig.h"
#include "Classes/runtime/WaitPictures.h"
#include "manual/js_debugger.h"  // debuggerListenPort
#include "engine/ActionInterval.h"
#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/EventListener.h"
#include "engine/Fonts.h"
#include "engine/Log.h"
#include "engine/Touch.h"
#include "engine/renderer/Image.h"
#include "engine/renderer/Label.h"
#include "engine/renderer/Sprite.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"

namespace {

// Maps fractions of the rectangle to a point: fx 0.5, fy 1 on a rectangle at (0, 0) sized 1280x800
// gives (640, 800).
engine2d::Vec2 visiblePoint(const engine2d::Rect& r, float fx, float fy) {
  return engine2d::Vec2(r.origin.x + r.size.width * fx, r.origin.y + r.size.height * fy);
}

}  // namespace

WaitScreenLayout connectWaitLayout(bool landscape, const engine2d::Rect& visible, const std::string& ip,
                                   float versionWidth, bool debuggerOn) {
  WaitScreenLayout layout;
  // Portrait swaps the landscape picture's sides, giving 800x1280.
  layout.designSize = landscape ? engine2d::Size(kLandscapeBackgroundWidth, kLandscapeBackgroundHeight)
                                : engine2d::Size(kLandscapeBackgroundHeight, kLandscapeBackgroundWidth);
  layout.policy = landscape ? engine2d::ResolutionPolicy::EXACT_FIT : engine2d::ResolutionPolicy::FIXED_HEIGHT;

  WaitScreenNode background;
  background.role = "background";
  background.textureKey = "play_background";
  background.size = layout.designSize;
  background.anchor = engine2d::Vec2(0.5f, 0.5f);
  background.position = visiblePoint(visible, 0.5f, 0.5f);
  background.zOrder = 9000;
  layout.nodes.push_back(background);

  char ipText[64];
  std::snprintf(ipText, sizeof ipText, "IP: %s", ip.c_str());
  WaitScreenNode ipLine;
  ipLine.role = "ip";
  ipLine.text = ipText;
  ipLine.fontSize = 72;
  ipLine.anchor = engine2d::Vec2(0.f, 0.f);
  // The IP line sits 72 right of the left edge and 200 below the top: in a 1280x800 rectangle at
  // the origin, that is (72, 600).
  ipLine.position = engine2d::Vec2(visiblePoint(visible, 0.f, 1.f).x + 72, visiblePoint(visible, 0.5f, 1.f).y - 200);
  ipLine.zOrder = 9001;
  layout.nodes.push_back(ipLine);

  char versionText[256];
  std::snprintf(versionText, sizeof versionText, "runtimeVersion:%s \nengineVersion:%s", runtimeVersion(),
                kEngineVersionText);
  WaitScreenNode version;
  version.role = "version";
  version.text = versionText;
  version.fontSize = 24;
  version.leftAligned = true;
  version.anchor = engine2d::Vec2(0.f, 0.f);
  // The version text ends at the right edge and sits on the bottom edge; the measured width is
  // truncated to a whole number first, so a right edge of 1280 and a width of 300.6 give x = 980.
  version.position = engine2d::Vec2(visiblePoint(visible, 1.f, 0.5f).x - static_cast<float>(static_cast<int>(versionWidth)),
                                   visiblePoint(visible, 1.f, 0.f).y);
  version.zOrder = 9002;
  layout.nodes.push_back(version);

  WaitScreenNode status;
  status.role = "status";
  status.text = waitStatusText(debuggerOn);
  status.fontSize = 36;
  status.leftAligned = true;
  status.anchor = engine2d::Vec2(0.f, 0.f);
  // One 72-point line below the IP line, in the same column: (72, 528) in the example above.
  status.position = engine2d::Vec2(ipLine.position.x, ipLine.position.y - 72);
  status.zOrder = 9003;
  layout.nodes.push_back(status);

  // The button centre is a fixed design coordinate, not a fraction of the visible rectangle, so
  // the shine and the play picture always coincide.
  const engine2d::Vec2 buttonPosition = landscape ? engine2d::Vec2(902.f, 400.f) : engine2d::Vec2(400.f, 500.f);
  WaitScreenNode shine;
  shine.role = "shine";
  shine.textureKey = "shine";
  shine.size = engine2d::Size(kButtonPictureWidth, kButtonPictureHeight);
  shine.anchor = engine2d::Vec2(0.5f, 0.5f);  // a sprite's default anchor
  shine.position = buttonPosition;
  shine.zOrder = 9998;
  // The shine starts invisible; the repeating glow built in the constructor fades it in and out.
  shine.opacity = 0;
  layout.nodes.push_back(shine);

  WaitScreenNode play;
  play.role = "play";
  play.textureKey = "play_enable";
  play.size = engine2d::Size(kButtonPictureWidth, kButtonPictureHeight);
  play.anchor = engine2d::Vec2(0.5f, 0.5f);
  play.position = buttonPosition;
  play.zOrder = 9999;
  layout.nodes.push_back(play);

  // A long status (an entry script's error) wraps in the window, clear of the play button: beside
  // it in landscape, above it in portrait.
  constexpr float kMargin = 24.f;
  const float right = visiblePoint(visible, 1.f, 0.f).x;
  const float buttonLeft = buttonPosition.x - kButtonPictureWidth / 2;
  const float buttonTop = buttonPosition.y + kButtonPictureHeight / 2;
  // Landscape example: the button's left edge is 902 - 226 = 676, so the width is 676 - 24 - 72 =
  // 580. With the empty rectangle of the first pass, the right edge is 0 and the clamp gives 0.
  layout.statusWidth = std::max(0.f, (landscape ? std::min(buttonLeft, right) : right) - kMargin - status.position.x);
  // In portrait, the column ends above the button: 500 + 272 + 24 = 796.
  layout.statusBottom = landscape ? visiblePoint(visible, 0.f, 0.f).y + kMargin : buttonTop + kMargin;
  return layout;
}

// Built once and shared. One cycle lasts 4 seconds: wait, fade to 200, to 255, back to 200, out to
// 0, then wait.
const std::vector<ShineStep>& shineSequence() {
  static const std::vector<ShineStep> steps{{0.4f, -1}, {0.8f, 200}, {0.8f, 255},
                                            {0.8f, 200}, {0.8f, 0},  {0.4f, -1}};
  return steps;
}

std::string nextStatusText(const std::string& current, const std::string& uploadName) {
  // An empty upload name keeps the current text, so the name of a finished upload stays shown.
  return uploadName.empty() ? current : uploadName;
}

bool playButtonHit(const engine2d::Vec2& p, const engine2d::Size& size) {
  // Bounds are inclusive: a point exactly on an edge of the button counts as a hit.
  return p.x >= 0.f && p.y >= 0.f && p.x <= size.width && p.y <= size.height;
}

namespace {

// A decoded embedded picture; null (and a log line) when it cannot be decoded.
engine2d::Image* decodePicture(const waitpictures::Picture& picture, const char* role) {
  // On success, the caller owns the returned image and must release it; on failure the image is
  // released here.
  auto* image = new engine2d::Image();
  if (!image->initWithImageData(picture.data, picture.size)) {
    engine2d::log("wait screen: the %s picture cannot be decoded", role);
    image->release();
    return nullptr;
  }
  return image;
}

engine2d::Label* makeLabel(const WaitScreenNode& entry) {
  engine2d::Label* label =
      engine2d::Label::createWithTTF(entry.text, engine2d::kDefaultFontFile, static_cast<float>(entry.fontSize));
  // Alignment is set only on a created label; a null label is passed on and replaced by a
  // placeholder later.
  if (label && entry.leftAligned) label->setHorizontalAlignment(engine2d::TextHAlignment::LEFT);
  return label;
}

}  // namespace

namespace {
// The layer most recently constructed, cleared by that layer's destructor.
ConnectWaitLayer* g_currentWaitLayer = nullptr;
}  // namespace

ConnectWaitLayer* ConnectWaitLayer::current() { return g_currentWaitLayer; }

ConnectWaitLayer::ConnectWaitLayer() {
  init();
  g_currentWaitLayer = this;
  const bool landscape = RuntimeConfig::getInstance()->isLandscape();
  // The script debugger counts as on whenever it has a nonzero listen port.
  const bool debuggerOn = debuggerListenPort() != 0;
  _statusText = waitStatusText(debuggerOn);
  engine2d::Director* director = engine2d::Director::getInstance();
  engine2d::GLView* view = director->getOpenGLView();
  // The design resolution must be set before the visible area is read for the layout.
  const std::string ip = localIPv4Address();
  // Only the design size, the policy and the label texts of this pass are used; its positions are
  // discarded.
  const WaitScreenLayout unplaced = connectWaitLayout(landscape, engine2d::Rect(), ip, 0.f, debuggerOn);
  if (view) view->setDesignResolutionSize(unplaced.designSize.width, unplaced.designSize.height, unplaced.policy);

  // A picture that fails to decode leaves a null image; its node then becomes a sized placeholder.
  _backgroundImage = decodePicture(landscape ? waitpictures::landscapeBackground() : waitpictures::portraitBackground(),
                                   "background");
  _playImage = decodePicture(waitpictures::playButton(), "play button");
  _shineImage = decodePicture(waitpictures::shine(), "shine");
  engine2d::TextureCache* textures = engine2d::TextureCache::getInstance();
  auto textureFor = [textures](const WaitScreenNode& entry, engine2d::Image* image) -> engine2d::Texture2D* {
    return image ? textures->addImage(image, entry.textureKey) : nullptr;
  };

  // The labels come first: the version line is placed by its width.
  std::vector<engine2d::Node*> labels;
  float versionWidth = 0.f;
  // Labels are created in layout order and pushed even when null, so the second pass can take them
  // by index.
  for (const WaitScreenNode& entry : unplaced.nodes) {
    if (!entry.textureKey.empty()) continue;
    engine2d::Label* label = makeLabel(entry);
    // If the version label cannot be created, the width stays 0 and the version text starts at the
    // right edge.
    if (entry.role == "version" && label) versionWidth = label->getBoundingBox().size.width;
    if (entry.role == "status") _statusLabel = label;
    labels.push_back(label);
  }
  _layout = connectWaitLayout(landscape, VisibleArea::getVisibleRect(), ip, versionWidth, debuggerOn);

  engine2d::Node* shine = nullptr;
  std::size_t nextLabel = 0;
  for (const WaitScreenNode& entry : _layout.nodes) {
    engine2d::Node* node = nullptr;
    if (entry.textureKey.empty()) {
      // Both passes list their labels in the same order, because connectWaitLayout adds nodes in a
      // fixed order whatever its arguments.
      node = labels[nextLabel++];
    } else {
      // Any picture role other than background or play gets the shine image.
      engine2d::Image* image = entry.role == "background" ? _backgroundImage
                              : entry.role == "play"     ? _playImage
                                                         : _shineImage;
      if (engine2d::Texture2D* texture = textureFor(entry, image)) node = engine2d::Sprite::createWithTexture(texture);
    }
    // Without a font or a texture the node still holds its place (and the button its touch).
    if (!node) {
      // Labels carry a zero size, so a missing label becomes an empty node at its position.
      node = engine2d::Node::create();
      node->setContentSize(entry.size);
    }
    node->setName(entry.role);
    node->setAnchorPoint(entry.anchor);
    node->setPosition(entry.position);
    node->setOpacity(static_cast<uint8_t>(entry.opacity));
    // Z orders run from 9000 for the background to 9999 for the play button, which is drawn above
    // the shine.
    addChild(node, entry.zOrder);
    if (entry.role == "play") _playButton = node;
    if (entry.role == "shine") shine = node;
  }

  engine2d::Vector<engine2d::FiniteTimeAction*> glow;
  for (const ShineStep& step : shineSequence()) {
    if (step.opacity < 0)
      glow.pushBack(engine2d::DelayTime::create(step.seconds));
    else
      glow.pushBack(engine2d::FadeTo::create(step.seconds, static_cast<uint8_t>(step.opacity)));
  }
  // The layout always includes a shine entry, and a failed one is replaced by a placeholder, so
  // shine is set here.
  shine->runAction(engine2d::RepeatForever::create(engine2d::Sequence::create(glow)));

  engine2d::EventListenerTouchOneByOne* listener = engine2d::EventListenerTouchOneByOne::create();
  engine2d::Node* button = _playButton;
  // The touch's view location goes to GL coordinates, then into the button's node space, and is
  // tested against its content size.
  auto hit = [button](engine2d::Touch* touch) {
    engine2d::Vec2 gl = engine2d::Director::getInstance()->convertToGL(touch->getLocationInView());
    return playButtonHit(button->convertToNodeSpace(gl), button->getContentSize());
  };
  // A miss returns false, so this listener does not claim the touch. A hit stops any running press
  // and plays a new one: scale to 0.9 over 0.05 seconds, then back to 1 over 0.125 seconds.
  listener->onTouchBegan = [hit, button](engine2d::Touch* touch, engine2d::Event*) {
    if (!hit(touch)) return false;
    button->stopAllActions();
    button->runAction(engine2d::Sequence::createWithTwoActions(engine2d::ScaleTo::create(0.05f, 0.9f),
                                                              engine2d::ScaleTo::create(0.125f, 1.0f)));
    return true;
  };
  // The entry script runs only when the release also lands on the button; the count rises before
  // the run, even if the script then fails.
  listener->onTouchEnded = [this, hit](engine2d::Touch* touch, engine2d::Event*) {
    if (!hit(touch)) return;
    ++_entryRuns;
    runEntryScript();
  };
  director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, _playButton);
  // Makes update run each frame, which polls the upload name.
  scheduleUpdate();
}

ConnectWaitLayer::~ConnectWaitLayer() {
  // The pointer is cleared only while it still names this layer, so a newer layer's registration
  // survives.
  if (g_currentWaitLayer == this) g_currentWaitLayer = nullptr;
  for (engine2d::Image* image : {_backgroundImage, _playImage, _shineImage})
    if (image) image->release();
}

void ConnectWaitLayer::update(float) {
  // Without a console channel or a file server, nothing changes. Otherwise, only a change of name
  // reaches showStatus: "a.js" then "b.js" shows "b.js", while the later change to an empty name
  // keeps whatever the status line shows.
  ConsoleCommand* channel = ConsoleCommand::existingInstance();
  FileServer* server = channel ? channel->fileServer() : nullptr;
  if (!server) return;
  const std::string upload = server->currentUploadName();
  if (upload == _uploadName) return;
  _uploadName = upload;
  showStatus(nextStatusText(_statusText, upload));
}

void ConnectWaitLayer::showStatus(const std::string& text) {
  // The same text again skips the rewrap.
  if (text == _statusText) return;
  _statusText = text;
  // The text is recorded even when there is no label to show it.
  if (!_statusLabel) return;
  const WaitScreenNode* status = nullptr;
  for (const WaitScreenNode& entry : _layout.nodes)
    if (entry.role == "status") status = &entry;
  if (!status) {
    _statusLabel->setString(_statusText);
    return;
  }
  // The first line stays where the one-line status stands; more lines go below it, as many as
  // fit above the bottom of its column, the last cut with "..." when the text needs more.
  _statusLabel->setMaxLineWidth(_layout.statusWidth);
  _statusLabel->setString(_statusText);
  // At least 1, so the division below never divides by zero.
  const float lineHeight = std::max(1.f, _statusLabel->getLineHeight());
  // The label's anchor is its bottom-left corner, so the first line's top is one line height above
  // its position.
  const float top = status->position.y + lineHeight;
  // Example: y 528 and line height 40 give a top of 568; with statusBottom 24, (568 - 24) / 40 =
  // 13.6, so 13 lines fit.
  const int room = std::max(1, static_cast<int>((top - _layout.statusBottom) / lineHeight));
  if (_statusLabel->getStringNumLines() > room) {
    // The longest start of the text (whole UTF-8 characters) that fits with "..." after it.
    std::size_t fits = 0, tooLong = _statusText.size();
    // Binary search over byte lengths: a prefix of length fits always fits with "...", and one of
    // length tooLong never does.
    while (tooLong - fits > 1) {
      std::size_t mid = fits + (tooLong - fits) / 2;
      while (mid > fits && (static_cast<unsigned char>(_statusText[mid]) & 0xC0) == 0x80) --mid;
      // No character boundary lies strictly between the two bounds, so the search cannot narrow
      // further.
      if (mid == fits) break;
      _statusLabel->setString(_statusText.substr(0, mid) + "...");
      if (_statusLabel->getStringNumLines() <= room) fits = mid;
      else tooLong = mid;
    }
    // With fits still 0, the label shows only "...".
    _statusLabel->setString(_statusText.substr(0, fits) + "...");
  }
  const int lines = std::max(1, _statusLabel->getStringNumLines());
  // The label grows upward from its bottom-left anchor, so it moves down (lines - 1) line heights
  // to keep the first line in place: 3 lines of 40 at y 528 go to 448.
  _statusLabel->setPosition(status->position.x, status->position.y - lineHeight * static_cast<float>(lines - 1));
}
