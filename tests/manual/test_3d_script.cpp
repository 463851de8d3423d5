// The hand-written 3D natives through the host: createAsync across a forced collection, terrain
// descriptions (copied, detail maps clamped), bounding boxes, vertex attributes and cube
// sampler parameters, with the failures of each.
#include <string>

#include "bindings/jsb_engine2d_3d.h"
#include "engine/Log.h"
#include "engine/3d/CC3D.h"
#include "manual/3d/jsb_engine2d_3d_manual.h"
#include "manual/events_test_support.h"
#include "platform/base_tempdir.h"

namespace {

using namespace engine2d;

// Two objects: body has vertices (-1,-2,-3) and (4,5,6) and two texture coordinates; flag has the
// single vertex (0,9,0). The box checked later spans both meshes, so its max y is flag's 9, not
// body's 5.
const char* const kModel =
    "# two meshes\n"
    "o body\nv -1 -2 -3\nv 4 5 6\nvt 0 0\nvt 1 1\n"
    "o flag\nv 0 9 0\n";

// Adds the 3D bindings to the running scene of the events fixture. It writes the model, a height
// map and six cube faces into a temporary directory, and defines the globals `dir` and `message`
// for the scripts.
class Script3DTest : public EventsTest {
 protected:
  void SetUp() override {
    EventsTest::SetUp();
    JS::RootedObject global(cx, core->getGlobalObject());
    register_all_engine2d_3d(cx, global);
    jsb_register_3d_manual(cx, global);
    dir.write("ship.obj", kModel);
    // Only the presence of this file matters to the terrain tests: when the height map path has no
    // file, create returns null.
    dir.write("height.png", "height map");
    for (const char* face : {"px", "nx", "py", "ny", "pz", "nz"}) dir.write(std::string(face) + ".png", "face");
    const std::string prelude = "var dir = '" + dir.path() +
                                "/'; function message(f) { try { f(); return 'none'; }"
                                " catch (e) { return String(e.message || e); } }";
    evalValue(prelude.c_str());
  }
  Terrain* terrainOf(const char* source) {
    JS::RootedValue v(cx, evalValue(source));
    return v.isObject() ? jsb::nativeOf<Terrain>(&v.toObject()) : nullptr;
  }

  TempDir dir;
};

// The parameter and the target are only held by the pending load: a collection before it
// completes must not take them.
TEST_F(Script3DTest, CreateAsyncSurvivesACollectionBeforeItCompletes) {
  // Later counts are compared with this baseline, not with zero.
  const std::size_t rootsBefore = scripthost::namedRootCount();
  // The loads start inside a function, so afterwards only the pending loads refer to their targets
  // and parameters. The four loads are: target {name: 'four'} with parameter {mark: 4}; the
  // textured form; a missing file with a null target and an array parameter; and the textured form
  // with no parameter.
  evalValue("var seen = [];"
            "(function () {"
            "  jsb.Sprite3D.createAsync(dir + 'ship.obj', function (sprite, p) {"
            "    seen.push([this.name, sprite instanceof jsb.Sprite3D, sprite.getMeshCount(), p.mark].join(':'));"
            "  }, {name: 'four'}, {mark: 4});"
            "  jsb.Sprite3D.createAsync(dir + 'ship.obj', dir + 'skin.png', function (sprite, p) {"
            "    seen.push([this.name, sprite.getTexturePath() === dir + 'skin.png', p.mark].join(':'));"
            "  }, {name: 'five'}, {mark: 5});"
            "  jsb.Sprite3D.createAsync(dir + 'none.obj', function (sprite, p) {"
            "    seen.push(['missing', sprite, p.length].join(':'));"
            "  }, null, [1, 2, 3]);"
            // The textured form without its parameter: the texture is not taken for the callback.
            "  jsb.Sprite3D.createAsync(dir + 'ship.obj', dir + 'skin.png', function (sprite, p) {"
            "    seen.push([this.name, sprite.getTexturePath() === dir + 'skin.png', p].join(':'));"
            "  }, {name: 'textured'});"
            "})();");
  EXPECT_GT(scripthost::namedRootCount(), rootsBefore);
  // These collections run before any frame has been stepped, so no load has finished yet. The
  // targets and parameters must survive on the roots alone.
  fullGC();
  fullGC();
  // A collection does not run callbacks; only frames do.
  EXPECT_EQ(evalString("seen.join()"), "");
  // Each load is handed to the engine thread, a few milliseconds of them a frame: on a loaded
  // machine the last may come a frame later.
  for (int frame = 0; frame < 1000 && evalInt("seen.length") < 4; ++frame) frames(1);
  // The results are sorted because the loads may finish in any order. ship.obj has two objects, so
  // four:true:2:4. The missing file gives a null sprite, which joins as empty, next to the array
  // length 3. The load with no parameter leaves p undefined, which also joins as empty.
  EXPECT_EQ(evalString("seen.slice().sort().join()"), "five:true:5,four:true:2:4,missing::3,textured:true:");
  // Once its callback has run, each load has released its roots.
  EXPECT_EQ(scripthost::namedRootCount(), rootsBefore);
  // A load holds its values until its callback has run, then lets them go.
  evalValue("jsb.Sprite3D.createAsync(dir + 'ship.obj', function () { seen.push('later'); }, {}, {});");
  // One pending load is enough to raise the count again.
  EXPECT_GT(scripthost::namedRootCount(), rootsBefore);
  for (int frame = 0; frame < 1000 && evalInt("seen.length") < 5; ++frame) frames(1);
  EXPECT_EQ(evalInt("seen.length"), 5);
  EXPECT_EQ(scripthost::namedRootCount(), rootsBefore);
  // Only four or five arguments are accepted: three and six fail on the count before any argument
  // is converted.
  EXPECT_EQ(evalString("message(function () { jsb.Sprite3D.createAsync(1, 2, 3); })"), "wrong number of arguments");
  EXPECT_EQ(evalString("message(function () { jsb.Sprite3D.createAsync(1, 2, 3, 4, 5, 6); })"),
            "wrong number of arguments");
  // With a function second, this is the untextured form, and 7 in the target place fails
  // conversion.
  EXPECT_EQ(evalString("message(function () { jsb.Sprite3D.createAsync('m', function () {}, 7, 1); })"),
            "Error processing arguments");
  // The second argument picks the form. A string there makes argument 3 the callback; an object
  // there leaves argument 2 as the callback, and the message names that position.
  EXPECT_EQ(evalString("message(function () { jsb.Sprite3D.createAsync('m', 't', 'not a function', null); })"),
            "jsb.Sprite3D.createAsync: argument 3 (callback) is not a function");
  EXPECT_EQ(evalString("message(function () { jsb.Sprite3D.createAsync('m', {}, null, 1); })"),
            "jsb.Sprite3D.createAsync: argument 2 (callback) is not a function");
}

TEST_F(Script3DTest, TerrainCopiesItsDescription) {
  evalValue("var desc = {heightMap: dir + 'height.png', alphaMap: 'alpha.png', chunkSize: {width: 16, height: 8},"
            " mapHeight: 3, mapScale: 0.5, detailMap: [{file: 'grass.png', size: 10}, {file: 'rock.png', size: 20}]};");
  // The terrain is added to the scene so that it is still held after frames(1) drains the pool
  // below.
  Terrain* terrain = terrainOf("var t = jsb.Terrain.create(desc); scene.addChild(t); t");
  ASSERT_NE(terrain, nullptr);
  // The description and its texts may go: the terrain has its own copy.
  evalValue("desc.alphaMap = 'other'; desc = null;");
  fullGC();
  frames(1);
  const Terrain::TerrainData& data = terrain->getTerrainData();
  EXPECT_EQ(data.heightMap, dir.path() + "/height.png");
  ASSERT_NE(data.alphaMap, nullptr);
  // alphaMap is a C string inside the copy, and it still reads the text given at creation, not
  // 'other'.
  EXPECT_STREQ(data.alphaMap, "alpha.png");
  EXPECT_FLOAT_EQ(data.chunkSize.width, 16.f);
  EXPECT_FLOAT_EQ(data.chunkSize.height, 8.f);
  EXPECT_FLOAT_EQ(data.mapHeight, 3.f);
  EXPECT_FLOAT_EQ(data.mapScale, 0.5f);
  // skirtHeightRatio was not in the description and keeps 1.
  EXPECT_FLOAT_EQ(data.skirtHeightRatio, 1.f);
  ASSERT_EQ(data.detailMapCount, 2);
  EXPECT_EQ(data.detailMaps[0].file, "grass.png");
  EXPECT_FLOAT_EQ(data.detailMaps[0].size, 10.f);
  EXPECT_EQ(data.detailMaps[1].file, "rock.png");
  EXPECT_FLOAT_EQ(data.detailMaps[1].size, 20.f);
  // With no second argument the crack type is INCREASE_LOWER; passing 0 as the second gives SKIRT,
  // as shown below.
  EXPECT_EQ(terrain->getCrackFixedType(), Terrain::CrackFixedType::INCREASE_LOWER);
  EXPECT_TRUE(evalBool("t instanceof jsb.Terrain"));

  // alphaMap 7 is converted to the text '7', and an empty detailMap gives a count of 0.
  Terrain* skirt = terrainOf("jsb.Terrain.create({heightMap: dir + 'height.png', alphaMap: 7,"
                             " chunkSize: {width: 1, height: 1}, mapHeight: 1, mapScale: 1, detailMap: []}, 0)");
  ASSERT_NE(skirt, nullptr);
  EXPECT_EQ(skirt->getCrackFixedType(), Terrain::CrackFixedType::SKIRT);
  EXPECT_STREQ(skirt->getTerrainData().alphaMap, "7");
  EXPECT_EQ(skirt->getTerrainData().detailMapCount, 0);
  // A height map with no file makes create return null rather than throw; detailMap is left out
  // entirely here.
  EXPECT_TRUE(evalBool("jsb.Terrain.create({heightMap: dir + 'nothing.png', alphaMap: '',"
                       " chunkSize: {width: 1, height: 1}, mapHeight: 1, mapScale: 1}) === null"));
}

// Four detail-map slots: a longer array is cut to four; an element that does not convert keeps
// its default and leaves no error behind.
TEST_F(Script3DTest, DetailMapsAreClampedAndBadOnesKeepTheirDefault) {
  // Seven elements, the second of which is a text. Slots 0 to 3 are filled, slot 1 keeps
  // DetailMap's defaults, and elements 4 to 6 are dropped.
  Terrain* terrain = terrainOf(
      "jsb.Terrain.create({heightMap: dir + 'height.png', alphaMap: 'a', chunkSize: {width: 1, height: 1},"
      " mapHeight: 1, mapScale: 1, detailMap: [0, 1, 2, 3, 4, 5, 6].map(function (i) {"
      "  return i === 1 ? 'not a detail map' : {file: 'd' + i, size: i}; })})");
  ASSERT_NE(terrain, nullptr);
  const Terrain::TerrainData& data = terrain->getTerrainData();
  EXPECT_EQ(data.detailMapCount, 4);
  EXPECT_EQ(data.detailMaps[0].file, "d0");
  EXPECT_EQ(data.detailMaps[1].file, "");
  EXPECT_FLOAT_EQ(data.detailMaps[1].size, Terrain::DetailMap().size);
  EXPECT_EQ(data.detailMaps[3].file, "d3");
  // The failed element leaves no exception pending on the context.
  EXPECT_FALSE(JS_IsExceptionPending(cx));
}

TEST_F(Script3DTest, TerrainDescriptionFailures) {
  // The log is captured while this object lives; the failure below must be reported through the
  // binding error and not logged.
  LogCapture log;
  // chunkSize is missing from the description.
  EXPECT_EQ(evalString("message(function () { jsb.Terrain.create({heightMap: 'h', alphaMap: 'a',"
                       " mapHeight: 1, mapScale: 1, detailMap: []}); })"),
            "Error processing arguments");
  // The host keeps the name of the converter that failed.
  EXPECT_EQ(scripthost::lastBindingError().function, "jsval_to_TerrainData");
  EXPECT_EQ(log.count(), 0u) << log.text();
  EXPECT_EQ(evalString("message(function () { jsb.Terrain.create(5); })"), "Error processing arguments");
  // One or two arguments are accepted; none and three fail on the count.
  EXPECT_EQ(evalString("message(function () { jsb.Terrain.create(); })"), "wrong number of arguments");
  EXPECT_EQ(evalString("message(function () { jsb.Terrain.create({}, 1, 2); })"), "wrong number of arguments");
}

TEST_F(Script3DTest, BoxesAttributesAndCubeParameters) {
  evalValue("var s = jsb.Sprite3D.create(dir + 'ship.obj'); var box = s.getAABB();");
  // min comes from body's first vertex; max x and z come from body's second vertex, and max y 9
  // comes from flag.
  EXPECT_EQ(evalString("[box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z].join()"), "-1,-2,-3,4,9,6");
  EXPECT_EQ(evalString("Object.keys(box).join()"), "min,max");
  EXPECT_EQ(evalString("message(function () { s.getAABB(1); })"), "wrong number of arguments");
  // A plain object as this has no native behind it.
  EXPECT_EQ(evalString("message(function () { s.getAABB.call({}); })"), "Invalid Native Object");

  // Reads the four fields of one vertex attribute as 'size,type,vertexAttrib,attribSizeBytes'.
  auto attribute = [this](const char* call) {
    return evalString((std::string("var a = ") + call +
                       "; [a.size, a.type, a.vertexAttrib, a.attribSizeBytes].join()")
                          .c_str());
  };
  // The first attribute has 3 components in 12 bytes; the next has 2 components in 8 bytes, so
  // each component takes 4 bytes.
  EXPECT_EQ(attribute("s.getMeshByIndex(0).getMeshVertexAttribute(0)"), "3,5126,0,12");
  EXPECT_EQ(attribute("s.getMeshByIndex(0).getMeshVertexAttribute(1)"), "2,5126,2,8");
  // Index 2 (past the two attributes), -1 and 1e10 all give an all-zero attribute instead of
  // throwing.
  EXPECT_EQ(attribute("s.getMesh().getMeshVertexAttribute(2)"), "0,0,0,0");  // past the end
  EXPECT_EQ(attribute("s.getMesh().getMeshVertexAttribute(-1)"), "0,0,0,0");
  EXPECT_EQ(attribute("s.getMeshByName('flag').getMeshVertexAttribute(1e10)"), "0,0,0,0");
  // A mesh index out of range gives null.
  EXPECT_TRUE(evalBool("s.getMeshByIndex(7) === null"));
  EXPECT_EQ(evalString("message(function () { s.getMesh().getMeshVertexAttribute('abc'); })"),
            "js_engine2d_3d_Mesh_getMeshVertexAttribute : Error processing arguments");
  EXPECT_EQ(evalString("message(function () { s.getMesh().getMeshVertexAttribute(); })"),
            "js_engine2d_3d_Mesh_getMeshVertexAttribute : wrong number of arguments: 0, was expecting 1");
  // The sprite is not a mesh, so it fails as this.
  EXPECT_EQ(evalString("message(function () { s.getMesh().getMeshVertexAttribute.call(s, 0); })"),
            "js_engine2d_3d_Mesh_getMeshVertexAttribute : Invalid Native Object");

  // The four numbers are expected to reach the native unchanged, as the reads below check.
  evalValue("var cube = jsb.TextureCube.create(dir + 'px.png', dir + 'nx.png', dir + 'py.png', dir + 'ny.png',"
            " dir + 'pz.png', dir + 'nz.png'); cube.setTexParameters(9728, 9729, 10497, 33648);");
  JS::RootedValue cube(cx, evalValue("cube"));
  auto* native = jsb::nativeOf<TextureCube>(&cube.toObject());
  ASSERT_NE(native, nullptr);
  const TextureCube::TexParams& p = native->getTexParameters();
  EXPECT_EQ(p.minFilter, 9728u);
  EXPECT_EQ(p.magFilter, 9729u);
  EXPECT_EQ(p.wrapS, 10497u);
  EXPECT_EQ(p.wrapT, 33648u);
  EXPECT_EQ(evalString("message(function () { cube.setTexParameters(1, 2, 3); })"),
            "wrong number of arguments: 3, was expecting 4");
  // NaN in the fourth place fails conversion, and the values set earlier stay, minFilter among
  // them.
  EXPECT_EQ(evalString("message(function () { cube.setTexParameters(1, 2, 3, NaN); })"),
            "Error processing arguments");
  EXPECT_EQ(native->getTexParameters().minFilter, 9728u);
  // A sprite as this is not a TextureCube.
  EXPECT_EQ(evalString("message(function () { cube.setTexParameters.call(s, 1, 2, 3, 4); })"),
            "Invalid Native Object");
}

}  // namespace
