#pragma once
// UI actions of a layout file: initWithDictionary reads the file's "actionlist" (each action
// {"name", "loop", "unittime"}) and keeps the actions under the file name, on the given root.
#include <map>
#include <string>

#include <rapidjson/document.h>

#include "engine/Ref.h"
#include "engine/Vector.h"

namespace studio {

class ActionObject : public engine2d::Ref {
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
  void setActionNode(engine2d::Ref* root);
  engine2d::Ref* getActionNode() const { return _root; }

  ActionObject() = default;

 private:
  std::string _name;
  bool _loop = false;
  float _unitTime = 0.1f;
  engine2d::Ref* _root = nullptr;
};

class ActionManagerEx : public engine2d::Ref {
 public:
  static ActionManagerEx* getInstance();
  static void destroyInstance();

  // A document that is no object, or has no "actionlist" array, adds an empty list.
  void initWithDictionary(const char* jsonName, const rapidjson::Value& dic, engine2d::Ref* root);
  ActionObject* getActionByName(const char* jsonName, const char* actionName) const;
  int getActionCount(const char* jsonName) const;
  void releaseActions() { _actions.clear(); }

 private:
  ActionManagerEx() = default;
  std::map<std::string, engine2d::Vector<ActionObject*>> _actions;
};

}  // namespace studio
