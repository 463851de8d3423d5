/*
 * Reads a text model file into one or more meshes of interleaved float vertices, and builds
 * sprites, cube textures and terrains from checked inputs. Sprite3D::initWithFile sorts the file's
 * lines by mesh into MeshLines records. buildMesh turns each record into a Mesh with its attribute
 * list, and the sprite retains each mesh and merges their boxes into its own. Mesh::getAABB relies
 * on buildMesh putting the position first in every vertex. A failed Sprite3D is deleted, and a
 * failed cube or terrain is never allocated.
 */
#include "engine/3d/CC3D.h"

#include <algorithm>
#include <sstream>

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/Scheduler.h"

namespace engine2d {

Mesh* Mesh::create(const std::string& name, const std::vector<MeshVertexAttrib>& attributes,
                   const std::vector<float>& vertices) {
  auto* mesh = new Mesh();
  mesh->_name = name;
  mesh->_attributes = attributes;
  mesh->_vertices = vertices;
  mesh->autorelease();
  return mesh;
}

MeshVertexAttrib Mesh::getMeshVertexAttribute(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= _attributes.size()) return MeshVertexAttrib{};
  return _attributes[static_cast<std::size_t>(index)];
}

int Mesh::getVertexSizeInBytes() const {
  int bytes = 0;
  // The sum of every attribute's byte size: position, texture coordinate and normal give 12 + 8 +
  // 12 = 32 bytes.
  for (const MeshVertexAttrib& a : _attributes) bytes += a.attribSizeBytes;
  return bytes;
}

AABB Mesh::getAABB() const {
  AABB box;
  // The stride is counted in floats, so 32 bytes gives 8, and the position is the first three
  // floats of each vertex. Fewer than 3 floats cannot hold a position, so the box stays
  // default-constructed.
  const int stride = getVertexSizeInBytes() / static_cast<int>(sizeof(float));
  if (stride < 3) return box;
  std::vector<Vec3> points;
  // The bound i + stride <= size stops before a trailing partial vertex: 20 floats with stride 8
  // yield two points.
  for (std::size_t i = 0; i + static_cast<std::size_t>(stride) <= _vertices.size(); i += static_cast<std::size_t>(stride))
    points.emplace_back(_vertices[i], _vertices[i + 1], _vertices[i + 2]);
  if (!points.empty()) {
    box.set(points[0], points[0]);
    box.updateMinMax(points.data(), points.size());
  }
  return box;
}

// ---------------------------------------------------------------------------------------------

namespace {

// One mesh's statements in file order; texture coordinates and normals pair with positions by
// index.
struct MeshLines {
  std::string name;
  std::vector<Vec3> positions;
  std::vector<Vec2> texCoords;
  std::vector<Vec3> normals;
};

// A float attribute of `size` components at the slot; size 3 gives 12 bytes.
MeshVertexAttrib attribute(int slot, int size) {
  MeshVertexAttrib a;
  a.size = size;
  a.type = kVertexComponentFloat;
  a.vertexAttrib = slot;
  a.attribSizeBytes = size * static_cast<int>(sizeof(float));
  return a;
}

// One mesh of a model: positions, then the texture coordinates and normals where every vertex
// has one.
Mesh* buildMesh(const MeshLines& lines) {
  const std::size_t count = lines.positions.size();
  // Coordinates or normals are used only when there is exactly one per position: 4 positions with
  // 3 coordinates drop the coordinates and the texture attribute.
  const bool tex = lines.texCoords.size() == count;
  const bool normals = lines.normals.size() == count;
  std::vector<MeshVertexAttrib> attributes{attribute(VERTEX_ATTRIB_POSITION, 3)};
  if (tex) attributes.push_back(attribute(VERTEX_ATTRIB_TEX_COORD, 2));
  if (normals) attributes.push_back(attribute(VERTEX_ATTRIB_NORMAL, 3));
  std::vector<float> vertices;
  // Vertices are interleaved in the attribute list's order, so each one is 3, 5, 6 or 8 floats.
  for (std::size_t i = 0; i < count; ++i) {
    vertices.insert(vertices.end(), {lines.positions[i].x, lines.positions[i].y, lines.positions[i].z});
    if (tex) vertices.insert(vertices.end(), {lines.texCoords[i].x, lines.texCoords[i].y});
    if (normals) vertices.insert(vertices.end(), {lines.normals[i].x, lines.normals[i].y, lines.normals[i].z});
  }
  return Mesh::create(lines.name, attributes, vertices);
}

}  // namespace

Sprite3D::~Sprite3D() {
  for (Mesh* mesh : _meshes) mesh->release();
}

Sprite3D* Sprite3D::create() {
  auto* sprite = new Sprite3D();
  sprite->autorelease();
  return sprite;
}

Sprite3D* Sprite3D::create(const std::string& modelPath) {
  auto* sprite = new Sprite3D();
  // A failed sprite is deleted at once instead of autoreleased, since it is never returned.
  if (!sprite->initWithFile(modelPath)) {
    delete sprite;
    return nullptr;
  }
  sprite->autorelease();
  return sprite;
}

Sprite3D* Sprite3D::create(const std::string& modelPath, const std::string& texturePath) {
  Sprite3D* sprite = create(modelPath);
  if (sprite) sprite->setTexture(texturePath);
  return sprite;
}

bool Sprite3D::initWithFile(const std::string& modelPath) {
  FileUtils* files = FileUtils::getInstance();
  if (modelPath.empty() || !files->isFileExist(modelPath)) {
    log("Sprite3D: model %s not found", modelPath.c_str());
    return false;
  }
  std::istringstream in(files->getStringFromFile(modelPath));
  // Starts with one mesh named "mesh" so vertex lines before any "o" statement have a place to go.
  std::vector<MeshLines> meshes(1);
  meshes[0].name = "mesh";
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    // Blank lines and words starting with '#' are skipped; other unknown statements match no
    // branch and are ignored.
    if (!(words >> kind) || kind[0] == '#') continue;
    if (kind == "o") {
      MeshLines next;
      words >> next.name;
      // An "o" before the current mesh has positions renames it instead of leaving an empty mesh;
      // an "o" without a name gives an empty name.
      if (meshes.back().positions.empty()) {
        meshes.back().name = next.name;
      } else {
        meshes.push_back(next);
      }
    } else if (kind == "v") {
      Vec3 p;
      // Too few or non-numeric values fail the whole load; no mesh has been built yet at this
      // point.
      if (!(words >> p.x >> p.y >> p.z)) return false;
      meshes.back().positions.push_back(p);
    } else if (kind == "vt") {
      Vec2 t;
      if (!(words >> t.x >> t.y)) return false;
      meshes.back().texCoords.push_back(t);
    } else if (kind == "vn") {
      Vec3 n;
      if (!(words >> n.x >> n.y >> n.z)) return false;
      meshes.back().normals.push_back(n);
    }
  }
  // Meshes without positions are skipped; the sprite's box takes the first mesh's box and merges
  // each later one.
  for (const MeshLines& lines : meshes) {
    if (lines.positions.empty()) continue;
    Mesh* mesh = buildMesh(lines);
    mesh->retain();
    _meshes.push_back(mesh);
    const AABB box = mesh->getAABB();
    if (_aabb.isEmpty()) {
      _aabb = box;
    } else {
      _aabb.merge(box);
    }
  }
  if (_meshes.empty()) {
    log("Sprite3D: model %s has no vertices", modelPath.c_str());
    return false;
  }
  _modelPath = modelPath;
  return true;
}

void Sprite3D::createAsync(const std::string& modelPath, const Callback& callback, void* param) {
  createAsync(modelPath, std::string(), callback, param);
}

void Sprite3D::createAsync(const std::string& modelPath, const std::string& texturePath, const Callback& callback,
                           void* param) {
  // Everything is captured by value so it outlives this call until the engine thread runs the
  // function.
  Director::getInstance()->getScheduler()->performFunctionInEngineThread([modelPath, texturePath, callback, param]() {
    Sprite3D* sprite = texturePath.empty() ? create(modelPath) : create(modelPath, texturePath);
    if (callback) callback(sprite, param);
  });
}

Mesh* Sprite3D::getMeshByIndex(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= _meshes.size()) return nullptr;
  return _meshes[static_cast<std::size_t>(index)];
}

Mesh* Sprite3D::getMeshByName(const std::string& name) const {
  for (Mesh* mesh : _meshes)
    if (mesh->getName() == name) return mesh;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------

TextureCube* TextureCube::create(const std::string& positiveX, const std::string& negativeX,
                                 const std::string& positiveY, const std::string& negativeY,
                                 const std::string& positiveZ, const std::string& negativeZ) {
  // Faces are checked in the order +X, -X, +Y, -Y, +Z, -Z, and the first empty or missing one ends
  // the call before allocation.
  const std::array<std::string, 6> faces{positiveX, negativeX, positiveY, negativeY, positiveZ, negativeZ};
  for (const std::string& face : faces) {
    if (face.empty() || !FileUtils::getInstance()->isFileExist(face)) {
      log("TextureCube: face %s not found", face.c_str());
      return nullptr;
    }
  }
  auto* cube = new TextureCube();
  cube->_faces = faces;
  cube->autorelease();
  return cube;
}

// ---------------------------------------------------------------------------------------------

Terrain* Terrain::create(const TerrainData& data, CrackFixedType crackFixedType) {
  if (data.heightMap.empty() || !FileUtils::getInstance()->isFileExist(data.heightMap)) {
    log("Terrain: height map %s not found", data.heightMap.c_str());
    return nullptr;
  }
  auto* terrain = new Terrain();
  terrain->_data = data;
  // The caller's alpha-map text may go once this returns.
  terrain->_alphaMap = data.alphaMap ? data.alphaMap : "";
  // The copied record is pointed at the terrain's own string; a null alpha map stays null.
  terrain->_data.alphaMap = data.alphaMap ? terrain->_alphaMap.c_str() : nullptr;
  // A count of 7 becomes 4 and -1 becomes 0.
  terrain->_data.detailMapCount = std::clamp(data.detailMapCount, 0, kMaxDetailMaps);
  terrain->_crackFixedType = crackFixedType;
  terrain->autorelease();
  return terrain;
}

}  // namespace engine2d
