#include "engine/studio/ArmatureData.h"


#include <rapidjson/document.h>

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/JsonReading.h"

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
  if (!boneDataDic.at(bone->name)) boneNames.push_back(bone->name);
  boneDataDic.insert(bone->name, bone);
}

void MovementData::addMovementBoneData(MovementBoneData* bone) {
  if (bone) movBoneDataDic.insert(bone->name, bone);
}

void AnimationData::addMovement(MovementData* movement) {
  if (!movement) return;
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

void readBase(const JsonValue& obj, BaseData* data) {
  data->x = static_cast<float>(numberOf(obj, "x", 0));
  data->y = static_cast<float>(numberOf(obj, "y", 0));
  data->zOrder = intOf(obj, "z", 0);
  data->scaleX = static_cast<float>(numberOf(obj, "scaleX", 1));
  data->scaleY = static_cast<float>(numberOf(obj, "scaleY", 1));
}

// The file utilities' bounded read: a device, a FIFO or a huge file reads as nothing, and is
// reported under the name asked for. Callable from the asynchronous loader's thread (a name that
// resolved to nothing is reported before it starts: the search paths are the engine thread's).
std::string readFile(const std::string& fullPath, const std::string& asked) {
  std::vector<unsigned char> bytes;
  engine2d::AssetFault fault;
  std::string detail;
  if (!engine2d::FileUtils::readRegularFile(fullPath, &bytes, &fault, &detail)) {
    engine2d::FileLookup where;
    where.fullPath = fullPath;
    if (!fullPath.empty()) engine2d::reportAssetFailure("armature", asked, where, fault, detail);
    return std::string();
  }
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

ArmatureDataManager* ArmatureDataManager::getInstance() {
  if (!instance) instance = new ArmatureDataManager();
  return instance;
}

void ArmatureDataManager::destroyInstance() {
  if (!instance) return;
  ArmatureDataManager* leaving = instance;
  instance = nullptr;
  leaving->release();
}

ArmatureDataManager::~ArmatureDataManager() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(_threadsLock);
    threads.swap(_threads);
  }
  for (std::thread& thread : threads)
    if (thread.joinable()) thread.join();
}

bool ArmatureDataManager::addDescription(const std::string& text) {
  rapidjson::Document doc;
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
  if (target) target->retain();  // until its progress call
  ++_asyncTotal;
  const std::string fullPath = engine2d::FileUtils::getInstance()->fullPathForFilename(configFilePath);
  if (fullPath.empty()) {
    const engine2d::FileLookup where = engine2d::FileUtils::getInstance()->lookUp(configFilePath);
    engine2d::reportAssetFailure("armature", configFilePath, where, where.unfound());
  }
  engine2d::Scheduler* scheduler = engine2d::Director::getInstance()->getScheduler();
  std::lock_guard<std::mutex> lock(_threadsLock);
  _threads.emplace_back([this, fullPath, configFilePath, scheduler, target, selector] {
    std::string text = readFile(fullPath, configFilePath);
    scheduler->performFunctionInEngineThread(
        [this, text = std::move(text), target, selector] { asyncDone(text, target, selector); });
  });
}

void ArmatureDataManager::addArmatureFileInfoAsync(const std::string&, const std::string&,
                                                   const std::string& configFilePath, engine2d::Ref* target,
                                                   engine2d::ScheduleSelector selector) {
  addArmatureFileInfoAsync(configFilePath, target, selector);
}

void ArmatureDataManager::asyncDone(const std::string& text, engine2d::Ref* target, engine2d::ScheduleSelector selector) {
  addDescription(text);
  ++_asyncDone;
  const float percent = _asyncTotal > 0 ? static_cast<float>(_asyncDone) / static_cast<float>(_asyncTotal) : 1.f;
  if (_asyncDone >= _asyncTotal) _asyncDone = _asyncTotal = 0;
  if (target) {
    if (selector) (target->*selector)(percent);
    target->release();
  }
}

}  // namespace studio
