// The 3D stand-in without scripts: models and their meshes, attribute bounds, loads completed on
// the scheduler, and terrains that keep their own copy of the description.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/3d/CC3D.h"
#include "engine/Director.h"
#include "engine/Scheduler.h"
#include "platform/base_tempdir.h"

namespace {

using namespace engine2d;

class Engine3DTest : public ::testing::Test {
 protected:
  void TearDown() override { PoolManager::drain(); }
  TempDir dir;
};

TEST_F(Engine3DTest, ModelsMeshesAndAttributeBounds) {
  dir.write("m.obj", "v 0 0 0\nvn 0 0 1\nv 2 3 4\nvn 0 1 0\n");
  dir.write("bad.obj", "v 1 2\n");
  dir.write("empty.obj", "# nothing\n");
  EXPECT_EQ(Sprite3D::create(dir / "missing.obj"), nullptr);
  EXPECT_EQ(Sprite3D::create(dir / "bad.obj"), nullptr);
  EXPECT_EQ(Sprite3D::create(dir / "empty.obj"), nullptr);
  Sprite3D* sprite = Sprite3D::create(dir / "m.obj");
  ASSERT_NE(sprite, nullptr);
  ASSERT_EQ(sprite->getMeshCount(), 1);
  Mesh* mesh = sprite->getMesh();
  ASSERT_EQ(mesh->getMeshVertexAttribCount(), 2);  // positions and normals, no texture coordinates
  EXPECT_EQ(mesh->getMeshVertexAttribute(1).vertexAttrib, VERTEX_ATTRIB_NORMAL);
  EXPECT_EQ(mesh->getVertexSizeInBytes(), 24);
  for (int index : {-1, 2, 1 << 30}) {
    const MeshVertexAttrib a = mesh->getMeshVertexAttribute(index);
    EXPECT_EQ(a.size, 0) << index;
    EXPECT_EQ(a.attribSizeBytes, 0) << index;
  }
  EXPECT_EQ(sprite->getMeshByIndex(-1), nullptr);
  EXPECT_EQ(sprite->getMeshByIndex(1), nullptr);
  EXPECT_EQ(sprite->getAABB()._max, Vec3(2, 3, 4));
  EXPECT_EQ(sprite->getAABB()._min, Vec3(0, 0, 0));
}

// Each load is handed to the engine thread; an update gives handed work a few milliseconds, so on
// a loaded machine the second load may come an update later.
TEST_F(Engine3DTest, AsyncLoadsCompleteInTheUpdatesAfterTheCall) {
  dir.write("m.obj", "v 1 1 1\n");
  int calls = 0;
  Sprite3D* loaded = nullptr;
  void* seen = nullptr;
  int token = 0;
  Sprite3D::createAsync(dir / "m.obj", dir / "t.png", [&](Sprite3D* s, void* p) {
    ++calls;
    loaded = s;
    seen = p;
    if (s) s->retain();
  }, &token);
  Sprite3D::createAsync(dir / "none.obj", [&](Sprite3D* s, void*) { calls += s ? 100 : 10; }, nullptr);
  EXPECT_EQ(calls, 0);
  for (int update = 0; update < 1000 && calls != 11; ++update) Director::getInstance()->getScheduler()->update(0.f);
  EXPECT_EQ(calls, 11);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(seen, &token);
  EXPECT_EQ(loaded->getTexturePath(), dir / "t.png");
  loaded->release();
}

TEST_F(Engine3DTest, TerrainKeepsItsOwnCopyAndAtMostFourDetailMaps) {
  dir.write("h.png", "h");
  Terrain::TerrainData data;
  EXPECT_EQ(Terrain::create(data), nullptr);  // no height map
  data.heightMap = dir / "h.png";
  char* alpha = static_cast<char*>(std::malloc(8));
  std::strcpy(alpha, "alpha");
  data.alphaMap = alpha;
  data.detailMaps[3] = Terrain::DetailMap("d3", 3.f);
  data.detailMapCount = 9;
  Terrain* terrain = Terrain::create(data, Terrain::CrackFixedType::SKIRT);
  std::free(alpha);
  ASSERT_NE(terrain, nullptr);
  EXPECT_STREQ(terrain->getTerrainData().alphaMap, "alpha");
  EXPECT_EQ(terrain->getTerrainData().detailMapCount, 4);
  EXPECT_EQ(terrain->getTerrainData().detailMaps[3].file, "d3");
  data.detailMapCount = -2;
  data.alphaMap = nullptr;
  Terrain* other = Terrain::create(data);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->getTerrainData().detailMapCount, 0);
  EXPECT_EQ(other->getTerrainData().alphaMap, nullptr);
  EXPECT_EQ(other->getCrackFixedType(), Terrain::CrackFixedType::INCREASE_LOWER);
}

}  // namespace
