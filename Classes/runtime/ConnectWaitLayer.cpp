#include "Classes/runtime/ConnectWaitLayer.h"

#include <cmath>
#include <cstdio>

#include "Classes/runtime/ConsoleCommand.h"
#include "Classes/runtime/FileServer.h"
#include "Classes/runtime/Runtime.h"
#include "Classes/runtime/RuntimeConfig.h"
#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/EventListener.h"
#include "engine/Touch.h"

namespace {

cocos2d::Vec2 visiblePoint(const cocos2d::Rect& r, float fx, float fy) {
  return cocos2d::Vec2(r.origin.x + r.size.width * fx, r.origin.y + r.size.height * fy);
}

}  // namespace

WaitScreenLayout connectWaitLayout(bool landscape, const cocos2d::Rect& visible, const std::string& ip,
                                   float versionWidth) {
  WaitScreenLayout layout;
  layout.designSize = landscape ? cocos2d::Size(kLandscapeBackgroundWidth, kLandscapeBackgroundHeight)
                                : cocos2d::Size(kLandscapeBackgroundHeight, kLandscapeBackgroundWidth);
  layout.policy = landscape ? cocos2d::ResolutionPolicy::EXACT_FIT : cocos2d::ResolutionPolicy::FIXED_HEIGHT;

  WaitScreenNode background;
  background.role = "background";
  background.textureKey = "play_background";
  background.size = layout.designSize;
  background.anchor = cocos2d::Vec2(0.5f, 0.5f);
  background.position = visiblePoint(visible, 0.5f, 0.5f);
  background.zOrder = 9000;
  layout.nodes.push_back(background);

  char ipText[64];
  std::snprintf(ipText, sizeof ipText, "IP: %s", ip.c_str());
  WaitScreenNode ipLine;
  ipLine.role = "ip";
  ipLine.text = ipText;
  ipLine.fontSize = 72;
  ipLine.anchor = cocos2d::Vec2(0.f, 0.f);
  ipLine.position = cocos2d::Vec2(visiblePoint(visible, 0.f, 1.f).x + 72, visiblePoint(visible, 0.5f, 1.f).y - 200);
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
  version.anchor = cocos2d::Vec2(0.f, 0.f);
  version.position = cocos2d::Vec2(visiblePoint(visible, 1.f, 0.5f).x - static_cast<float>(static_cast<int>(versionWidth)),
                                   visiblePoint(visible, 1.f, 0.f).y);
  version.zOrder = 9002;
  layout.nodes.push_back(version);

  WaitScreenNode status;
  status.role = "status";
  status.text = kWaitStatusText;
  status.fontSize = 36;
  status.leftAligned = true;
  status.anchor = cocos2d::Vec2(0.f, 0.f);
  status.position = cocos2d::Vec2(ipLine.position.x, ipLine.position.y - 72);
  status.zOrder = 9003;
  layout.nodes.push_back(status);

  const cocos2d::Vec2 buttonPosition = landscape ? cocos2d::Vec2(902.f, 400.f) : cocos2d::Vec2(400.f, 500.f);
  WaitScreenNode shine;
  shine.role = "shine";
  shine.textureKey = "shine";
  shine.size = cocos2d::Size(kButtonPictureWidth, kButtonPictureHeight);
  shine.anchor = cocos2d::Vec2(0.5f, 0.5f);  // a sprite's default anchor
  shine.position = buttonPosition;
  shine.zOrder = 9998;
  shine.opacity = 0;
  layout.nodes.push_back(shine);

  WaitScreenNode play;
  play.role = "play";
  play.textureKey = "play_enable";
  play.size = cocos2d::Size(kButtonPictureWidth, kButtonPictureHeight);
  play.anchor = cocos2d::Vec2(0.5f, 0.5f);
  play.position = buttonPosition;
  play.zOrder = 9999;
  layout.nodes.push_back(play);
  return layout;
}

const std::vector<ShineStep>& shineSequence() {
  static const std::vector<ShineStep> steps{{0.4f, -1}, {0.8f, 200}, {0.8f, 255},
                                            {0.8f, 200}, {0.8f, 0},  {0.4f, -1}};
  return steps;
}

std::string nextStatusText(const std::string& current, const std::string& uploadName) {
  return uploadName.empty() ? current : uploadName;
}

bool playButtonHit(const cocos2d::Vec2& p, const cocos2d::Size& size) {
  return p.x >= 0.f && p.y >= 0.f && p.x <= size.width && p.y <= size.height;
}

ConnectWaitLayer::ConnectWaitLayer() {
  init();
  const bool landscape = RuntimeConfig::getInstance()->isLandscape();
  cocos2d::Director* director = cocos2d::Director::getInstance();
  cocos2d::GLView* view = director->getOpenGLView();
  // The design resolution must be set before the visible area is read for the layout.
  WaitScreenLayout sizes = connectWaitLayout(landscape, cocos2d::Rect(), std::string(), 0.f);
  if (view) view->setDesignResolutionSize(sizes.designSize.width, sizes.designSize.height, sizes.policy);
  // No label metrics in this engine layer: the version line's width counts as 0.
  _layout = connectWaitLayout(landscape, VisibleArea::getVisibleRect(), localIPv4Address(), 0.f);

  for (const WaitScreenNode& entry : _layout.nodes) {
    cocos2d::Node* node = cocos2d::Node::create();
    node->setName(entry.role);
    node->setContentSize(entry.size);
    node->setAnchorPoint(entry.anchor);
    node->setPosition(entry.position);
    addChild(node, entry.zOrder);
    if (entry.role == "play") _playButton = node;
    if (entry.role == "status") _statusLabel = node;
  }

  cocos2d::EventListenerTouchOneByOne* listener = cocos2d::EventListenerTouchOneByOne::create();
  cocos2d::Node* button = _playButton;
  auto hit = [button](cocos2d::Touch* touch) {
    cocos2d::Vec2 gl = cocos2d::Director::getInstance()->convertToGL(touch->getLocationInView());
    return playButtonHit(button->convertToNodeSpace(gl), button->getContentSize());
  };
  listener->onTouchBegan = [hit](cocos2d::Touch* touch, cocos2d::Event*) { return hit(touch); };
  listener->onTouchEnded = [this, hit](cocos2d::Touch* touch, cocos2d::Event*) {
    if (!hit(touch)) return;
    ++_entryRuns;
    runEntryScript();
  };
  director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, _playButton);
  scheduleUpdate();
}

ConnectWaitLayer::~ConnectWaitLayer() = default;

void ConnectWaitLayer::update(float) {
  ConsoleCommand* channel = ConsoleCommand::existingInstance();
  FileServer* server = channel ? channel->fileServer() : nullptr;
  if (server) _statusText = nextStatusText(_statusText, server->currentUploadName());
}
