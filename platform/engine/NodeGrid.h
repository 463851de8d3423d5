#pragma once
// A grid that distorts what a node draws (the grid effects' target), and the node that carries
// one. The grid keeps its size in tiles and whether it is active; the node holds it retained.
#include "engine/Node.h"

namespace engine2d {

class GridBase : public Ref {
 public:
  // Null for a size with no tiles.
  static GridBase* create(const Size& gridSize);
  bool initWithSize(const Size& gridSize);

  const Size& getGridSize() const { return _gridSize; }
  bool isActive() const { return _active; }
  void setActive(bool active) { _active = active; }

 protected:
  GridBase() = default;
  Size _gridSize;
  bool _active = false;
};

class NodeGrid : public Node {
 public:
  static NodeGrid* create();

  // Null clears the grid.
  void setGrid(GridBase* grid);
  GridBase* getGrid() const { return _nodeGrid; }

 protected:
  NodeGrid() = default;
  ~NodeGrid() override;
  GridBase* _nodeGrid = nullptr;
};

}  // namespace engine2d
