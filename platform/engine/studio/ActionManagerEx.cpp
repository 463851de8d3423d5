/*
 * Holds UI actions read from layout JSON, grouped under the name of the file they came from, in
 * one lazily created manager. initWithDictionary builds one ActionObject per object in
 * "actionlist", copying the keys whose types match and keeping defaults for the rest. Each action
 * retains the root node it was read for. Lookups by file name and action name walk the stored
 * list. A null file name is stored and looked up as "".
 */
#include "engine/studio/ActionManagerEx.h"

namespace studio {

namespace {
ActionManagerEx* instance = nullptr;
}

ActionObject* ActionObject::create() { return engine2d::makeAutoreleased<ActionObject>(); }

ActionObject::~ActionObject() {
  if (_root) _root->release();
}

// Retains the new node before releasing the old one, so setting the node it already holds cannot
// free it in between.
void ActionObject::setActionNode(engine2d::Ref* root) {
  if (root) root->retain();
  if (_root) _root->release();
  _root = root;
}

ActionManagerEx* ActionManagerEx::getInstance() {
  if (!instance) instance = new ActionManagerEx();
  return instance;
}

void ActionManagerEx::destroyInstance() {
  if (!instance) return;
  ActionManagerEx* leaving = instance;
  // The global is cleared before the release, so any code run during teardown sees no instance,
  // and a later getInstance builds a new one.
  instance = nullptr;
  leaving->release();
}

void ActionManagerEx::initWithDictionary(const char* jsonName, const rapidjson::Value& dic, engine2d::Ref* root) {
  engine2d::Vector<ActionObject*> list;
  if (dic.IsObject()) {
    auto actions = dic.FindMember("actionlist");
    if (actions != dic.MemberEnd() && actions->value.IsArray()) {
      for (const rapidjson::Value& a : actions->value.GetArray()) {
        if (!a.IsObject()) continue;
        ActionObject* action = ActionObject::create();
        auto name = a.FindMember("name");
        // A missing or wrongly typed "name", "loop" or "unittime" keeps the default: an empty
        // name, false, or 0.1.
        if (name != a.MemberEnd() && name->value.IsString()) action->setName(name->value.GetString());
        auto loop = a.FindMember("loop");
        if (loop != a.MemberEnd() && loop->value.IsBool()) action->setLoop(loop->value.GetBool());
        auto unit = a.FindMember("unittime");
        if (unit != a.MemberEnd() && unit->value.IsNumber())
          action->setUnitTime(static_cast<float>(unit->value.GetDouble()));
        action->setActionNode(root);
        list.pushBack(action);
      }
    }
  }
  // Assigning replaces any list kept earlier under the same file name, so reading a file again
  // does not add a second copy.
  _actions[jsonName ? jsonName : ""] = std::move(list);
}

ActionObject* ActionManagerEx::getActionByName(const char* jsonName, const char* actionName) const {
  auto found = _actions.find(jsonName ? jsonName : "");
  if (found == _actions.end() || !actionName) return nullptr;
  // Returns the first action with that name. Later actions with a duplicate name are never found.
  for (ActionObject* action : found->second)
    if (action->getName() == actionName) return action;
  return nullptr;
}

int ActionManagerEx::getActionCount(const char* jsonName) const {
  auto found = _actions.find(jsonName ? jsonName : "");
  return found == _actions.end() ? 0 : static_cast<int>(found->second.size());
}

}  // namespace studio
