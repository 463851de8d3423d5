#pragma once
// UI actions of a layout file: initWithDictionary reads the file's "actionlist" (each action
// {"name", "loop", "unittime"}) and keeps the actions under the file name, on the given root.
#include <map>
#include <string>

#include <rapidjson/document.h>

#include "engine/Ref.h"
#include "engine/Vector.h"

namespace cocostudio {

class ActionObject : public cocos2d::Ref {
 public:
  static ActionObject* create();
  ~ActionObject() override;
  void setName(const std::string& name) { _name = name; }
  const std::string& getName() const { return _name; }
  void setLoop(bool loop) { _loop = loop; }
  bool getLoop() const { return _loop; }
  void setUnitTime(float time) { _unitTime = time; }
  float getUnitTime() const { return _unitTime; }
  // Retained while the action is kept.
  void setActionNode(cocos2d::Ref* root);
  cocos2d::Ref* getActionNode() const { return _root; }

  ActionObject() = default;

 private:
  std::string _name;
  bool _loop = false;
  float _unitTime = 0.1f;
  cocos2d::Ref* _root = nullptr;
};

class ActionManagerEx : public cocos2d::Ref {
 public:
  static ActionManagerEx* getInstance();
  static void destroyInstance();

  // A document that is no object, or has no "actionlist" array, adds an empty list.
  void initWithDictionary(const char* jsonName, const rapidjson::Value& dic, cocos2d::Ref* root);
  ActionObject* getActionByName(const char* jsonName, const char* actionName) const;
  int getActionCount(const char* jsonName) const;
  void releaseActions() { _actions.clear(); }

 private:
  ActionManagerEx() = default;
  std::map<std::string, cocos2d::Vector<ActionObject*>> _actions;
};

}  // namespace cocostudio
