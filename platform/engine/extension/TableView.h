#pragma once
// A scroll view of cells in one column (or row). Its data source gives the count, the size of
// each cell and the cells themselves; only the cells in sight are asked for and kept, and cells
// that scroll out of sight wait in a free list for dequeueCell to hand them out again.
#include <set>
#include <vector>

#include "engine/Vector.h"
#include "engine/extension/ScrollView.h"

namespace engine2d {
namespace extension {

class TableView;

class TableViewCell : public Node {
 public:
  static TableViewCell* create();
  TableViewCell() = default;
  ssize_t getIdx() const { return _idx; }
  void setIdx(ssize_t idx) { _idx = idx; }
  // Back to "no index" (on the free list).
  void reset() { _idx = -1; }

 private:
  ssize_t _idx = -1;
};

class TableViewDelegate : public ScrollViewDelegate {
 public:
  virtual void tableCellTouched(TableView* table, TableViewCell* cell) = 0;
  virtual void tableCellHighlight(TableView* table, TableViewCell* cell) { (void)table, (void)cell; }
  virtual void tableCellUnhighlight(TableView* table, TableViewCell* cell) { (void)table, (void)cell; }
  virtual void tableCellWillRecycle(TableView* table, TableViewCell* cell) { (void)table, (void)cell; }
};

class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() {}
  virtual Size tableCellSizeForIndex(TableView* table, ssize_t idx) {
    (void)idx;
    return cellSizeForTable(table);
  }
  virtual Size cellSizeForTable(TableView* table) {
    (void)table;
    return Size::ZERO;
  }
  virtual TableViewCell* tableCellAtIndex(TableView* table, ssize_t idx) = 0;
  virtual ssize_t numberOfCellsInTableView(TableView* table) = 0;
};

class TableView : public ScrollView {
 public:
  enum class VerticalFillOrder { TOP_DOWN, BOTTOM_UP };
  // Counts beyond this are taken as this many cells (a position is kept per cell).
  static constexpr ssize_t kMaxCells = 1 << 20;

  static TableView* create();
  static TableView* create(TableViewDataSource* dataSource, Size size, Node* container = nullptr);

  TableView();
  ~TableView() override;
  bool initWithViewSize(Size size, Node* container = nullptr) override;

  // Neither is owned: whoever sets them keeps them alive while they are set.
  TableViewDataSource* getDataSource() const { return _dataSource; }
  void setDataSource(TableViewDataSource* source) { _dataSource = source; }
  TableViewDelegate* getDelegate() const { return _tableViewDelegate; }
  void setDelegate(TableViewDelegate* delegate);

  void setVerticalFillOrder(VerticalFillOrder order);
  VerticalFillOrder getVerticalFillOrder() const { return _fillOrder; }

  // Recycles every cell, asks the data source again for the count and sizes, and fills the view.
  void reloadData();
  // A cell of the free list, or null.
  TableViewCell* dequeueCell();
  // The cell in use at idx, or null.
  TableViewCell* cellAtIndex(ssize_t idx) const;
  // Asks the data source for the cell at idx again.
  void updateCellAtIndex(ssize_t idx);
  ssize_t numberOfCells() const { return static_cast<ssize_t>(_positions.empty() ? 0 : _positions.size() - 1); }
  ssize_t usedCellCount() const { return _cellsUsed.size(); }
  ssize_t freeCellCount() const { return _cellsFreed.size(); }
  // Where the cell at idx sits in the container.
  Vec2 offsetFromIndex(ssize_t idx) const;

  bool onTouchBegan(Touch* touch, Event* event) override;
  void onTouchMoved(Touch* touch, Event* event) override;
  void onTouchEnded(Touch* touch, Event* event) override;
  void onTouchCancelled(Touch* touch, Event* event) override;

 protected:
  void scrolled() override;

 private:
  // The index of the cell at `along` points from the start of the cells (fill order applied).
  ssize_t indexAt(float along) const;
  float cellLength(ssize_t idx) const { return _positions[idx + 1] - _positions[idx]; }
  void updateCellPositions();
  void updateContentSize();
  void layoutVisibleCells();
  void moveCellOutOfSight(TableViewCell* cell);
  void placeCell(ssize_t idx, TableViewCell* cell);
  void dropTouchedCell();

  TableViewDataSource* _dataSource = nullptr;
  TableViewDelegate* _tableViewDelegate = nullptr;
  VerticalFillOrder _fillOrder = VerticalFillOrder::BOTTOM_UP;
  std::vector<float> _positions;  // count + 1 starts, along the direction
  std::set<ssize_t> _indices;     // indices of the cells in use
  Vector<TableViewCell*> _cellsUsed;
  Vector<TableViewCell*> _cellsFreed;
  TableViewCell* _touchedCell = nullptr;
  bool _laying = false;
};

}  // namespace extension
}  // namespace engine2d
