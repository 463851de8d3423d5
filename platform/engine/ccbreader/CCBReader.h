#pragma once
// The scene-file reader: builds a node tree (or a scene around it) from a scene file, a JSON
// document of this client's own:
//
//   {"root": {"class": "Layer", "name": "main", "position": [10, "50%"], "contentSize": ["100%", 80],
//             "anchorPoint": [0.5, 0.5], "scale": 1, "rotation": 0, "opacity": 255, "visible": true,
//             "tag": 3, "memberVarAssignmentName": "panel", "memberVarAssignmentType": "root",
//             "selector": "onPress:", "selectorTarget": "root",
//             "timelines": [{"sequence": "intro", "property": "x", "keyframes": [[0, 0], [1, 100]]}],
//             "children": [ ... ]},
//    "sequences": [{"name": "intro", "duration": 1, "autoPlay": true}]}
//
// "class" names a node loader of the library ("Node", "Layer", "Scene", "Menu", "MenuItem"
// come registered; the empty name is free for the application). Percentages are of the parent's
// content size (the root's parent: the size given to the read, else the window size). A
// selector ("selector", menu items only) is resolved through the document root ("root", the
// default) or the owner ("owner") when that is a selector resolver, else through the reader's
// own resolver; member assignments likewise. A missing, unreadable or malformed file, or a node
// whose class has no loader, gives no tree (logged).
#include <functional>
#include <string>
#include <unordered_map>

#include "engine/Node.h"
#include "engine/Ref.h"
#include "engine/Types.h"
#include "engine/Value.h"
#include "engine/ccbreader/CCBAnimationManager.h"

namespace cocosbuilder {

class CCBReader;

// What a resolved selector calls: a menu item's activation (sender), a control's event
// (sender, event mask). Empty when not resolved.
using MenuHandler = std::function<void(cocos2d::Ref*)>;
using ControlHandler = std::function<void(cocos2d::Ref*, unsigned int)>;
using CallFuncHandler = std::function<void(cocos2d::Node*)>;

class CCBSelectorResolver {
 public:
  virtual ~CCBSelectorResolver() = default;
  virtual MenuHandler resolveMenuItemSelector(cocos2d::Ref* target, const char* selectorName) = 0;
  virtual CallFuncHandler onResolveCCBCCCallFuncSelector(cocos2d::Ref*, const char*) { return nullptr; }
  virtual ControlHandler resolveControlSelector(cocos2d::Ref* target, const char* selectorName) = 0;
};

class CCBMemberVariableAssigner {
 public:
  virtual ~CCBMemberVariableAssigner() = default;
  // True when the assignment was taken.
  virtual bool assignMemberVariable(cocos2d::Ref* target, const char* memberName, cocos2d::Node* node) = 0;
  virtual bool onAssignCCBCustomProperty(cocos2d::Ref*, const char*, const cocos2d::Value&) { return false; }
};

class NodeLoaderListener {
 public:
  virtual ~NodeLoaderListener() = default;
  virtual void onNodeLoaded(cocos2d::Node* node, class NodeLoader* loader) = 0;
};

// Makes the node of one class name.
class NodeLoader : public cocos2d::Ref {
 public:
  static NodeLoader* loader();
  virtual cocos2d::Node* loadNode(cocos2d::Node* parent, CCBReader* reader) { return createNode(parent, reader); }

 protected:
  virtual cocos2d::Node* createNode(cocos2d::Node* parent, CCBReader* reader);
};

class LayerLoader : public NodeLoader {
 public:
  static LayerLoader* loader();

 protected:
  cocos2d::Node* createNode(cocos2d::Node* parent, CCBReader* reader) override;
};

class SceneLoader : public NodeLoader {
 public:
  static SceneLoader* loader();

 protected:
  cocos2d::Node* createNode(cocos2d::Node* parent, CCBReader* reader) override;
};

class MenuLoader : public LayerLoader {
 public:
  static MenuLoader* loader();

 protected:
  cocos2d::Node* createNode(cocos2d::Node* parent, CCBReader* reader) override;
};

class MenuItemLoader : public NodeLoader {
 public:
  static MenuItemLoader* loader();

 protected:
  cocos2d::Node* createNode(cocos2d::Node* parent, CCBReader* reader) override;
};

// Loaders by class name; holds (retains) them.
class NodeLoaderLibrary : public cocos2d::Ref {
 public:
  // The shared library, with the standard loaders.
  static NodeLoaderLibrary* getInstance();
  static void destroyInstance();
  // A new library with the standard loaders (autoreleased).
  static NodeLoaderLibrary* newDefaultNodeLoaderLibrary();

  ~NodeLoaderLibrary() override;
  void registerDefaultNodeLoaders();
  // Replaces the loader of that name (the earlier one is released).
  void registerNodeLoader(const std::string& className, NodeLoader* loader);
  void unregisterNodeLoader(const std::string& className);
  NodeLoader* getNodeLoader(const std::string& className) const;
  void purge();
  std::size_t size() const { return _loaders.size(); }

 private:
  std::unordered_map<std::string, NodeLoader*> _loaders;
};

class CCBReader : public cocos2d::Ref {
 public:
  CCBReader(NodeLoaderLibrary* library, CCBMemberVariableAssigner* assigner = nullptr,
            CCBSelectorResolver* resolver = nullptr, NodeLoaderListener* listener = nullptr);
  ~CCBReader() override;

  // The root of the file's tree (autoreleased), or null.
  cocos2d::Node* readNodeGraphFromFile(const std::string& file);
  cocos2d::Node* readNodeGraphFromFile(const std::string& file, cocos2d::Ref* owner);
  cocos2d::Node* readNodeGraphFromFile(const std::string& file, cocos2d::Ref* owner, const cocos2d::Size& parentSize);
  // A new scene holding the file's tree, or null.
  cocos2d::Scene* createSceneWithNodeGraphFromFile(const std::string& file);
  cocos2d::Scene* createSceneWithNodeGraphFromFile(const std::string& file, cocos2d::Ref* owner);
  cocos2d::Scene* createSceneWithNodeGraphFromFile(const std::string& file, cocos2d::Ref* owner,
                                                   const cocos2d::Size& parentSize);

  // The animation manager of the last tree read (also the root's user object).
  CCBAnimationManager* getAnimationManager() const { return _animationManager; }
  // The owner of the read in progress (null between reads).
  cocos2d::Ref* getOwner() const { return _owner; }
  NodeLoaderLibrary* getNodeLoaderLibrary() const { return _library; }

 private:
  struct Document;
  cocos2d::Node* readNode(Document& doc, const void* json, cocos2d::Node* parent, const cocos2d::Size& parentSize);

  NodeLoaderLibrary* _library;
  CCBMemberVariableAssigner* _assigner;
  CCBSelectorResolver* _resolver;
  NodeLoaderListener* _listener;
  cocos2d::Ref* _owner = nullptr;
  CCBAnimationManager* _animationManager = nullptr;
};

}  // namespace cocosbuilder
