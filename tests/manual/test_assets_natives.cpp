// The file-utility, tile-layer, camera and draw-node natives from scripts, on real engine
// objects and real files in a temporary folder.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>  // getpid

#include "bindings/jsb_engine2d_renderer.h"
#include "manual/assets_natives_test_support.h"
#include "manual/events_test_support.h"

namespace {

namespace fs = std::filesystem;

class AssetNativesTest : public EventsTest {
 protected:
  // Runs `useDrawingClasses` and captures the singleton's search paths and resolution order before
  // `EventsTest::SetUp`, which supplies the `cx` and `core` used in the steps after it.
  void SetUp() override {
    jsb::useDrawingClasses();
    files = engine2d::FileUtils::getInstance();
    savedPaths = files->getSearchPaths();
    savedResolutions = files->getSearchResolutionsOrder();
    EventsTest::SetUp();
    JS::RootedObject global(cx, core->getGlobalObject());
    assetstest::expectAssetNativesRegistered(cx, global);
    // The folder name joins the process id and the test name, so separate processes and separate
    // tests each get a folder of their own.
    dir = fs::temp_directory_path() / ("asset_natives_" + std::to_string(getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    // Every test reaches the file utilities through this global `fu`.
    evalValue("var fu = cc.FileUtils.getInstance();");
  }
  // `FileUtils` is a singleton that outlives the test, so the saved search state is put back;
  // otherwise later tests would search folders that `remove_all` has just deleted.
  void TearDown() override {
    files->setSearchPaths(savedPaths);
    files->setSearchResolutionsOrder(savedResolutions);
    EventsTest::TearDown();
    fs::remove_all(dir);
  }
  // What a script throws (its message), or "no error".
  std::string thrown(const std::string& source) {
    // The try block's completion value is the string 'no error'. The catch uses `e && e.message`,
    // so a thrown null gives "null" and a thrown plain string gives "undefined".
    return evalString(("try { " + source + "; 'no error' } catch (e) { String(e && e.message) }").c_str());
  }
  // Binary mode writes bytes such as `\x00` and `\xff` unchanged. The temporary stream flushes and
  // closes at the end of the statement, before any script reads the file.
  void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // A non-number records a failure and yields NaN, and NaN compares unequal to everything, so a
  // following `EXPECT_EQ` fails too.
  double evalNumber(const std::string& source) {
    JS::RootedValue v(cx, evalValue(source.c_str()));
    EXPECT_TRUE(v.isNumber()) << source;
    return v.isNumber() ? v.toNumber() : NAN;
  }

  engine2d::FileUtils* files = nullptr;
  std::vector<std::string> savedPaths, savedResolutions;
  fs::path dir;
};

TEST_F(AssetNativesTest, DataFromFileIsACopyOfTheBytesInAUint8Array) {
  // The explicit length of 4 is needed because the literal begins with a NUL, which would
  // otherwise end the string at zero bytes.
  write(dir / "bytes.bin", std::string("\x00\x01\xff\x7f", 4));
  const std::string path = (dir / "bytes.bin").string();
  // Reading 255 for the `\xff` byte shows the bytes come back unsigned. `instanceof` shows the
  // result is a `Uint8Array`, not a plain array.
  EXPECT_EQ(evalString(("var d = fu.getDataFromFile('" + path +
                        "'); (d instanceof Uint8Array) + ' ' + Array.prototype.join.call(d, ',')")
                           .c_str()),
            "true 0,1,255,127");
  const std::string missing = (dir / "missing.bin").string();
  EXPECT_EQ(thrown("fu.getDataFromFile('" + missing + "')"), "get file(" + missing + ") data fails");
  // File-utility natives report their errors without a function-name prefix. The camera natives
  // below add one.
  EXPECT_EQ(thrown("fu.getDataFromFile('a', 'b')"), "wrong number of arguments: 2, was expecting 1");
  EXPECT_EQ(thrown("fu.getDataFromFile({})"), "Error processing arguments");
  // Calling the method on a plain object, which has no native behind it, is refused before its
  // argument is looked at.
  EXPECT_EQ(thrown("cc.FileUtils.prototype.getDataFromFile.call({}, 'x')"), "Invalid Native Object");
}

TEST_F(AssetNativesTest, SearchPathsAndResolutionsRoundTripAndFindFiles) {
  // `root` ends in a slash, so `root + "res"` names the folder just written.
  const std::string root = dir.string() + "/";
  write(dir / "res" / "hd" / "card.txt", "hd card");
  write(dir / "res" / "card.txt", "plain card");
  // The number is skipped; every path comes back with its slash, the default root stays last.
  evalValue(("fu.setSearchPaths(['" + root + "res', 5, '" + root + "other/']);").c_str());
  EXPECT_EQ(evalString("fu.getSearchPaths().join('|')"),
            root + "res/|" + root + "other/|" + files->getDefaultResourceRootPath());
  // The native side also holds exactly three paths, so the number 5 was dropped rather than stored
  // as some path.
  EXPECT_EQ(files->getSearchPaths().size(), 3u);
  const std::string card = (dir / "res" / "card.txt").string();
  // The relative name resolves through `res/`. No resolution folder is set yet, so the plain copy
  // is found.
  EXPECT_EQ(evalString("String.fromCharCode.apply(null, fu.getDataFromFile('card.txt'))"), "plain card");

  evalValue("fu.setSearchResolutionsOrder(['hd']);");
  // 'hd' comes back as 'hd/' with an empty entry appended. A lookup therefore tries `res/hd/`
  // first and then `res/` itself, which is why the next read finds the hd copy.
  EXPECT_EQ(evalString("JSON.stringify(fu.getSearchResolutionsOrder())"), "[\"hd/\",\"\"]");
  EXPECT_EQ(evalString("String.fromCharCode.apply(null, fu.getDataFromFile('card.txt'))"), "hd card");

  // A string is not an array: the conversion's message is the one raised.
  EXPECT_EQ(thrown("fu.setSearchPaths('res')"), "Object must be an array");
  EXPECT_EQ(thrown("fu.setSearchResolutionsOrder()"), "wrong number of arguments: 0, was expecting 1");
  EXPECT_EQ(thrown("fu.getSearchPaths(1)"), "wrong number of arguments: 1, was expecting 0");
  // None of the three failed calls changed the stored search paths.
  EXPECT_EQ(files->getSearchPaths().size(), 3u);
}

TEST_F(AssetNativesTest, DictionaryFromAPropertyListFile) {
  write(dir / "table.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>name</key><string>Dou &amp; Di</string><key>seats</key><integer>3</integer>"
        "<key>rate</key><real>1.5</real><key>open</key><true/>"
        "<key>cards</key><array><integer>1</integer><dict><key>suit</key><string>hearts</string></dict></array>"
        "<key>rules</key><dict><key>bomb</key><false/></dict></dict></plist>");
  // The `string` element is never closed, so this file is not well-formed XML.
  write(dir / "broken.plist", "<plist><dict><key>a</key><string>x</dict>");
  // The `&amp;` entity is decoded, and `integer` becomes a JS number rather than a string. Nested
  // arrays and dicts become arrays and objects, and the top level has exactly six keys.
  EXPECT_EQ(evalString(("var d = fu.createDictionaryWithContentsOfFile('" + (dir / "table.plist").string() +
                        "'); [d.name, d.seats, d.rate, d.open, d.cards.length, d.cards[0], d.cards[1].suit, "
                        "d.rules.bomb, typeof d.seats, Object.keys(d).length].join('|')")
                           .c_str()),
            "Dou & Di|3|1.5|true|2|1|hearts|false|number|6");
  // Malformed or missing: an empty dictionary.
  EXPECT_EQ(evalInt(("Object.keys(fu.createDictionaryWithContentsOfFile('" + (dir / "broken.plist").string() +
                     "')).length")
                        .c_str()),
            0);
  // A file that does not exist gives the same empty dictionary as a broken one, not an exception.
  EXPECT_EQ(evalInt("Object.keys(fu.createDictionaryWithContentsOfFile('/nonexistent.plist')).length"), 0);
  EXPECT_EQ(thrown("fu.createDictionaryWithContentsOfFile()"), "wrong number of arguments: 0, was expecting 1");
}

TEST_F(AssetNativesTest, PropertyListsNestedTooDeeplyAreRefused) {
  // One top-level dict wraps 100 nested dicts, each opened under a key `k` and all closed in
  // order, so the document is well-formed and only its depth is at issue.
  std::string deep = "<plist><dict>";
  for (int i = 0; i < 100; ++i) deep += "<key>k</key><dict>";
  for (int i = 0; i < 100; ++i) deep += "</dict>";
  deep += "</dict></plist>";
  write(dir / "deep.plist", deep);
  // This checks the native reader directly: the whole map comes back empty, not a map truncated at
  // some depth.
  EXPECT_TRUE(files->getValueMapFromFile((dir / "deep.plist").string()).empty());
}

TEST_F(AssetNativesTest, TilesAndTileFlagsOfALayer) {
  // 10 x 5 tiles; tile (2, 1) is flipped both ways, tile (9, 4) diagonally.
  evalValue("var tiles = []; for (var i = 0; i < 50; ++i) tiles.push(i + 1);"
            "tiles[12] = (0xC0000000 | 13) >>> 0; tiles[49] = (0x20000000 | 50) >>> 0;"
            "var layer = cc.TMXLayer.create({width: 10, height: 5}, tiles);");
  // Tiles are stored row by row, so index = y * width + x. (2, 1) gives 12 and (9, 4) gives 49.
  // `>>> 0` turns the signed result of `|` into an unsigned value, so t[12] is 0xC0000000 + 13 =
  // 3221225485.
  EXPECT_EQ(evalString("var t = layer.getTiles(); (t instanceof Uint32Array) + ' ' + t.length + ' ' + t[0] + ' ' + "
                       "t[12] + ' ' + t[49]"),
            "true 50 1 3221225485 536870962");
  // Only the flag bits are returned: 3221225485 minus the tile id 13 leaves 0xC0000000 =
  // 3221225472.
  EXPECT_EQ(evalNumber("layer.getTileFlagsAt({x: 2, y: 1})"), 3221225472.0);
  EXPECT_EQ(evalNumber("layer.getTileFlagsAt({x: 9, y: 4})"), 536870912.0);
  // (3, 1) is index 13, holding plain id 14 with no flag bits set.
  EXPECT_EQ(evalNumber("layer.getTileFlagsAt({x: 3, y: 1})"), 0.0);
  // Outside the layer (or not a number): no tile, no flags, and nothing read outside the tiles.
  for (const char* outside : {"{x: 10, y: 0}", "{x: 0, y: 5}", "{x: -1, y: 0}", "{x: 1e9, y: 1e9}",
                              "{x: NaN, y: 2}", "{x: -1e12, y: 3}"})
    EXPECT_EQ(evalNumber(std::string("layer.getTileFlagsAt(") + outside + ")"), 0.0) << outside;
  // Not a point: the tile at (0, 0).
  evalValue("var corner = cc.TMXLayer.create({width: 2, height: 2}, [0x80000001 >>> 0]);");
  // This layer is given a single tile, at index 0, so a non-point argument read at (0, 0) finds
  // 0x80000001. Its flag bits are 0x80000000 = 2147483648.
  EXPECT_EQ(evalNumber("corner.getTileFlagsAt('x')"), 2147483648.0);
  EXPECT_EQ(thrown("layer.getTileFlagsAt()"), "wrong number of arguments");
  EXPECT_EQ(thrown("layer.getTiles(1)"), "wrong number of arguments: 1, was expecting 0");
  EXPECT_EQ(thrown("cc.TMXLayer.prototype.getTiles.call({})"), "Invalid Native Object");
  // A layer with width 0 has no tiles, and `getTiles` returns an empty array rather than failing.
  EXPECT_EQ(evalInt("cc.TMXLayer.create({width: 0, height: 3}, []).getTiles().length"), 0);
}

TEST_F(AssetNativesTest, CameraUnprojectsAndTestsBoxesAgainstItsFrustum) {
  // Orthographic volume 100 x 50 from the origin looking down -z, near 1, far 101: a screen
  // point (sx, sy) of a W x H viewport is world (100 sx / W, 50 - 50 sy / H); depth 0 is the
  // near plane (z = -1) and 1 the far one (z = -101).
  evalValue("var cam = cc.Camera.createOrthographic(100, 50, 1, 101);");
  // Worked through the formula above: x = 100 * 50 / 200 = 25, y = 50 - 50 * 25 / 100 = 37.5, and
  // depth 0 gives z = -1.
  EXPECT_EQ(evalString("var p = cam.unproject({width: 200, height: 100}, {x: 50, y: 25, z: 0});"
                       "[p.x, p.y, p.z].map(function (n) { return n.toFixed(3); }).join(' ')"),
            "25.000 37.500 -1.000");
  // The bottom-right corner with depth 1: x = 100, y = 50 - 0 = 50, z = -101.
  EXPECT_EQ(evalString("var q = cam.unproject({width: 200, height: 100}, {x: 200, y: 0, z: 1});"
                       "[q.x, q.y, q.z].map(function (n) { return n.toFixed(3); }).join(' ')"),
            "100.000 50.000 -101.000");
  // One argument: the director's design size is the viewport.
  auto* camera = jsb::nativeOf<engine2d::Camera>(&evalValue("cam").toObject());
  ASSERT_NE(camera, nullptr);
  const engine2d::Vec3 expected = camera->unproject(engine2d::Vec3(10.f, 20.f, 0.5f));
  evalValue("var r = cam.unproject({x: 10, y: 20, z: 0.5});");
  EXPECT_FLOAT_EQ(static_cast<float>(evalNumber("r.x")), expected.x);
  EXPECT_FLOAT_EQ(static_cast<float>(evalNumber("r.y")), expected.y);
  EXPECT_FLOAT_EQ(static_cast<float>(evalNumber("r.z")), expected.z);
  EXPECT_EQ(thrown("cam.unproject({width: 1, height: 1}, {x: 0, y: 0, z: 0}, 3)"),
            "js_engine2d_Camera_unproject : wrong number of arguments: 3, was expecting 2");
  // A NaN coordinate is refused as a conversion error instead of being passed to the camera.
  EXPECT_EQ(thrown("cam.unproject({x: 0, y: NaN, z: 0})"), "js_engine2d_Camera_unproject : Error processing arguments");

  // The box lies inside x 0..100 and y 0..50, and its z range -50..-40 lies between -1 and -101.
  EXPECT_TRUE(evalBool("cam.isVisibleInFrustum({min: {x: 10, y: 10, z: -50}, max: {x: 20, y: 20, z: -40}})"));
  // Positive z is behind a camera looking down -z.
  EXPECT_FALSE(evalBool("cam.isVisibleInFrustum({min: {x: 10, y: 10, z: 10}, max: {x: 20, y: 20, z: 20}})"));
  // x from 200 to 220 lies beyond the volume's width of 100.
  EXPECT_FALSE(evalBool("cam.isVisibleInFrustum({min: {x: 200, y: 10, z: -50}, max: {x: 220, y: 20, z: -40}})"));
  EXPECT_EQ(thrown("cam.isVisibleInFrustum({min: {x: NaN, y: 0, z: 0}, max: {x: 1, y: 1, z: 1}})"),
            "js_engine2d_Camera_isVisibleInFrustum : Error processing arguments");
  EXPECT_EQ(thrown("cam.isVisibleInFrustum(5)"), "js_engine2d_Camera_isVisibleInFrustum : Error processing arguments");
  EXPECT_EQ(thrown("cam.isVisibleInFrustum()"),
            "js_engine2d_Camera_isVisibleInFrustum : wrong number of arguments: 0, was expecting 1");
  EXPECT_EQ(thrown("cc.Camera.prototype.unproject.call({}, {x: 0, y: 0, z: 0})"),
            "js_engine2d_Camera_unproject : Invalid Native Object");
}

TEST_F(AssetNativesTest, DrawPolyTakesThePointsOfAScriptArray) {
  evalValue("var d = cc.DrawNode.create(); var red = {r: 255, g: 0, b: 0, a: 255};");
  auto* node = jsb::nativeOf<engine2d::DrawNode>(&evalValue("d").toObject());
  ASSERT_NE(node, nullptr);
  evalValue("d.drawPoly([{x: 0, y: 0}, {x: 10, y: 0}, {x: 10, y: 10}, {x: 0, y: 10}], red, 0, red);");
  // Records the vertex count after one real polygon, so the later calls can be checked against it.
  const std::size_t square = node->getVertexCount();
  EXPECT_GT(square, 0u);
  evalValue("d.drawPoly([], red, 0, red);");  // zero vertices reach the engine: nothing drawn
  EXPECT_EQ(node->getVertexCount(), square);

  // A single point object, not an array, is refused with this message.
  EXPECT_EQ(thrown("d.drawPoly({x: 0, y: 0}, red, 0, red)"), "Vertex should be anArray object");
  // One non-object entry in the middle of the array fails the whole conversion.
  EXPECT_EQ(thrown("d.drawPoly([{x: 0, y: 0}, 7, {x: 1, y: 1}], red, 0, red)"), "Error processing arguments");
  // A fill colour given as a string fails at a separate parsing step with its own message.
  EXPECT_EQ(thrown("d.drawPoly([{x: 0, y: 0}], 'red', 0, red)"), "Error parsing arguments");
  EXPECT_EQ(thrown("d.drawPoly([], red, 0)"), "wrong number of arguments: 3, was expecting 4");
  EXPECT_EQ(thrown("cc.DrawNode.prototype.drawPoly.call({}, [], red, 0, red)"), "Invalid Native Object");
  // A length set by hand claims four billion points: the buffer grows only with the points that
  // are there, so the hole after them ends the call with a message, not with the allocation.
  EXPECT_EQ(thrown("var many = [{x: 0, y: 0}, {x: 1, y: 0}]; many.length = 4294967295; d.drawPoly(many, red, 0, red)"),
            "Error processing arguments");
  // None of the failed calls added vertices to the node.
  EXPECT_EQ(node->getVertexCount(), square);
}

}  // namespace
