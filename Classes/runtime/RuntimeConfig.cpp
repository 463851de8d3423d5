#include "Classes/runtime/RuntimeConfig.h"

#include <rapidjson/error/en.h>  // rapidjson::GetParseError_En

#include <stdexcept>
#include <utility>

#include "engine/FileUtils.h"
#include "engine/Log.h"

namespace {
RuntimeConfig* g_instance = nullptr;

// Every accessor below is reached only after its type test: RapidJSON asserts on a wrong type.
void readPort(const rapidjson::Value& init, const char* key, int fallback, int* port) {
  auto member = init.FindMember(key);
  // A value that is no 32-bit integer (text, fraction, out of range) keeps the default.
  if (member == init.MemberEnd() || !member->value.IsInt()) return;
  int value = member->value.GetInt();
  *port = value < 1 ? fallback : value;
}

const rapidjson::Value* findMember(const rapidjson::Value& object, const char* key) {
  auto member = object.FindMember(key);
  return member == object.MemberEnd() ? nullptr : &member->value;
}
}  // namespace

RuntimeConfig* RuntimeConfig::getInstance() {
  if (!g_instance) {
    g_instance = new RuntimeConfig();
    g_instance->loadFromFile("config.json");
  }
  return g_instance;
}

void RuntimeConfig::destroyInstance() {
  delete g_instance;
  g_instance = nullptr;
}

ScreenSizePreset RuntimeConfig::getScreenSizePreset(unsigned int index) const {
  if (index >= _presets.size()) throw std::out_of_range("invalid vector<T> subscript");
  return _presets[index];
}

void RuntimeConfig::loadFromFile(const std::string& fileName) {
  auto files = engine2d::FileUtils::getInstance();
  std::string path = files->fullPathForFilename(fileName);
  std::string text = files->getStringFromFile(path);
  if (text.empty()) return;

  // Iterative parsing: a deeply nested file cannot exhaust the stack.
  _document.Parse<rapidjson::kParseDefaultFlags | rapidjson::kParseIterativeFlag>(text.data(),
                                                                                  text.size());
  if (_document.HasParseError()) {
    engine2d::log("read json file %s failed because of %s", path.c_str(),
                 rapidjson::GetParseError_En(_document.GetParseError()));
    return;
  }
  if (!_document.IsObject()) return;

  if (const rapidjson::Value* init = findMember(_document, "init_cfg"))
    if (init->IsObject()) readInitConfig(*init);
  if (const rapidjson::Value* presets = findMember(_document, "simulator_screen_size"))
    if (presets->IsArray()) readPresets(*presets);
}

void RuntimeConfig::readInitConfig(const rapidjson::Value& init) {
  const rapidjson::Value* width = findMember(init, "width");
  const rapidjson::Value* height = findMember(init, "height");
  // Both must be integers in 1..kMaxViewSide, or the default size stays: larger sizes overflow
  // the window library's conversions and the GL driver's buffers.
  if (width && height && width->IsUint() && height->IsUint()) {
    const unsigned w0 = width->GetUint(), h0 = height->GetUint();
    if (w0 < 1 || h0 < 1 || w0 > kMaxViewSide || h0 > kMaxViewSide) {
      engine2d::log("config.json: window size %ux%u is outside 1..%u, the default size stays", w0, h0, kMaxViewSide);
    } else {
      float w = static_cast<float>(w0);
      float h = static_cast<float>(h0);
      if (h > w) std::swap(w, h);
      _viewSize = engine2d::Size(w, h);
    }
  }
  if (const rapidjson::Value* name = findMember(init, "name"))
    if (name->IsString()) _viewName.assign(name->GetString(), name->GetStringLength());
  if (const rapidjson::Value* landscape = findMember(init, "isLandscape"))
    if (landscape->IsBool()) _isLandscape = landscape->GetBool();
  if (const rapidjson::Value* entry = findMember(init, "entry"))
    if (entry->IsString()) _entryScript.assign(entry->GetString(), entry->GetStringLength());
  readPort(init, "consolePort", 6050, &_consolePort);
  readPort(init, "debugPort", 5086, &_debugPort);
  readPort(init, "uploadPort", 6060, &_uploadPort);
  if (const rapidjson::Value* top = findMember(init, "isWindowTop"))
    if (top->IsBool()) _isWindowTop = top->GetBool();
}

void RuntimeConfig::readPresets(const rapidjson::Value& presets) {
  for (const rapidjson::Value& element : presets.GetArray()) {
    if (!element.IsObject()) continue;
    const rapidjson::Value* title = findMember(element, "title");
    const rapidjson::Value* width = findMember(element, "width");
    const rapidjson::Value* height = findMember(element, "height");
    if (!title || !width || !height) continue;
    // A preset whose members have the wrong types is skipped like one that lacks them.
    if (!title->IsString() || !width->IsInt() || !height->IsInt()) continue;
    _presets.push_back({std::string(title->GetString(), title->GetStringLength()), width->GetInt(),
                        height->GetInt()});
  }
}
