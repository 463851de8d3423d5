// The JSON readers that scripts reach (armature files, scene files, skeleton files and layout
// text) with input nested far past their bound and right at it: deep input is refused with the
// reader's usual result, never a run out of stack; input at the bound is read.
#include <string>

#include "bindings/jsb_engine2d_builder.h"
#include "bindings/jsb_engine2d_spine.h"
#include "bindings/jsb_engine2d_studio.h"
#include "engine/studio/ActionManagerEx.h"
#include "engine/studio/ArmatureData.h"
#include "manual/events_test_support.h"
#include "manual/scenefile/js_bindings_scenefile.h"
#include "manual/spine/jsb_engine2d_spine_manual.h"
#include "manual/studio/jsb_engine2d_studio_manual.h"
#include "platform/base_tempdir.h"
#include "platform/spine_test_skeleton.h"

namespace {

class JsonReadersTest : public EventsTest {
 protected:
  void SetUp() override {
    EventsTest::SetUp();
    JS::RootedObject global(cx, core->getGlobalObject());
    register_all_engine2d_studio(cx, global);
    jsb_register_studio_manual(cx, global);
    register_all_engine2d_builder(cx, global);
    jsb_register_scenefile_manual(cx, global);
    register_all_engine2d_spine(cx, global);
    jsb_register_spine_manual(cx, global);
  }
  void TearDown() override {
    evalValue("scene.removeAllChildren();");
    engine2d::PoolManager::drain();
    studio::ArmatureDataManager::destroyInstance();
    studio::ActionManagerEx::destroyInstance();
    EventsTest::TearDown();
  }
  // Writes the text as a file and hands scripts both: `file` (its path) and `text`.
  void provide(const std::string& name, const std::string& text) {
    const std::string path = dir.write(name, text);
    JS::RootedValue pathValue(cx, JS::StringValue(JS_NewStringCopyN(cx, path.data(), path.size())));
    JS::RootedValue textValue(cx, JS::StringValue(JS_NewStringCopyN(cx, text.data(), text.size())));
    JS::RootedObject global(cx, core->getGlobalObject());
    ASSERT_TRUE(JS_SetProperty(cx, global, "file", pathValue));
    ASSERT_TRUE(JS_SetProperty(cx, global, "text", textValue));
  }
  TempDir dir;
};

// An array nested `levels` deep: 100,000 levels make 200 KB.
std::string nested(int levels) {
  const auto n = static_cast<std::size_t>(levels);
  return std::string(n, '[') + std::string(n, ']');
}

// The reader's own document with a member holding arrays that bring it to `depth` levels in
// all (the document's object is the first).
std::string withDepth(std::string document, int depth) {
  return document.insert(1, "\"extra\": " + nested(depth - 1) + ", ");
}

TEST_F(JsonReadersTest, NestingPastTheBoundIsRefusedAndAtTheBoundRead) {
  struct Reader {
    const char* name;
    const char* document;
    const char* read;  // script giving 'read' or 'refused', with `file` and `text`
  };
  const Reader readers[] = {
      {"armature", R"({"armatures": [{"name": "deep", "bones": [{"name": "b"}]}]})",
       "var m = ccs.ArmatureDataManager.getInstance(); m.addArmatureFileInfo(file);"
       "m.getArmatureData('deep') ? 'read' : 'refused'"},
      {"scene file", R"({"root": {"class": "Node", "name": "deep"}})",
       "var n = cc._Reader.create().load(file); n ? n.getName() === 'deep' && 'read' : 'refused'"},
      {"skeleton", kTestSkeletonJson,
       "var s = sp.SkeletonAnimation.create(file, 'deep.atlas'); s && s.findBone('hip') ? 'read' : 'refused'"},
      {"layout text", R"({"actionlist": [{"name": "deep"}]})",
       "var am = ccs.ActionManager.getInstance(); var root = cc.Node.create();"
       "try { am.initWithDictionaryEx('deep.json', text, root); } catch (e) {"
       "  if (e.message !== 'js_engine2d_studio_ActionManagerEx_initWithDictionaryEx : Error processing arguments')"
       "    throw e; }"
       "am.getActionByName('deep.json', 'deep') ? 'read' : 'refused'"},
  };
  const struct {
    int depth;
    const char* expected;
  } inputs[] = {{100000, "refused"}, {65, "refused"}, {64, "read"}};
  for (const Reader& reader : readers) {
    for (const auto& input : inputs) {
      SCOPED_TRACE(std::string(reader.name) + " at " + std::to_string(input.depth) + " levels");
      provide("deep.json", withDepth(reader.document, input.depth));
      EXPECT_EQ(evalString(reader.read), input.expected);
      EXPECT_FALSE(JS_IsExceptionPending(cx));
    }
  }
}

}  // namespace
