/*
 * Builds grids and grid-carrying nodes through autoreleased factories; the node holds one retained
 * reference to its grid, swapped by setGrid and dropped by the destructor.
 */
#include "engine/NodeGrid.h"

namespace engine2d {

GridBase* GridBase::create(const Size& gridSize) {
  auto* grid = new GridBase();
  // A refused size deletes the grid outright and returns null.
  if (!grid->initWithSize(gridSize)) {
    delete grid;
    return nullptr;
  }
  grid->autorelease();
  return grid;
}

bool GridBase::initWithSize(const Size& gridSize) {
  // Fractions of a tile count as none; NaN fails both tests.
  if (!(gridSize.width >= 1.f) || !(gridSize.height >= 1.f)) return false;
  _gridSize = gridSize;
  return true;
}

NodeGrid* NodeGrid::create() {
  auto* node = new NodeGrid();
  node->init();
  node->autorelease();
  return node;
}

NodeGrid::~NodeGrid() {
  if (_nodeGrid) _nodeGrid->release();
}

void NodeGrid::setGrid(GridBase* grid) {
  if (grid == _nodeGrid) return;
  // The node keeps one reference to its current grid, taken here and given back on replacement or
  // destruction.
  if (grid) grid->retain();
  if (_nodeGrid) _nodeGrid->release();
  _nodeGrid = grid;
}

}  // namespace engine2d
