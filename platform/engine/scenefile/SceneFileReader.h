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
#include "engine/scenefile/SceneFileAnimationManager.h"

namespace scenefile {

class SceneFileReader;

// What a resolved selector calls: a menu item's activation (sender), a control's event
// (sender, event mask). Empty when not resolved.
using MenuHandler = std::function<void(engine2d::Ref*)>;
using ControlHandler = std::function<void(engine2d::Ref*, unsigned int)>;
using CallFuncHandler = std::function<void(engine2d::Node*)>;

class SceneFileSelectorResolver {
 public:
  virtual ~SceneFileSelectorResolver() = default;
  virtual MenuHandler resolveMenuItemSelector(engine2d::Ref* target, const char* selectorName) = 0;
  virtual CallFuncHandler onResolveSceneFileCCCallFuncSelector(engine2d::Ref*, const char*) { return nullptr; }
  virtual ControlHandler resolveControlSelector(engine2d::Ref* target, const char* selectorName) = 0;
};

class SceneFileMemberVariableAssigner {
 public:
  virtual ~SceneFileMemberVariableAssigner() = default;
  // True when the assignment was taken.
  virtual bool assignMemberVariable(engine2d::Ref* target, const char* memberName, engine2d::Node* node) = 0;
  virtual bool onAssignSceneFileCustomProperty(engine2d::Ref*, const char*, const engine2d::Value&) { return false; }
};

class NodeLoaderListener {
 public:
  virtual ~NodeLoaderListener() = default;
  virtual void onNodeLoaded(engine2d::Node* node, class NodeLoader* loader) = 0;
};

// Makes the node of one class name.
class NodeLoader : public engine2d::Ref {
 public:
  static NodeLoader* loader();
  virtual engine2d::Node* loadNode(engine2d::Node* parent, SceneFileReader* reader) { return createNode(parent, reader); }

 protected:
  virtual engine2d::Node* createNode(engine2d::Node* parent, SceneFileReader* reader);
};

class LayerLoader : public NodeLoader {
 public:
  static LayerLoader* loader();

 protected:
  engine2d::Node* createNode(engine2d::Node* parent, SceneFileReader* reader) override;
};

class SceneLoader : public NodeLoader {
 public:
  static SceneLoader* loader();

 protected:
  engine2d::Node* createNode(engine2d::Node* parent, SceneFileReader* reader) override;
};

class MenuLoader : public LayerLoader {
 public:
  static MenuLoader* loader();

 protected:
  engine2d::Node* createNode(engine2d::Node* parent, SceneFileReader* reader) override;
};

class MenuItemLoader : public NodeLoader {
 public:
  static MenuItemLoader* loader();

 protected:
  engine2d::Node* createNode(engine2d::Node* parent, SceneFileReader* reader) override;
};

// Loaders by class name; holds (retains) them.
class NodeLoaderLibrary : public engine2d::Ref {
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

class SceneFileReader : public engine2d::Ref {
 public:
  SceneFileReader(NodeLoaderLibrary* library, SceneFileMemberVariableAssigner* assigner = nullptr,
            SceneFileSelectorResolver* resolver = nullptr, NodeLoaderListener* listener = nullptr);
  ~SceneFileReader() override;

  // The root of the file's tree (autoreleased), or null.
  engine2d::Node* readNodeGraphFromFile(const std::string& file);
  engine2d::Node* readNodeGraphFromFile(const std::string& file, engine2d::Ref* owner);
  engine2d::Node* readNodeGraphFromFile(const std::string& file, engine2d::Ref* owner, const engine2d::Size& parentSize);
  // A new scene holding the file's tree, or null.
  engine2d::Scene* createSceneWithNodeGraphFromFile(const std::string& file);
  engine2d::Scene* createSceneWithNodeGraphFromFile(const std::string& file, engine2d::Ref* owner);
  engine2d::Scene* createSceneWithNodeGraphFromFile(const std::string& file, engine2d::Ref* owner,
                                                   const engine2d::Size& parentSize);

  // The animation manager of the last tree read (also the root's user object).
  SceneFileAnimationManager* getAnimationManager() const { return _animationManager; }
  // The owner of the read in progress (null between reads).
  engine2d::Ref* getOwner() const { return _owner; }
  NodeLoaderLibrary* getNodeLoaderLibrary() const { return _library; }

 private:
  struct Document;
  engine2d::Node* readNode(Document& doc, const void* json, engine2d::Node* parent, const engine2d::Size& parentSize);

  NodeLoaderLibrary* _library;
  SceneFileMemberVariableAssigner* _assigner;
  SceneFileSelectorResolver* _resolver;
  NodeLoaderListener* _listener;
  engine2d::Ref* _owner = nullptr;
  SceneFileAnimationManager* _animationManager = nullptr;
};

}  // namespace scenefile
