#pragma once
// A layer of menu items that follows touches through the event dispatcher: a touch that begins
// on an enabled, visible item selects it, moving follows it across items, and ending on it
// activates it. Items are laid out with the engine's arithmetic.
#include "engine/MenuItem.h"
#include "engine/Node.h"
#include "engine/Value.h"
#include "engine/Vector.h"

namespace engine2d {

class Event;
class EventListenerTouchOneByOne;
class Touch;

class Menu : public Layer {
 public:
  enum class State { WAITING, TRACKING_TOUCH };

  static Menu* create();
  static Menu* createWithArray(const Vector<MenuItem*>& items);

  void alignItemsVertically();
  void alignItemsVerticallyWithPadding(float padding);
  void alignItemsHorizontally();
  void alignItemsHorizontallyWithPadding(float padding);
  // Counts above this are refused: no screen shows that many places in a row or column.
  static constexpr int kMaxAlignCount = 1 << 16;
  // One count per row (columns of each row) or per column (rows of each column). Counts below
  // one or above kMaxAlignCount, or too few counts for the items, leave the items where they are
  // (logged).
  void alignItemsInColumnsWithArray(const ValueVector& rows);
  void alignItemsInRowsWithArray(const ValueVector& columns);

  void setEnabled(bool enabled) { _enabled = enabled; }
  bool isEnabled() const { return _enabled; }
  State getState() const { return _state; }
  MenuItem* getSelectedItem() const { return _selectedItem; }

  bool onTouchBegan(Touch* touch, Event* event);
  void onTouchMoved(Touch* touch, Event* event);
  void onTouchEnded(Touch* touch, Event* event);
  void onTouchCancelled(Touch* touch, Event* event);
  void onExit() override;
  void removeChild(Node* child, bool cleanup = true) override;

 protected:
  Menu() = default;
  bool initWithArray(const Vector<MenuItem*>& items);
  MenuItem* getItemForTouch(Touch* touch);
  void onChildRemoved(Node* child) override;

  bool _enabled = false;
  State _state = State::WAITING;
  MenuItem* _selectedItem = nullptr;
};

}  // namespace engine2d
