/*
 * Builds a full-window layer of menu items and turns one-by-one touches into selecting and
 * activating them. A touch that starts on a visible, enabled item moves the menu from WAITING to
 * TRACKING_TOUCH. Moves re-pick the item under the finger, and the end or cancel returns the menu
 * to WAITING. _selectedItem is cleared when that child leaves the menu and on exit, so the touch
 * handlers do not reach a removed item through it. The align methods place the existing children
 * in place: vertical and horizontal by scaled sizes and padding, rows and columns by per-line
 * counts that readCounts checks first.
 */
#include "engine/Menu.h"

#include <cmath>

#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/EventListener.h"
#include "engine/Log.h"
#include "engine/Touch.h"

namespace engine2d {

namespace {
// Gap in points between neighbours for the vertical and horizontal aligns called without a
// padding.
constexpr float kDefaultPadding = 5.f;

// Sizes enter the layout's integer arithmetic saturated (NaN as 0), so no size overflows it.
int sizeToInt(float size) {
  // 2^24 is the range in which every integer is exactly a float, so the clamp and the cast are
  // exact: 1e30 becomes 16777216 and -1e30 becomes -16777216.
  constexpr float kLimit = 1 << 24;
  if (std::isnan(size)) return 0;
  return static_cast<int>(size < -kLimit ? -kLimit : (size > kLimit ? kLimit : size));
}

// The engine keeps the larger of the running maximum and a size, skipping NaN, as an integer.
int larger(int current, float size) {
  // Compares in float so a fractional size can still win: current 3 and size 7.9 give
  // sizeToInt(7.9) = 7, size 2 keeps 3, and NaN keeps 3.
  return (static_cast<float>(current) >= size || std::isnan(size)) ? current : sizeToInt(size);
}

// The counts as integers; false (logged) when one is below one or above Menu::kMaxAlignCount, or
// they cover fewer items than the menu has.
bool readCounts(const ValueVector& counts, std::size_t items, std::vector<int>* out, const char* what) {
  long covered = 0;
  for (const Value& v : counts) {
    // Each count is read as an int; the two checks below bound it to 1..kMaxAlignCount.
    const int n = v.asInt();
    if (n < 1) {
      log("Menu::%s: a count below one", what);
      return false;
    }
    if (n > Menu::kMaxAlignCount) {
      log("Menu::%s: a count above %d", what, Menu::kMaxAlignCount);
      return false;
    }
    out->push_back(n);
    covered += n;
  }
  // Extra places are allowed: counts {3, 3} with 4 items pass, leaving the second line partly
  // filled. Too few, such as {2} for 3 items, would let the layout loops read past the last count.
  if (covered < static_cast<long>(items)) {
    log("Menu::%s: %zu items for %ld places", what, items, covered);
    return false;
  }
  return true;
}
}  // namespace

// An empty menu; items can be added later as children.
Menu* Menu::create() { return createWithArray(Vector<MenuItem*>()); }

Menu* Menu::createWithArray(const Vector<MenuItem*>& items) {
  Menu* menu = new Menu();
  // A failed init deletes the menu directly instead of autoreleasing it, and returns null.
  if (!menu->initWithArray(items)) {
    delete menu;
    return nullptr;
  }
  menu->autorelease();
  return menu;
}

bool Menu::initWithArray(const Vector<MenuItem*>& items) {
  Layer::init();
  _enabled = true;
  const Size s = Director::getInstance()->getWinSize();
  setIgnoreAnchorPointForPosition(true);
  setAnchorPoint(Vec2(0.5f, 0.5f));
  setContentSize(s);
  // With the anchor ignored, the position is the layer's lower-left corner, so putting it at the
  // window centre makes the menu's (0, 0) the screen centre, the point the align methods lay items
  // around.
  setPosition(Vec2(s.width / 2, s.height / 2));
  int z = 0;
  // Items get z orders 0, 1, 2… in array order, so later items draw above earlier ones and are hit
  // first by getItemForTouch.
  for (MenuItem* item : items) addChild(item, z++);
  _selectedItem = nullptr;
  _state = State::WAITING;

  auto* listener = swallowingTouchListener(this);
  _eventDispatcher->addEventListenerWithSceneGraphPriority(listener, this);
  return true;
}

void Menu::removeChild(Node* child, bool cleanup) {
  // Cleared before the base removal runs the child's exit handlers, so nothing during that removal
  // sees a stale selection.
  if (child == _selectedItem) _selectedItem = nullptr;
  Node::removeChild(child, cleanup);
}

void Menu::onChildRemoved(Node* child) {
  // Runs after the child has left _children, so the selection is also dropped when removal goes
  // through the base class.
  if (child == _selectedItem) _selectedItem = nullptr;
  Layer::onChildRemoved(child);
}

void Menu::onExit() {
  // An exit in mid-touch unselects the item and returns to WAITING; otherwise onTouchBegan would
  // refuse every touch after re-entry.
  if (_state == State::TRACKING_TOUCH) {
    if (_selectedItem) {
      _selectedItem->unselected();
      _selectedItem = nullptr;
    }
    _state = State::WAITING;
  }
  Layer::onExit();
}

MenuItem* Menu::getItemForTouch(Touch* touch) {
  const Vec2 location = touch->getLocation();
  // Walks from the last child to the first, so of overlapping items the one drawn on top wins.
  for (auto it = _children.rbegin(); it != _children.rend(); ++it) {
    auto* item = dynamic_cast<MenuItem*>(*it);
    if (!item || !item->isVisible() || !item->isEnabled()) continue;
    // rect() is in the parent's space; moving its origin to zero gives the item's own bounds,
    // which match the point converted into the item's space.
    const Vec2 local = item->convertToNodeSpace(location);
    Rect r = item->rect();
    r.origin = Vec2::ZERO;
    if (r.containsPoint(local)) return item;
  }
  return nullptr;
}

bool Menu::onTouchBegan(Touch* touch, Event*) {
  // A second touch during tracking is refused, so only one touch drives the menu at a time.
  if (_state != State::WAITING || !_visible || !_enabled) return false;
  // A hidden ancestor hides the menu even while _visible is set, so touches are refused then too.
  for (Node* up = _parent; up; up = up->getParent())
    if (!up->isVisible()) return false;
  _selectedItem = getItemForTouch(touch);
  // A touch on no item returns false and leaves the menu in WAITING.
  if (!_selectedItem) return false;
  _state = State::TRACKING_TOUCH;
  _selectedItem->selected();
  return true;
}

void Menu::onTouchEnded(Touch*, Event*) {
  // The callback may remove the menu or the item.
  retain();
  // _selectedItem is read once into a local; the callback can clear it through onChildRemoved, and
  // the local is still the pointer that gets released.
  if (MenuItem* item = _selectedItem) {
    item->retain();
    item->unselected();
    item->activate();
    item->release();
  }
  // The state is reset even when the callback removed the menu; the retain above keeps this object
  // alive for the write.
  _state = State::WAITING;
  release();
}

void Menu::onTouchCancelled(Touch*, Event*) {
  retain();
  if (_selectedItem) _selectedItem->unselected();
  _state = State::WAITING;
  release();
}

void Menu::onTouchMoved(Touch* touch, Event*) {
  // Moving off every item selects nothing: _selectedItem becomes null, and a later end activates
  // nothing.
  MenuItem* current = getItemForTouch(touch);
  if (current == _selectedItem) return;
  // unselected and selected may run handlers that remove this menu; the menu is held until the
  // method returns.
  KeepAlive self(this);
  if (_selectedItem) _selectedItem->unselected();
  _selectedItem = current;
  if (_selectedItem) _selectedItem->selected();
}

void Menu::alignItemsVertically() { alignItemsVerticallyWithPadding(kDefaultPadding); }

void Menu::alignItemsVerticallyWithPadding(float padding) {
  float height = -padding;
  for (Node* child : _children) height += child->getContentSize().height * child->getScaleY() + padding;
  // n items have n-1 gaps, hence the start at -padding: heights 40 and 20 with padding 5 give 65,
  // centres at 12.5 and -22.5, spanning 32.5 to -32.5.
  float y = height / 2.f;
  for (Node* child : _children) {
    const float h = child->getContentSize().height * child->getScaleY();
    child->setPosition(Vec2(0, y - h / 2.f));
    y -= h + padding;
  }
}

void Menu::alignItemsHorizontally() { alignItemsHorizontallyWithPadding(kDefaultPadding); }

void Menu::alignItemsHorizontallyWithPadding(float padding) {
  float width = -padding;
  for (Node* child : _children) width += child->getContentSize().width * child->getScaleX() + padding;
  // Widths 30 and 50 with padding 5 give 85, so x starts at -42.5, with centres at -27.5 and 17.5.
  float x = -width / 2.f;
  for (Node* child : _children) {
    const float w = child->getContentSize().width * child->getScaleX();
    child->setPosition(Vec2(x + w / 2.f, 0));
    x += w + padding;
  }
}

void Menu::alignItemsInColumnsWithArray(const ValueVector& rowsValue) {
  std::vector<int> rows;
  // Bad counts leave every item untouched; readCounts also makes sure the counts cover every
  // child, so rows[row] below stays in range.
  if (!readCounts(rowsValue, _children.size(), &rows, "alignItemsInColumns")) return;
  // Totals in a wider type: many tall items must not overflow them.
  long long height = -5;
  // The first pass adds each full row's tallest item plus 5 to height; a partly filled last row is
  // not added.
  std::size_t row = 0;
  int rowHeight = 0;
  int columnsOccupied = 0;
  for (Node* child : _children) {
    rowHeight = larger(rowHeight, child->getContentSize().height);
    ++columnsOccupied;
    if (columnsOccupied >= rows[row]) {
      height += rowHeight + 5;
      columnsOccupied = 0;
      rowHeight = 0;
      ++row;
    }
  }
  const Size winSize = Director::getInstance()->getWinSize();
  row = 0;
  rowHeight = 0;
  int rowColumns = 0;
  columnsOccupied = 0;
  float w = 0.f;
  float x = 0.f;
  // Rows start at half the total height and step down; height / 2 is integer division, so 65 gives
  // 32.
  float y = static_cast<float>(height / 2);
  for (Node* child : _children) {
    if (rowColumns == 0) {
      rowColumns = rows[row];
      // Each row splits the window width into rowColumns + 1 equal gaps: 3 columns in a 480-wide
      // window give w = 120 and centres 120, 240 and 360, shifted by -240 to -120, 0 and 120.
      w = winSize.width / (1.f + static_cast<float>(rowColumns));
      x = w;
    }
    rowHeight = larger(rowHeight, child->getContentSize().height);
    // Each item hangs its centre half its height below y; the row's tallest item then sets the
    // step down to the next row.
    child->setPosition(Vec2(x - winSize.width / 2, y - child->getContentSize().height / 2));
    x += w;
    ++columnsOccupied;
    if (columnsOccupied >= rowColumns) {
      y -= static_cast<float>(rowHeight + 5);
      columnsOccupied = 0;
      rowColumns = 0;
      rowHeight = 0;
      ++row;
    }
  }
}

void Menu::alignItemsInRowsWithArray(const ValueVector& columnsValue) {
  std::vector<int> columns;
  if (!readCounts(columnsValue, _children.size(), &columns, "alignItemsInRows")) return;
  std::vector<int> columnWidths;
  std::vector<long long> columnHeights;
  // Starts one 10-point gap short; each full column adds its widest item plus 10.
  long long width = -10;
  // Each column's height starts at -5 and adds every item's height plus 5.
  long long columnHeight = -5;
  std::size_t column = 0;
  int columnWidth = 0;
  int rowsOccupied = 0;
  for (Node* child : _children) {
    columnWidth = larger(columnWidth, child->getContentSize().width);
    columnHeight += sizeToInt(child->getContentSize().height) + 5;
    ++rowsOccupied;
    if (rowsOccupied >= columns[column]) {
      columnWidths.push_back(columnWidth);
      columnHeights.push_back(columnHeight);
      width += columnWidth + 10;
      rowsOccupied = 0;
      columnWidth = 0;
      columnHeight = -5;
      ++column;
    }
  }
  // A last column that is not full still has its width and height.
  if (rowsOccupied > 0) {
    columnWidths.push_back(columnWidth);
    columnHeights.push_back(columnHeight);
  }
  const Size winSize = Director::getInstance()->getWinSize();
  column = 0;
  columnWidth = 0;
  int columnRows = 0;
  rowsOccupied = 0;
  // Columns start at minus half the summed width (integer division) and step right by each
  // column's widest item plus 5.
  float x = static_cast<float>(-width / 2);
  float y = 0.f;
  for (Node* child : _children) {
    if (columnRows == 0) {
      columnRows = columns[column];
      // Each column starts from its own stored height, so shorter columns start lower.
      y = static_cast<float>(columnHeights[column]);
    }
    columnWidth = larger(columnWidth, child->getContentSize().width);
    // columnWidths[column] / 2 is integer division: a 45-wide column puts its items at x + 22.
    child->setPosition(Vec2(x + static_cast<float>(columnWidths[column] / 2), y - winSize.height / 2));
    y -= child->getContentSize().height + 10;
    ++rowsOccupied;
    if (rowsOccupied >= columnRows) {
      x += static_cast<float>(columnWidth + 5);
      rowsOccupied = 0;
      columnRows = 0;
      columnWidth = 0;
      ++column;
    }
  }
}

}  // namespace engine2d
