/*
 * Lays cells along one axis using _positions, a running total of cell lengths from the data
 * source, whose size also gives the cell count. Each scroll runs layoutVisibleCells, which turns
 * the container offset into a span of content, finds the first and last index in sight by binary
 * search, recycles cells outside it and asks the data source for missing ones. Cells move between
 * _cellsUsed, whose indices _indices mirrors, and _cellsFreed, which dequeueCell hands out again.
 * _laying blocks reentrant reloads and layouts during data source and delegate calls, and a
 * touched cell is highlighted, then reported on release unless the touch moved.
 */
#include "engine/extension/TableView.h"

#include <algorithm>
#include <cmath>

#include "engine/Touch.h"

namespace engine2d {
namespace extension {

TableViewCell* TableViewCell::create() {
  auto* cell = new TableViewCell();
  // No init step; the cell is always autoreleased.
  cell->autorelease();
  return cell;
}

TableView* TableView::create() { return create(nullptr, Size(0.f, 0.f), nullptr); }

TableView* TableView::create(TableViewDataSource* dataSource, Size size, Node* container) {
  auto* table = new TableView();
  if (!table->initWithViewSize(size, container)) {
    delete table;
    return nullptr;
  }
  table->autorelease();
  // The data source is set after init, then reloadData reads its count and sizes at once.
  table->setDataSource(dataSource);
  table->reloadData();
  return table;
}

TableView::TableView() = default;
TableView::~TableView() = default;

bool TableView::initWithViewSize(Size size, Node* container) {
  if (!ScrollView::initWithViewSize(size, container)) return false;
  // Tables scroll vertically unless changed later.
  setDirection(Direction::VERTICAL);
  _positions.clear();
  return true;
}

void TableView::setDelegate(TableViewDelegate* delegate) {
  _tableViewDelegate = delegate;
  // Kept twice: the typed pointer for cell callbacks, the base one for scroll and zoom reports.
  ScrollView::setDelegate(delegate);
}

void TableView::setVerticalFillOrder(VerticalFillOrder order) {
  if (order == _fillOrder) return;
  _fillOrder = order;
  // Only refills when cells are shown.
  if (!_cellsUsed.empty()) reloadData();
}

void TableView::reloadData() {
  // The data source's calls may come back here; the outer reload finishes the work.
  if (_laying || !_container) return;
  // The retain keeps the table alive across data source and delegate calls.
  retain();
  _laying = true;
  dropTouchedCell();
  // A copy, because moveCellOutOfSight erases from _cellsUsed.
  const Vector<TableViewCell*> used = _cellsUsed;
  for (TableViewCell* cell : used) moveCellOutOfSight(cell);
  _indices.clear();
  _cellsUsed.clear();
  // Positions first: updateContentSize reads the last one as the total length.
  updateCellPositions();
  updateContentSize();
  _laying = false;
  // Called after _laying is cleared, as layoutVisibleCells returns at once while it is set.
  if (numberOfCells() > 0) scrolled();
  release();
}

void TableView::updateCellPositions() {
  ssize_t count = _dataSource ? _dataSource->numberOfCellsInTableView(this) : 0;
  // A negative count becomes 0, one above kMaxCells becomes kMaxCells.
  count = std::max<ssize_t>(0, std::min(count, kMaxCells));
  // Example: lengths 40, 60, 30 give starts 0, 40, 100, 130; the total length is 130.
  std::vector<float> positions(static_cast<std::size_t>(count) + 1, 0.f);
  for (ssize_t i = 0; i < count && _dataSource; ++i) {
    const Size size = _dataSource->tableCellSizeForIndex(this, i);
    float length = _direction == Direction::HORIZONTAL ? size.width : size.height;
    // NaN, infinite or negative lengths count as 0.
    if (!std::isfinite(length) || length < 0.f) length = 0.f;
    positions[i + 1] = positions[i] + length;
  }
  // No cells: an empty table rather than a lone 0.
  if (count == 0) positions.clear();
  _positions.swap(positions);
}

void TableView::updateContentSize() {
  const float total = _positions.empty() ? 0.f : _positions.back();
  // The cross axis takes the view's size.
  const Size size = _direction == Direction::HORIZONTAL ? Size(total, _viewSize.height) : Size(_viewSize.width, total);
  _container->setContentSize(size);
  // The first cells in sight: the left end, or the top of the column.
  _container->setPosition(_direction == Direction::HORIZONTAL ? Vec2(0.f, 0.f) : Vec2(0.f, minContainerOffset().y));
}

ssize_t TableView::indexAt(float along) const {
  const ssize_t count = numberOfCells();
  if (count == 0) return -1;
  // The last cell that starts at or before `along`.
  auto it = std::upper_bound(_positions.begin(), _positions.begin() + count, along);
  const ssize_t idx = static_cast<ssize_t>(it - _positions.begin()) - 1;
  return std::max<ssize_t>(0, std::min(idx, count - 1));
}

Vec2 TableView::offsetFromIndex(ssize_t idx) const {
  if (idx < 0 || idx >= numberOfCells()) return Vec2(0.f, 0.f);
  if (_direction == Direction::HORIZONTAL) return Vec2(_positions[idx], 0.f);
  float y = _positions[idx];
  // Top-down flips cell 0 to the top. Example: content 130 high, cell 0 of length 40: y = 130 - 0
  // - 40 = 90.
  if (_fillOrder == VerticalFillOrder::TOP_DOWN) y = _container->getContentSize().height - y - cellLength(idx);
  return Vec2(0.f, y);
}

void TableView::scrolled() {
  // Cells are laid out before the delegate hears of the scroll, so it sees them in place.
  layoutVisibleCells();
  ScrollView::scrolled();
}

void TableView::layoutVisibleCells() {
  const ssize_t count = numberOfCells();
  if (count == 0 || !_dataSource || _laying || !_container) return;
  // A zero or negative scale is taken as 1 so the divisions stay finite.
  const float scale = _container->getScale() > 0.f ? _container->getScale() : 1.f;
  const Vec2 offset = _container->getPosition();
  const bool horizontal = _direction == Direction::HORIZONTAL;
  // Example: offset y -300, view 200 high, scale 1: the span in sight is 300 to 500.
  float lo = -(horizontal ? offset.x : offset.y) / scale;
  float hi = lo + (horizontal ? _viewSize.width : _viewSize.height) / scale;
  // Top-down measures from the top: content 1000 high and span 300 to 500 become 500 to 700.
  if (!horizontal && _fillOrder == VerticalFillOrder::TOP_DOWN) {
    const float height = _container->getContentSize().height;
    const float top = height - hi;
    hi = height - lo;
    lo = top;
  }
  const ssize_t start = indexAt(lo);
  ssize_t end = indexAt(hi);
  // Example: starts 0, 40, 100 and hi 100: indexAt gives 2, whose start equals hi, so end becomes
  // 1.
  if (end > start && _positions[end] >= hi) --end;  // starts exactly at the far edge: not in sight

  retain();
  _laying = true;
  const Vector<TableViewCell*> used = _cellsUsed;
  for (TableViewCell* cell : used)
    if (cell->getIdx() < start || cell->getIdx() > end) moveCellOutOfSight(cell);
  for (ssize_t i = start; i <= end && i < numberOfCells(); ++i)
    if (!_indices.count(i)) updateCellAtIndex(i);
  _laying = false;
  release();
}

TableViewCell* TableView::cellAtIndex(ssize_t idx) const {
  // The set lookup skips the linear scan when no cell is at idx.
  if (!_indices.count(idx)) return nullptr;
  for (TableViewCell* cell : _cellsUsed)
    if (cell->getIdx() == idx) return cell;
  return nullptr;
}

TableViewCell* TableView::dequeueCell() {
  if (_cellsFreed.empty()) return nullptr;
  TableViewCell* cell = _cellsFreed.at(0);
  // Retain plus autorelease keep the cell alive after it leaves the free list until the caller
  // keeps it.
  cell->retain();
  cell->autorelease();
  _cellsFreed.erase(0);
  return cell;
}

void TableView::updateCellAtIndex(ssize_t idx) {
  if (idx < 0 || idx >= numberOfCells() || !_dataSource) return;
  // A cell already at idx is recycled before the data source is asked again.
  if (TableViewCell* old = cellAtIndex(idx)) moveCellOutOfSight(old);
  TableViewCell* cell = _dataSource->tableCellAtIndex(this, idx);
  // A null cell leaves that index empty.
  if (cell) placeCell(idx, cell);
}

void TableView::placeCell(ssize_t idx, TableViewCell* cell) {
  // Held across the list changes below, which may drop other references to it.
  cell->retain();
  // A cell handed out again without dequeueCell, or one already in use elsewhere, moves here.
  if (_cellsFreed.contains(cell)) _cellsFreed.eraseObject(cell);
  if (_cellsUsed.contains(cell)) {
    // A cell in use at another index frees that index first.
    _indices.erase(cell->getIdx());
    _cellsUsed.eraseObject(cell);
  }
  if (TableViewCell* other = cellAtIndex(idx)) moveCellOutOfSight(other);
  cell->setIdx(idx);
  cell->setAnchorPoint(Vec2(0.f, 0.f));
  cell->setPosition(offsetFromIndex(idx));
  if (cell->getParent() != _container) {
    // Taken from another parent without cleanup.
    if (cell->getParent()) cell->removeFromParentAndCleanup(false);
    _container->addChild(cell);
  }
  _cellsUsed.pushBack(cell);
  // The list and the set are updated together, so each used cell's index is in _indices.
  _indices.insert(idx);
  cell->release();
}

void TableView::moveCellOutOfSight(TableViewCell* cell) {
  if (!cell) return;
  cell->retain();
  // A touched cell loses its highlight before it leaves sight.
  if (cell == _touchedCell) dropTouchedCell();
  // Told before the cell leaves the lists and its index is reset, so the delegate still sees its
  // index.
  if (_tableViewDelegate) _tableViewDelegate->tableCellWillRecycle(this, cell);
  if (_cellsUsed.contains(cell)) {
    _indices.erase(cell->getIdx());
    _cellsUsed.eraseObject(cell);
    if (!_cellsFreed.contains(cell)) _cellsFreed.pushBack(cell);
  }
  cell->reset();
  // Removed with cleanup only when it hangs in this table's container.
  if (cell->getParent() == _container) _container->removeChild(cell, true);
  cell->release();
}

void TableView::dropTouchedCell() {
  TableViewCell* cell = _touchedCell;
  // Cleared before the callback so a reentrant call does not unhighlight it twice.
  _touchedCell = nullptr;
  if (cell && _tableViewDelegate) _tableViewDelegate->tableCellUnhighlight(this, cell);
}

bool TableView::onTouchBegan(Touch* touch, Event* event) {
  if (!ScrollView::onTouchBegan(touch, event)) return false;
  // A second finger starts a pinch, so no cell stays highlighted.
  if (_touches.size() != 1) {
    dropTouchedCell();
    return true;
  }
  const Vec2 point = _container->convertToNodeSpace(touch->getLocation());
  const float total = _positions.empty() ? 0.f : _positions.back();
  float along = _direction == Direction::HORIZONTAL ? point.x : point.y;
  if (_direction != Direction::HORIZONTAL && _fillOrder == VerticalFillOrder::TOP_DOWN)
    along = _container->getContentSize().height - along;
  // The touch is still claimed for scrolling; past the cells nothing is highlighted. Example:
  // total 130 and along 130 highlights nothing.
  if (along < 0.f || along >= total) return true;
  // An index with no cell in use highlights nothing.
  if (TableViewCell* cell = cellAtIndex(indexAt(along))) {
    _touchedCell = cell;
    if (_tableViewDelegate) _tableViewDelegate->tableCellHighlight(this, cell);
  }
  return true;
}

void TableView::onTouchMoved(Touch* touch, Event* event) {
  KeepAlive self(this);  // scrolling calls the data source and delegate
  ScrollView::onTouchMoved(touch, event);
  // Once the drag passes the threshold the highlight is dropped and the touch is no longer a tap.
  if (_touchedCell && isTouchMoved()) dropTouchedCell();
}

void TableView::onTouchEnded(Touch* touch, Event* event) {
  // Keeps the table alive while the delegate runs.
  retain();
  TableViewCell* cell = _touchedCell;
  // Only a touch that never moved counts as touching the cell.
  if (cell && !isTouchMoved()) {
    // The cell is held across both callbacks, which may recycle it.
    cell->retain();
    dropTouchedCell();
    if (_tableViewDelegate) _tableViewDelegate->tableCellTouched(this, cell);
    cell->release();
  }
  ScrollView::onTouchEnded(touch, event);
  release();
}

void TableView::onTouchCancelled(Touch* touch, Event* event) {
  KeepAlive self(this);
  // A cancelled touch unhighlights without reporting a touch.
  dropTouchedCell();
  ScrollView::onTouchCancelled(touch, event);
}

}  // namespace extension
}  // namespace engine2d
