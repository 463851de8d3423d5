/*
 * Builds a tile layer from a size and a tile list, then reads and writes single tiles by turning a
 * position into an index into the flat row-by-row array; an out-of-range position reads as 0 and
 * is not written.
 */
#include "engine/renderer/TMXLayer.h"

#include <cmath>

namespace engine2d {

TMXLayer* TMXLayer::create(const Size& layerSize, const std::vector<uint32_t>& tiles) {
  const float w = layerSize.width, h = layerSize.height;
  // Refused before flooring, because casting NaN, infinity or a negative value to size_t is
  // undefined.
  if (!std::isfinite(w) || !std::isfinite(h) || w < 0.f || h < 0.f) return nullptr;
  const double width = std::floor(w), height = std::floor(h);
  // The product is taken in double so a huge size cannot wrap first: 5000 x 5000 = 25,000,000
  // exceeds 16,777,216 and is refused.
  if (width * height > static_cast<double>(kMaxTiles)) return nullptr;
  auto* layer = new TMXLayer();
  layer->_width = static_cast<std::size_t>(width);
  layer->_height = static_cast<std::size_t>(height);
  layer->_layerSize = Size(static_cast<float>(width), static_cast<float>(height));
  layer->_tiles.assign(layer->_width * layer->_height, 0u);
  // Copies only as many tiles as both lengths allow.
  for (std::size_t i = 0; i < layer->_tiles.size() && i < tiles.size(); ++i) layer->_tiles[i] = tiles[i];
  layer->autorelease();
  return layer;
}

bool TMXLayer::indexOf(const Vec2& pos, std::size_t* index) const {
  // Written so that NaN fails too.
  if (!(pos.x >= 0.f) || !(pos.y >= 0.f)) return false;
  const double x = std::floor(pos.x), y = std::floor(pos.y);
  if (!(x < static_cast<double>(_width)) || !(y < static_cast<double>(_height))) return false;
  *index = static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * _width;
  return true;
}

uint32_t TMXLayer::getTileGIDAt(const Vec2& pos, TMXTileFlags* flags) const {
  std::size_t index = 0;
  const uint32_t tile = indexOf(pos, &index) ? _tiles[index] : 0u;
  if (flags) *flags = static_cast<TMXTileFlags>(tile & kTMXFlipedAll);
  return tile & kTMXFlippedMask;
}

void TMXLayer::setTileGID(uint32_t gid, const Vec2& pos) {
  std::size_t index = 0;
  if (indexOf(pos, &index)) _tiles[index] = gid;
}

}  // namespace engine2d
