/*
 * Builds a node tree from a JSON scene file. Each node object names a class, and a loader for it,
 * looked up in a retained loader library, makes the node. readNode then sets its properties, hooks
 * menu selectors and member assignments to the root or the owner, collects its timelines and
 * recurses into its children. Once the whole tree is read without failure, readNodeGraphFromFile
 * creates the sequences, attaches the collected timelines to an animation manager stored as the
 * root's user object, and starts the auto-play sequence. Any failure in the tree discards the
 * result and returns null.
 */
#include "engine/scenefile/SceneFileReader.h"

#include <cstdlib>

#include <rapidjson/document.h>

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/JsonReading.h"
#include "engine/Log.h"
#include "engine/Menu.h"
#include "engine/MenuItem.h"

namespace scenefile {

using engine2d::Node;
using engine2d::Ref;
using engine2d::Size;

namespace {
// Each loader() returns an object held only by the autorelease pool; registerNodeLoader retains
// it.
template <class T>
T* autoreleased(T* object) {
  object->autorelease();
  return object;
}
}  // namespace

NodeLoader* NodeLoader::loader() { return autoreleased(new NodeLoader()); }
Node* NodeLoader::createNode(Node*, SceneFileReader*) { return Node::create(); }
LayerLoader* LayerLoader::loader() { return autoreleased(new LayerLoader()); }
Node* LayerLoader::createNode(Node*, SceneFileReader*) { return engine2d::Layer::create(); }
SceneLoader* SceneLoader::loader() { return autoreleased(new SceneLoader()); }
Node* SceneLoader::createNode(Node*, SceneFileReader*) { return engine2d::Scene::create(); }
MenuLoader* MenuLoader::loader() { return autoreleased(new MenuLoader()); }
Node* MenuLoader::createNode(Node*, SceneFileReader*) { return engine2d::Menu::create(); }
MenuItemLoader* MenuItemLoader::loader() { return autoreleased(new MenuItemLoader()); }
Node* MenuItemLoader::createNode(Node*, SceneFileReader*) { return engine2d::MenuItem::create(); }

// ---------------------------------------------------------------------------------------------

namespace {
NodeLoaderLibrary* sharedLibrary = nullptr;
}

// Created on first use with the default loaders; after destroyInstance the next call builds a
// fresh one.
NodeLoaderLibrary* NodeLoaderLibrary::getInstance() {
  if (!sharedLibrary) {
    sharedLibrary = new NodeLoaderLibrary();
    sharedLibrary->registerDefaultNodeLoaders();
  }
  return sharedLibrary;
}

void NodeLoaderLibrary::destroyInstance() {
  if (sharedLibrary) sharedLibrary->release();
  sharedLibrary = nullptr;
}

NodeLoaderLibrary* NodeLoaderLibrary::newDefaultNodeLoaderLibrary() {
  auto* library = new NodeLoaderLibrary();
  library->registerDefaultNodeLoaders();
  // Unlike the shared instance this one is autoreleased, so a caller that keeps it must retain it.
  return autoreleased(library);
}

NodeLoaderLibrary::~NodeLoaderLibrary() { purge(); }

void NodeLoaderLibrary::registerDefaultNodeLoaders() {
  registerNodeLoader("Node", NodeLoader::loader());
  registerNodeLoader("Layer", LayerLoader::loader());
  registerNodeLoader("Scene", SceneLoader::loader());
  registerNodeLoader("Menu", MenuLoader::loader());
  registerNodeLoader("MenuItem", MenuItemLoader::loader());
}

void NodeLoaderLibrary::registerNodeLoader(const std::string& className, NodeLoader* loader) {
  if (!loader) return;
  // The new loader is retained before the old one is released, so registering the same loader
  // again under the same name leaves its count unchanged.
  loader->retain();
  auto it = _loaders.find(className);
  if (it != _loaders.end()) {
    it->second->release();
    it->second = loader;
  } else {
    _loaders.emplace(className, loader);
  }
}

void NodeLoaderLibrary::unregisterNodeLoader(const std::string& className) {
  auto it = _loaders.find(className);
  if (it == _loaders.end()) return;
  it->second->release();
  _loaders.erase(it);
}

NodeLoader* NodeLoaderLibrary::getNodeLoader(const std::string& className) const {
  auto it = _loaders.find(className);
  return it == _loaders.end() ? nullptr : it->second;
}

void NodeLoaderLibrary::purge() {
  for (auto& entry : _loaders) entry.second->release();
  _loaders.clear();
}

// ---------------------------------------------------------------------------------------------

struct SceneFileReader::Document {
  std::string file;
  Node* root = nullptr;
  SceneFileAnimationManager* manager = nullptr;
  // Timelines wait here until the tree is complete, because the sequences they name are created
  // only after readNode has finished.
  struct PendingTimeline {
    std::string sequence;
    SceneFileAnimationManager::Timeline timeline;
  };
  std::vector<PendingTimeline> timelines;
  // Set, together with a log line, on each failure in readNode.
  bool failed = false;
};

SceneFileReader::SceneFileReader(NodeLoaderLibrary* library, SceneFileMemberVariableAssigner* assigner, SceneFileSelectorResolver* resolver,
                     NodeLoaderListener* listener)
    : _library(library), _assigner(assigner), _resolver(resolver), _listener(listener) {
  // Only the library is retained; the assigner, resolver and listener are stored without being
  // retained.
  if (_library) _library->retain();
}

SceneFileReader::~SceneFileReader() {
  if (_library) _library->release();
  // Holds the manager of the last file read successfully.
  if (_animationManager) _animationManager->release();
}

Node* SceneFileReader::readNodeGraphFromFile(const std::string& file) { return readNodeGraphFromFile(file, nullptr); }

Node* SceneFileReader::readNodeGraphFromFile(const std::string& file, Ref* owner) {
  return readNodeGraphFromFile(file, owner, engine2d::Director::getInstance()->getWinSize());
}

namespace {

// A number, or a percentage text ("50%") of `whole`.
bool lengthOf(const rapidjson::Value& v, float whole, float* out) {
  // A number is taken as is. A text must be a number followed directly by a single '%': with whole
  // 480, "50%" gives 240, while "50" or "50 %" fails.
  if (v.IsNumber()) {
    *out = static_cast<float>(v.GetDouble());
    return true;
  }
  if (v.IsString()) {
    const char* text = v.GetString();
    char* end = nullptr;
    const double percent = std::strtod(text, &end);
    if (end != text && end[0] == '%' && end[1] == '\0') {
      *out = static_cast<float>(percent / 100.0 * whole);
      return true;
    }
  }
  return false;
}

// A pair [a, b] of lengths relative to (wa, wb).
bool pairOf(const rapidjson::Value& v, float wa, float wb, float* a, float* b) {
  // With a parent of 800 by 600, ["50%", 10] gives 400 and 10; anything but a two-element array
  // fails.
  return v.IsArray() && v.Size() == 2 && lengthOf(v[0], wa, a) && lengthOf(v[1], wb, b);
}

const rapidjson::Value* member(const rapidjson::Value& obj, const char* name) {
  auto it = obj.FindMember(name);
  return it == obj.MemberEnd() ? nullptr : &it->value;
}

}  // namespace

Node* SceneFileReader::readNode(Document& doc, const void* data, Node* parent, const Size& parentSize) {
  const auto& json = *static_cast<const rapidjson::Value*>(data);
  // A failure logs, marks the document failed and returns null, and each caller up the recursion
  // returns null in turn, so one bad node drops the whole tree.
  auto fail = [&doc](const char* what) -> Node* {
    engine2d::log("scene file %s: %s", doc.file.c_str(), what);
    doc.failed = true;
    return nullptr;
  };
  if (!json.IsObject()) return fail("a node is not an object");
  const rapidjson::Value* cls = member(json, "class");
  if (!cls || !cls->IsString()) return fail("a node has no class");
  NodeLoader* loader = _library ? _library->getNodeLoader(cls->GetString()) : nullptr;
  if (!loader) {
    engine2d::log("scene file %s: no node loader for class \"%s\"", doc.file.c_str(), cls->GetString());
    doc.failed = true;
    return nullptr;
  }
  Node* node = loader->loadNode(parent, this);
  if (!node) return fail("a node loader made no node");
  // Nodes are made depth first starting with the root, so the first node made is the document root
  // that targetOf falls back to.
  if (!doc.root) doc.root = node;

  float a = 0.f, b = 0.f;
  // A name, tag, scale, rotation, opacity or visibility of the wrong type is skipped without
  // failing, while a malformed size, position or anchor point fails the file.
  if (const auto* v = member(json, "name"); v && v->IsString()) node->setName(v->GetString());
  if (const auto* v = member(json, "tag"); v && v->IsInt()) node->setTag(v->GetInt());
  if (const auto* v = member(json, "contentSize")) {
    if (!pairOf(*v, parentSize.width, parentSize.height, &a, &b)) return fail("bad contentSize");
    node->setContentSize(Size(a, b));
  }
  if (const auto* v = member(json, "position")) {
    if (!pairOf(*v, parentSize.width, parentSize.height, &a, &b)) return fail("bad position");
    node->setPosition(a, b);
  }
  if (const auto* v = member(json, "anchorPoint")) {
    // Anchor percentages are of 1, so "50%" gives 0.5.
    if (!pairOf(*v, 1.f, 1.f, &a, &b)) return fail("bad anchorPoint");
    node->setAnchorPoint(engine2d::Vec2(a, b));
  }
  if (const auto* v = member(json, "scale"); v && v->IsNumber()) node->setScale(static_cast<float>(v->GetDouble()));
  if (const auto* v = member(json, "rotation"); v && v->IsNumber())
    node->setRotation(static_cast<float>(v->GetDouble()));
  // Opacity outside 0 to 255 is ignored rather than clamped.
  if (const auto* v = member(json, "opacity"); v && v->IsInt() && v->GetInt() >= 0 && v->GetInt() <= 255)
    node->setOpacity(static_cast<uint8_t>(v->GetInt()));
  if (const auto* v = member(json, "visible"); v && v->IsBool()) node->setVisible(v->GetBool());

  // The object a selector or an assignment goes to: the document root or the owner.
  auto targetOf = [&](const char* key) -> Ref* {
    const rapidjson::Value* t = member(json, key);
    // "owner" gives the owner passed to readNodeGraphFromFile, which is null when none was passed;
    // any other value, or none, gives the document root.
    if (t && t->IsString() && std::string(t->GetString()) == "owner") return _owner;
    return doc.root;
  };
  if (const auto* v = member(json, "selector"); v && v->IsString()) {
    auto* item = dynamic_cast<engine2d::MenuItem*>(node);
    if (!item) return fail("a selector on a node that is no menu item");
    Ref* target = targetOf("selectorTarget");
    MenuHandler handler;
    // The target's own resolver is asked first, and the reader's resolver only when that yields
    // nothing. An unresolved selector is logged but does not fail the file.
    if (auto* resolver = dynamic_cast<SceneFileSelectorResolver*>(target))
      handler = resolver->resolveMenuItemSelector(target, v->GetString());
    if (!handler && _resolver) handler = _resolver->resolveMenuItemSelector(target, v->GetString());
    if (handler) {
      item->setCallback(handler);
    } else {
      engine2d::log("scene file %s: selector \"%s\" is not resolved", doc.file.c_str(), v->GetString());
    }
  }
  if (const auto* v = member(json, "memberVarAssignmentName"); v && v->IsString()) {
    Ref* target = targetOf("memberVarAssignmentType");
    bool assigned = false;
    if (auto* assigner = dynamic_cast<SceneFileMemberVariableAssigner*>(target))
      assigned = assigner->assignMemberVariable(target, v->GetString(), node);
    // The reader's assigner is asked only when the target is not an assigner or declines; its
    // result is not checked and nothing is logged.
    if (!assigned && _assigner) _assigner->assignMemberVariable(target, v->GetString(), node);
  }
  if (const auto* v = member(json, "timelines")) {
    if (!v->IsArray()) return fail("timelines is not an array");
    for (const auto& t : v->GetArray()) {
      const rapidjson::Value* seq = t.IsObject() ? member(t, "sequence") : nullptr;
      const rapidjson::Value* prop = t.IsObject() ? member(t, "property") : nullptr;
      if (!seq || !seq->IsString() || !prop || !prop->IsString()) return fail("bad timeline");
      Document::PendingTimeline pending;
      pending.sequence = seq->GetString();
      pending.timeline.node = node;
      pending.timeline.property = prop->GetString();
      // Keyframes are optional; a timeline without them is kept, but apply skips it.
      if (const auto* keys = member(t, "keyframes")) {
        if (!keys->IsArray()) return fail("bad keyframes");
        for (const auto& k : keys->GetArray()) {
          // Each keyframe is a [time, value] pair of numbers, so [0.5, 100] sets the property to
          // 100 at half a second.
          if (!k.IsArray() || k.Size() != 2 || !k[0].IsNumber() || !k[1].IsNumber()) return fail("bad keyframe");
          pending.timeline.keyframes.push_back(
              {static_cast<float>(k[0].GetDouble()), static_cast<float>(k[1].GetDouble())});
        }
      }
      doc.timelines.push_back(std::move(pending));
    }
  }
  // The listener runs after the node's own properties are set but before any child is read or
  // added.
  if (_listener) _listener->onNodeLoaded(node, loader);

  if (const auto* children = member(json, "children")) {
    if (!children->IsArray()) return fail("children is not an array");
    // Children measure percentages against this node's content size as set above: with contentSize
    // [200, 100], a child position ["50%", "50%"] gives 100 and 50.
    const Size own = node->getContentSize();
    for (const auto& c : children->GetArray()) {
      Node* child = readNode(doc, &c, node, own);
      if (!child) return nullptr;
      node->addChild(child);
    }
  }
  return node;
}

Node* SceneFileReader::readNodeGraphFromFile(const std::string& file, Ref* owner, const Size& parentSize) {
  engine2d::FileUtils* files = engine2d::FileUtils::getInstance();
  std::vector<unsigned char> bytes;
  engine2d::FileLookup where;
  if (!files->readAsset("scene file", file, &bytes, &where)) return nullptr;
  rapidjson::Document json;
  // Bounded nesting also bounds readNode's recursion over "children".
  if (!engine2d::parseJsonBounded(json, reinterpret_cast<const char*>(bytes.data()), bytes.size()) || !json.IsObject() ||
      !json.HasMember("root")) {
    engine2d::reportAssetFailure("scene file", file, where, engine2d::AssetFault::CannotDecode,
                                 "not a JSON scene file with a \"root\"");
    return nullptr;
  }

  // The owner stays alive while the tree is built.
  if (owner) owner->retain();
  // targetOf reads _owner during readNode; it is cleared again before returning.
  _owner = owner;
  Document doc;
  doc.file = file;
  // Autoreleased, so on failure nothing else keeps it; on success it becomes the root's user
  // object and is retained for _animationManager.
  doc.manager = new SceneFileAnimationManager();
  doc.manager->autorelease();
  Node* root = nullptr;
  const rapidjson::Value* sequences = member(json, "sequences");
  // A sequences member that is not an array stops the read before any node is made, so the call
  // returns null.
  if (sequences && !sequences->IsArray()) {
    engine2d::log("scene file %s: sequences is not an array", file.c_str());
  } else {
    root = readNode(doc, &json["root"], nullptr, parentSize);
  }
  if (root && !doc.failed) {
    doc.manager->setRootNode(root);
    if (sequences) {
      // Sequences are created before timelines are attached, because addTimeline accepts only a
      // name that already exists. Entries without a string name are skipped, and a missing
      // duration counts as zero.
      for (const auto& s : sequences->GetArray()) {
        const rapidjson::Value* name = s.IsObject() ? member(s, "name") : nullptr;
        if (!name || !name->IsString()) continue;
        const rapidjson::Value* duration = member(s, "duration");
        doc.manager->addSequence(name->GetString(),
                                 duration && duration->IsNumber() ? static_cast<float>(duration->GetDouble()) : 0.f);
        const rapidjson::Value* autoPlay = member(s, "autoPlay");
        // When several sequences set autoPlay, the last one in the list wins.
        if (autoPlay && autoPlay->IsBool() && autoPlay->GetBool())
          doc.manager->setAutoPlaySequenceName(name->GetString());
      }
    }
    for (auto& pending : doc.timelines) {
      // A timeline naming an unknown sequence is logged and dropped, and its node is not retained
      // by the manager.
      if (!doc.manager->addTimeline(pending.sequence, std::move(pending.timeline)))
        engine2d::log("scene file %s: timeline of unknown sequence \"%s\"", file.c_str(), pending.sequence.c_str());
    }
    root->setUserObject(doc.manager);
    doc.manager->retain();
    // The manager of a previous file is let go here.
    if (_animationManager) _animationManager->release();
    _animationManager = doc.manager;
    // Auto-play starts only after all timelines are attached, so its first pose includes them.
    if (!doc.manager->getAutoPlaySequenceName().empty())
      doc.manager->runAnimationsForSequenceNamed(doc.manager->getAutoPlaySequenceName());
  } else {
    root = nullptr;  // the partial tree is autoreleased and goes with the frame
  }
  _owner = nullptr;
  if (owner) owner->release();
  return root;
}

engine2d::Scene* SceneFileReader::createSceneWithNodeGraphFromFile(const std::string& file) {
  return createSceneWithNodeGraphFromFile(file, nullptr);
}

engine2d::Scene* SceneFileReader::createSceneWithNodeGraphFromFile(const std::string& file, Ref* owner) {
  return createSceneWithNodeGraphFromFile(file, owner, engine2d::Director::getInstance()->getWinSize());
}

engine2d::Scene* SceneFileReader::createSceneWithNodeGraphFromFile(const std::string& file, Ref* owner, const Size& parentSize) {
  // A failed read gives null and no scene is made.
  Node* node = readNodeGraphFromFile(file, owner, parentSize);
  if (!node) return nullptr;
  engine2d::Scene* scene = engine2d::Scene::create();
  if (scene) scene->addChild(node);
  return scene;
}

}  // namespace scenefile
