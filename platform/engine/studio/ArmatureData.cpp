/*
 * Parses JSON armature descriptions into armature, animation and texture data objects and files
 * them in one lazily created manager. addDescription walks the "armatures", "animations" and
 * "textures" arrays, skipping non-object elements and giving absent or wrongly typed fields
 * defaults. The synchronous path reads a file and parses it at once. The asynchronous path reads
 * the bytes on the worker pool and hands them back by load number. asyncDone then parses the loads
 * in the order they were asked for and calls each target's selector with the batch's progress. A
 * serial per manager instance makes completions meant for a destroyed manager do nothing.
 */
#include "engine/studio/ArmatureData.h"

#include <rapidjson/document.h>

#include <memory>
#include <utility>

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/JsonReading.h"
#include "engine/Log.h"
#include "engine/Scheduler.h"

namespace studio {

using engine2d::makeAutoreleased;

BaseData* BaseData::create() { return makeAutoreleased<BaseData>(); }
BoneData* BoneData::create() { return makeAutoreleased<BoneData>(); }
FrameData* FrameData::create() { return makeAutoreleased<FrameData>(); }
ArmatureData* ArmatureData::create() { return makeAutoreleased<ArmatureData>(); }
MovementBoneData* MovementBoneData::create() { return makeAutoreleased<MovementBoneData>(); }
MovementData* MovementData::create() { return makeAutoreleased<MovementData>(); }
AnimationData* AnimationData::create() { return makeAutoreleased<AnimationData>(); }
ContourData* ContourData::create() { return makeAutoreleased<ContourData>(); }
TextureData* TextureData::create() { return makeAutoreleased<TextureData>(); }

void ArmatureData::addBoneData(BoneData* bone) {
  if (!bone) return;
  // A name enters the order list only when the dictionary has no entry for it yet, so boneNames
  // keeps each name once, in first-seen order.
  if (!boneDataDic.at(bone->name)) boneNames.push_back(bone->name);
  boneDataDic.insert(bone->name, bone);
}

void MovementData::addMovementBoneData(MovementBoneData* bone) {
  if (bone) movBoneDataDic.insert(bone->name, bone);
}

void AnimationData::addMovement(MovementData* movement) {
  if (!movement) return;
  // The same rule as for bones: movementNames keeps first-seen order, which playWithIndex indexes.
  if (!movementDataDic.at(movement->name)) movementNames.push_back(movement->name);
  movementDataDic.insert(movement->name, movement);
}

namespace {

ArmatureDataManager* instance = nullptr;

using JsonValue = rapidjson::Value;

std::string stringOf(const JsonValue& obj, const char* key) {
  auto it = obj.FindMember(key);
  return it != obj.MemberEnd() && it->value.IsString() ? it->value.GetString() : std::string();
}
double numberOf(const JsonValue& obj, const char* key, double fallback) {
  auto it = obj.FindMember(key);
  return it != obj.MemberEnd() && it->value.IsNumber() ? it->value.GetDouble() : fallback;
}
// Only integral JSON numbers count. A value such as 2.5 gives the fallback instead of being
// truncated.
int intOf(const JsonValue& obj, const char* key, int fallback) {
  auto it = obj.FindMember(key);
  return it != obj.MemberEnd() && it->value.IsInt() ? it->value.GetInt() : fallback;
}
bool boolOf(const JsonValue& obj, const char* key, bool fallback) {
  auto it = obj.FindMember(key);
  return it != obj.MemberEnd() && it->value.IsBool() ? it->value.GetBool() : fallback;
}
// The objects of an array member (nothing when it is missing or no array).
template <class F>
void eachObject(const JsonValue& obj, const char* key, F&& visit) {
  auto it = obj.FindMember(key);
  if (it == obj.MemberEnd() || !it->value.IsArray()) return;
  for (const JsonValue& element : it->value.GetArray())
    if (element.IsObject()) visit(element);
}

// Position and z order default to 0 and scales to 1 when absent.
void readBase(const JsonValue& obj, BaseData* data) {
  data->x = static_cast<float>(numberOf(obj, "x", 0));
  data->y = static_cast<float>(numberOf(obj, "y", 0));
  data->zOrder = intOf(obj, "z", 0);
  data->scaleX = static_cast<float>(numberOf(obj, "scaleX", 1));
  data->scaleY = static_cast<float>(numberOf(obj, "scaleY", 1));
}

// The file utilities' bounded read: a device, a FIFO or a huge file reads as nothing, and is
// reported under the name asked for. Callable from a pool thread (a name that resolved to nothing
// is reported before the load is posted: the search paths are the engine thread's).
std::string readFile(const std::string& fullPath, const std::string& asked) {
  std::vector<unsigned char> bytes;
  engine2d::AssetFault fault;
  std::string detail;
  if (!engine2d::FileUtils::readRegularFile(fullPath, &bytes, &fault, &detail)) {
    engine2d::FileLookup where;
    where.fullPath = fullPath;
    // An empty path was already reported on the engine thread when the load was asked for, so it
    // is not reported twice.
    if (!fullPath.empty()) engine2d::reportAssetFailure("armature", asked, where, fault, detail);
    return std::string();
  }
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

namespace {
// Counts managers ever created; each one takes the next value, so a completion can tell whether
// the manager it was posted for still exists.
unsigned long g_nextSerial = 0;
}  // namespace

ArmatureDataManager* ArmatureDataManager::getInstance() {
  if (!instance) instance = new ArmatureDataManager();
  return instance;
}

void ArmatureDataManager::destroyInstance() {
  if (!instance) return;
  ArmatureDataManager* leaving = instance;
  instance = nullptr;
  // Clearing the global before release makes completions that arrive during or after teardown fail
  // the instance check.
  leaving->release();
}

void ArmatureDataManager::cancelAsyncLoadsIfAny() {
  if (instance) instance->cancelAsyncLoads();
}

ArmatureDataManager::ArmatureDataManager() : _serial(++g_nextSerial) {}

ArmatureDataManager::~ArmatureDataManager() { cancelAsyncLoads(); }

void ArmatureDataManager::cancelAsyncLoads() {
  std::map<unsigned long, PendingLoad> pending;
  // The map is swapped out first, so a release below that runs code touching the manager finds
  // nothing pending to cancel twice.
  pending.swap(_pending);
  _asyncTotal = 0;
  for (auto& [id, load] : pending) {
    load.task.cancel();
    if (load.target) load.target->release();
  }
}

void ArmatureDataManager::forgetLoad(unsigned long id) {
  auto it = _pending.find(id);
  if (it == _pending.end()) return;
  engine2d::Ref* target = it->second.target;
  // The entry is erased before its target is released, so re-entrant code never sees it. An empty
  // map also ends the batch count.
  _pending.erase(it);
  if (_pending.empty()) _asyncTotal = 0;
  if (target) target->release();
}

bool ArmatureDataManager::addDescription(const std::string& text) {
  rapidjson::Document doc;
  // Only a parse failure or a non-object root gives false. Missing sections add nothing and still
  // give true.
  if (!engine2d::parseJsonBounded(doc, text.data(), text.size()) || !doc.IsObject()) return false;
  eachObject(doc, "armatures", [this](const JsonValue& a) {
    ArmatureData* armature = ArmatureData::create();
    armature->name = stringOf(a, "name");
    eachObject(a, "bones", [armature](const JsonValue& b) {
      BoneData* bone = BoneData::create();
      readBase(b, bone);
      bone->name = stringOf(b, "name");
      bone->parentName = stringOf(b, "parent");
      armature->addBoneData(bone);
    });
    // Added even when the name is empty, under the empty name.
    addArmatureData(armature->name, armature);
  });
  eachObject(doc, "animations", [this](const JsonValue& a) {
    AnimationData* animation = AnimationData::create();
    animation->name = stringOf(a, "name");
    eachObject(a, "movements", [animation](const JsonValue& m) {
      MovementData* movement = MovementData::create();
      movement->name = stringOf(m, "name");
      movement->duration = intOf(m, "duration", 0);
      movement->scale = static_cast<float>(numberOf(m, "scale", 1));
      movement->durationTo = intOf(m, "durationTo", 0);
      movement->durationTween = intOf(m, "durationTween", 0);
      // A movement loops unless "loop" says false.
      movement->loop = boolOf(m, "loop", true);
      movement->tweenEasing = intOf(m, "tweenEasing", 0);
      eachObject(m, "bones", [movement](const JsonValue& b) {
        MovementBoneData* bone = MovementBoneData::create();
        bone->name = stringOf(b, "name");
        eachObject(b, "frames", [bone](const JsonValue& f) {
          FrameData* frame = FrameData::create();
          readBase(f, frame);
          frame->frameID = intOf(f, "index", 0);
          frame->strEvent = stringOf(f, "event");
          bone->addFrameData(frame);
        });
        movement->addMovementBoneData(bone);
      });
      animation->addMovement(movement);
    });
    addAnimationData(animation->name, animation);
  });
  eachObject(doc, "textures", [this](const JsonValue& t) {
    TextureData* texture = TextureData::create();
    texture->name = stringOf(t, "name");
    texture->width = static_cast<float>(numberOf(t, "width", 0));
    texture->height = static_cast<float>(numberOf(t, "height", 0));
    texture->pivotX = static_cast<float>(numberOf(t, "pivotX", 0.5));
    texture->pivotY = static_cast<float>(numberOf(t, "pivotY", 0.5));
    auto contours = t.FindMember("contours");
    if (contours != t.MemberEnd() && contours->value.IsArray()) {
      for (const JsonValue& c : contours->value.GetArray()) {
        // Each contour is an array of {x, y} objects. Non-array contours and non-object vertices
        // are skipped.
        if (!c.IsArray()) continue;
        ContourData* contour = ContourData::create();
        for (const JsonValue& v : c.GetArray())
          if (v.IsObject())
            contour->addVertex(engine2d::Vec2(static_cast<float>(numberOf(v, "x", 0)),
                                             static_cast<float>(numberOf(v, "y", 0))));
        texture->addContourData(contour);
      }
    }
    addTextureData(texture->name, texture);
  });
  return true;
}

bool ArmatureDataManager::addArmatureFileInfo(const std::string& configFilePath) {
  std::vector<unsigned char> bytes;
  engine2d::FileLookup where;
  if (!engine2d::FileUtils::getInstance()->readAsset("armature", configFilePath, &bytes, &where)) return false;
  if (addDescription(std::string(bytes.begin(), bytes.end()))) return true;
  // Reports a file that was read but did not parse; read failures are left to readAsset.
  engine2d::reportAssetFailure("armature", configFilePath, where, engine2d::AssetFault::CannotDecode,
                               "not a JSON armature description");
  return false;
}

void ArmatureDataManager::addArmatureFileInfo(const std::string&, const std::string&,
                                              const std::string& configFilePath) {
  // Images are not drawn by this engine: only the description counts.
  addArmatureFileInfo(configFilePath);
}

void ArmatureDataManager::addArmatureFileInfoAsync(const std::string& configFilePath, engine2d::Ref* target,
                                                   engine2d::ScheduleSelector selector) {
  // The target stays retained until asyncDone calls its selector or the load is cancelled or
  // forgotten.
  if (target) target->retain();  // until its progress call
  ++_asyncTotal;
  // Load numbers only grow, so the std::map of pending loads is ordered as the loads were asked
  // for.
  const unsigned long id = ++_nextLoad;
  engine2d::FileUtils* files = engine2d::FileUtils::getInstance();
  // An absolute name is read as given: the pool thread reports what it finds there.
  const std::string fullPath = files->fullPathForFilename(configFilePath);
  // A name that resolves to nothing is reported here but still posted. Its empty read fails
  // quietly, and the target still gets its progress call.
  if (fullPath.empty()) {
    const engine2d::FileLookup where = files->lookUp(configFilePath);
    engine2d::reportAssetFailure("armature", configFilePath, where, where.unfound());
  }
  PendingLoad pending;
  pending.target = target;
  pending.selector = selector;
  _pending.emplace(id, std::move(pending));
  // The work carries only text and the load's number: the manager's objects stay on the engine
  // thread. The completion is the one place the load ends.
  auto text = std::make_shared<std::string>();
  // The work and the completion share the text buffer: the pool thread fills it, and the
  // engine-thread completion moves it out.
  auto work = [fullPath, asked = configFilePath, text](const engine2d::WorkerPool::Token&) {
    *text = readFile(fullPath, asked);
  };
  auto done = [serial = _serial, id, asked = configFilePath, text](engine2d::WorkerPool::Outcome outcome) {
    // Besides the serial check, the completion reaches the manager only through the global, so a
    // replaced or destroyed manager ignores it.
    if (!instance || instance->_serial != serial) return;  // the manager it was asked of is gone
    switch (outcome) {
      case engine2d::WorkerPool::Outcome::kRan:
        instance->asyncDone(id, std::move(*text));
        break;
      case engine2d::WorkerPool::Outcome::kRefused:
        // Fails as an unreadable file does, and its progress still comes.
        engine2d::log("ArmatureDataManager: cannot load %s: the worker pool refused the load", asked.c_str());
        // An empty text makes addDescription fail, so a refused load counts toward progress like
        // an unreadable file.
        instance->asyncDone(id, std::string());
        break;
      case engine2d::WorkerPool::Outcome::kCancelled:
        // A cancelled task ends with no progress call, and its target is released.
        instance->forgetLoad(id);
        break;
    }
  };
  engine2d::WorkerPool::Task task =
      engine2d::Director::getInstance()->getWorkerPool()->post(std::move(work), std::move(done));
  // Looked up again because the load may already have ended by the time post returns; the task is
  // stored only while it is still pending.
  auto it = _pending.find(id);
  if (it != _pending.end()) it->second.task = task;
}

void ArmatureDataManager::addArmatureFileInfoAsync(const std::string&, const std::string&,
                                                   const std::string& configFilePath, engine2d::Ref* target,
                                                   engine2d::ScheduleSelector selector) {
  addArmatureFileInfoAsync(configFilePath, target, selector);
}

void ArmatureDataManager::asyncDone(unsigned long id, std::string text) {
  auto it = _pending.find(id);
  // A load missing from the map was cancelled or forgotten, so its text is dropped.
  if (it == _pending.end()) return;  // cancelled
  it->second.read = true;
  it->second.text = std::move(text);
  engine2d::KeepAlive self(this);  // a selector may destroy the manager
  // Delivered in the order asked for: a load read early waits for the ones before it.
  while (!_pending.empty() && _pending.begin()->second.read && instance == this) {
    PendingLoad load = std::move(_pending.begin()->second);
    _pending.erase(_pending.begin());
    addDescription(load.text);
    // Every load of the batch that is no longer pending is done.
    const std::size_t done = static_cast<std::size_t>(_asyncTotal) - _pending.size();
    const float percent = _asyncTotal > 0 ? static_cast<float>(done) / static_cast<float>(_asyncTotal) : 1.f;
    if (_pending.empty()) _asyncTotal = 0;
    if (load.target) {
      // The load is already off the map, so a selector that starts new loads or cancels others
      // does not meet this one again.
      if (load.selector) (load.target->*load.selector)(percent);
      load.target->release();
    }
  }
}

}  // namespace studio
