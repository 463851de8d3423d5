#pragma once
// One layer of a tile map: a grid of tile numbers (GIDs) with the flip flags in their top three
// bits, row by row from the top row. Maps are not read from files here: a layer is made from
// its size in tiles and its tile numbers. Every tile look-up is checked against the layer's
// size; a position outside it (or not a number) is an empty tile with no flags.
#include <cstdint>
#include <vector>

#include "engine/Math3D.h"
#include "engine/Node.h"

namespace engine2d {

enum TMXTileFlags_ : uint32_t {
  kTMXTileHorizontalFlag = 0x80000000u,
  kTMXTileVerticalFlag = 0x40000000u,
  kTMXTileDiagonalFlag = 0x20000000u,
  kTMXFlipedAll = kTMXTileHorizontalFlag | kTMXTileVerticalFlag | kTMXTileDiagonalFlag,
  kTMXFlippedMask = ~kTMXFlipedAll
};
using TMXTileFlags = TMXTileFlags_;

class TMXLayer : public Node {
 public:
  // The most tiles one layer holds; a bigger size is refused.
  static constexpr std::size_t kMaxTiles = std::size_t{1} << 24;

  // layerSize in whole tiles (fractions are dropped). Missing tiles are empty (0); tiles
  // beyond width x height are dropped. Null for a negative, non-finite or too large size.
  static TMXLayer* create(const Size& layerSize, const std::vector<uint32_t>& tiles);

  const Size& getLayerSize() const { return _layerSize; }
  // The tile number without its flags; the flags go to *flags when asked for.
  uint32_t getTileGIDAt(const Vec2& tileCoordinate, TMXTileFlags* flags = nullptr) const;
  // Keeps the flags given in gid's top bits. Does nothing outside the layer.
  void setTileGID(uint32_t gid, const Vec2& tileCoordinate);
  // width x height values, row by row from the top row; null for an empty layer.
  const uint32_t* getTiles() const { return _tiles.empty() ? nullptr : _tiles.data(); }
  std::size_t getTileCount() const { return _tiles.size(); }

 protected:
  TMXLayer() = default;
  // The tile's index, or false when the position is outside the layer.
  bool indexOf(const Vec2& tileCoordinate, std::size_t* index) const;

  Size _layerSize;
  std::size_t _width = 0, _height = 0;
  std::vector<uint32_t> _tiles;
};

}  // namespace engine2d
