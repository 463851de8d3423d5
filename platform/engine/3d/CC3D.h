#pragma once
// 3D nodes: sprites made from a model file with their meshes and bounding box, cube textures and
// terrains. A model file is text, one statement a line: "o NAME" starts a mesh, "v X Y Z" adds a
// position, "vt U V" a texture coordinate, "vn X Y Z" a normal ('#' starts a comment). A mesh
// has a position attribute and, when its lines give them, texture coordinates and normals.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/Math3D.h"
#include "engine/Node.h"
#include "engine/Ref.h"
#include "engine/Types.h"
#include "engine/renderer/Texture2D.h"

namespace engine2d {

// Attribute slots of a mesh's vertices, and the component type of every attribute.
enum MeshVertexSlot : int {
  VERTEX_ATTRIB_POSITION = 0,
  VERTEX_ATTRIB_TEX_COORD = 2,
  VERTEX_ATTRIB_NORMAL = 6,
};
constexpr uint32_t kVertexComponentFloat = 0x1406;  // GL_FLOAT

class Mesh : public Ref {
 public:
  static Mesh* create(const std::string& name, const std::vector<MeshVertexAttrib>& attributes,
                      const std::vector<float>& vertices);

  const std::string& getName() const { return _name; }
  int getMeshVertexAttribCount() const { return static_cast<int>(_attributes.size()); }
  // The attribute at the index; an empty attribute (all zero) for an index out of range.
  MeshVertexAttrib getMeshVertexAttribute(int index) const;
  int getVertexSizeInBytes() const;
  const std::vector<float>& getVertices() const { return _vertices; }
  // The box around the positions (empty without vertices).
  AABB getAABB() const;

 private:
  std::string _name;
  std::vector<MeshVertexAttrib> _attributes;
  std::vector<float> _vertices;  // interleaved, in attribute order
};

class Sprite3D : public Node {
 public:
  using Callback = std::function<void(Sprite3D* sprite, void* param)>;

  static Sprite3D* create();
  // Null when the model cannot be read or has no vertices.
  static Sprite3D* create(const std::string& modelPath);
  static Sprite3D* create(const std::string& modelPath, const std::string& texturePath);
  // Loads on the engine thread at the end of the next scheduler update and then calls the
  // callback there with the sprite (null when the load failed) and the parameter.
  static void createAsync(const std::string& modelPath, const Callback& callback, void* param);
  static void createAsync(const std::string& modelPath, const std::string& texturePath, const Callback& callback,
                          void* param);

  bool initWithFile(const std::string& modelPath);
  // The box around every mesh, in the sprite's own space.
  const AABB& getAABB() const { return _aabb; }
  int getMeshCount() const { return static_cast<int>(_meshes.size()); }
  // Null for an index out of range.
  Mesh* getMeshByIndex(int index) const;
  Mesh* getMeshByName(const std::string& name) const;
  Mesh* getMesh() const { return getMeshByIndex(0); }
  void setTexture(const std::string& texturePath) { _texturePath = texturePath; }
  const std::string& getTexturePath() const { return _texturePath; }
  const std::string& getModelPath() const { return _modelPath; }

  ~Sprite3D() override;

 protected:
  Sprite3D() = default;

 private:
  std::vector<Mesh*> _meshes;  // retained
  AABB _aabb;
  std::string _modelPath;
  std::string _texturePath;
};

// A cube map's six faces and its sampler parameters.
class TextureCube : public Ref {
 public:
  using TexParams = Texture2D::TexParams;
  // Null when a face file does not exist.
  static TextureCube* create(const std::string& positiveX, const std::string& negativeX,
                             const std::string& positiveY, const std::string& negativeY,
                             const std::string& positiveZ, const std::string& negativeZ);
  void setTexParameters(const TexParams& params) { _params = params; }
  const TexParams& getTexParameters() const { return _params; }
  const std::array<std::string, 6>& getFaces() const { return _faces; }

 private:
  std::array<std::string, 6> _faces;
  TexParams _params{0x2601, 0x2601, 0x812F, 0x812F};  // linear, clamped to the edge
};

class Terrain : public Node {
 public:
  static constexpr int kMaxDetailMaps = 4;
  enum class CrackFixedType : int { SKIRT = 0, INCREASE_LOWER = 1 };

  struct DetailMap {
    DetailMap() = default;
    DetailMap(const std::string& f, float s) : file(f), size(s) {}
    std::string file;
    float size = 35.f;
  };

  // The description a terrain is made from. alphaMap is the caller's text; the terrain keeps a
  // copy of the whole record, its own copy of that text included.
  struct TerrainData {
    Size chunkSize{32.f, 32.f};
    std::string heightMap;
    const char* alphaMap = nullptr;
    DetailMap detailMaps[kMaxDetailMaps];
    float mapHeight = 2.f;
    float mapScale = 0.1f;
    int detailMapCount = 0;  // of detailMaps, 0 to 4
    float skirtHeightRatio = 1.f;
  };

  // Null when the height map file does not exist. A detail-map count outside 0 to 4 is clamped.
  static Terrain* create(const TerrainData& data, CrackFixedType crackFixedType = CrackFixedType::INCREASE_LOWER);

  const TerrainData& getTerrainData() const { return _data; }
  CrackFixedType getCrackFixedType() const { return _crackFixedType; }

 protected:
  Terrain() = default;

 private:
  TerrainData _data;
  std::string _alphaMap;
  CrackFixedType _crackFixedType = CrackFixedType::INCREASE_LOWER;
};

}  // namespace engine2d
