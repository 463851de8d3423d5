/*
 * Keeps one record per target node in a hash map, plus `_order`, a list of targets in the order
 * their first action came, so each frame walks targets in that order. Each record retains its
 * target and every action in it. When a target's last action leaves, its record is deleted and the
 * target is released. `updateSchedule` ties the per-frame tick to whether any record exists.
 * `update` walks copies of the lists and looks the record up again after every `step` and `stop`,
 * because either call may add or remove actions, pause the target or drop its record.
 */
#include "engine/ActionManager.h"

#include <algorithm>

#include "engine/Action.h"
#include "engine/Node.h"
#include "engine/Scheduler.h"

namespace engine2d {

ActionManager::ActionManager(Scheduler* scheduler) : _scheduler(scheduler) { _scheduler->retain(); }

// Removing every action first stops the running ones and releases every target before the
// scheduler reference is given up.
ActionManager::~ActionManager() {
  removeAllActions();
  if (_scheduled) _scheduler->unscheduleUpdate(this);
  _scheduler->release();
}

ActionManager::Element* ActionManager::find(const Node* target) const {
  auto it = _targets.find(target);
  return it == _targets.end() ? nullptr : it->second;
}

// Ticked only while some target has actions, so an idle engine has nothing scheduled. The
// schedule may have been dropped by the director (end or restart): schedule it afresh then.
void ActionManager::updateSchedule() {
  if (_targets.empty()) {
    if (_scheduled) _scheduler->unscheduleUpdate(this);
    _scheduled = false;
    return;
  }
  // The flag alone is not enough: the scheduler may have dropped the tick while `_scheduled`
  // stayed true, so its own answer is checked too.
  if (_scheduled && _scheduler->isUpdateScheduled(this)) return;
  _scheduler->schedulePerFrame([this](float dt) { update(dt); }, this, Scheduler::PRIORITY_SYSTEM, false);
  _scheduled = true;
}

void ActionManager::addAction(Action* action, Node* target, bool paused) {
  if (!action || !target) return;
  Element* element = find(target);
  // A new record takes `paused` from this call; for a target that already has actions the argument
  // is ignored.
  if (!element) {
    element = new Element();
    element->target = target;
    element->paused = paused;
    target->retain();
    _targets.emplace(target, element);
    _order.push_back(target);
  }
  // Adding an action already in the list does nothing: no second retain and no second start.
  if (std::find(element->actions.begin(), element->actions.end(), action) != element->actions.end()) return;
  action->retain();
  element->actions.push_back(action);
  updateSchedule();
  action->startWithTarget(target);
}

void ActionManager::removeActionAt(Element* element, std::size_t index) {
  Action* action = element->actions[index];
  // The action leaves the list before its release, so the list never holds a freed pointer if the
  // release destroys the action.
  element->actions.erase(element->actions.begin() + static_cast<std::ptrdiff_t>(index));
  action->release();
}

void ActionManager::dropIfEmpty(Node* target) {
  Element* element = find(target);
  if (!element || !element->actions.empty()) return;
  _targets.erase(target);
  _order.erase(std::find(_order.begin(), _order.end(), target));
  delete element;
  updateSchedule();
  // The target is released last, after its record is gone and the schedule is updated, so code run
  // when the node is destroyed finds no record for it.
  target->release();
}

void ActionManager::removeAction(Action* action) {
  if (!action) return;
  Node* target = action->getOriginalTarget();
  Element* element = find(target);
  if (!element) return;
  auto it = std::find(element->actions.begin(), element->actions.end(), action);
  if (it == element->actions.end()) return;
  // Unlike `removeAllActionsFromTarget`, this removal does not call `stop` on the action.
  removeActionAt(element, static_cast<std::size_t>(it - element->actions.begin()));
  dropIfEmpty(target);
}

void ActionManager::removeActionByTag(int tag, Node* target) {
  Element* element = find(target);
  // `INVALID_TAG` matches nothing, and only the first action with a matching tag is removed.
  if (!element || tag == Action::INVALID_TAG) return;
  for (std::size_t i = 0; i < element->actions.size(); ++i) {
    if (element->actions[i]->getTag() == tag) {
      removeActionAt(element, i);
      break;
    }
  }
  dropIfEmpty(target);
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
  Element* element = find(target);
  if (!element) return;
  // Stopping may run code that adds actions to the target: those stay.
  std::vector<Action*> actions;
  actions.swap(element->actions);
  for (Action* action : actions) {
    // Only actions that still have a target are stopped; every action is released.
    if (action->getTarget()) action->stop();
    action->release();
  }
  dropIfEmpty(target);
}

void ActionManager::removeAllActions() {
  // Copied because each removal erases the target from `_order`.
  std::vector<Node*> targets(_order);
  for (Node* target : targets) removeAllActionsFromTarget(target);
}

Action* ActionManager::getActionByTag(int tag, const Node* target) const {
  Element* element = find(target);
  if (!element || tag == Action::INVALID_TAG) return nullptr;
  for (Action* action : element->actions)
    if (action->getTag() == tag) return action;
  return nullptr;
}

std::size_t ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const {
  Element* element = find(target);
  return element ? element->actions.size() : 0;
}

std::size_t ActionManager::getNumberOfRunningActions() const {
  std::size_t count = 0;
  for (const auto& entry : _targets) count += entry.second->actions.size();
  return count;
}

void ActionManager::pauseTarget(Node* target) {
  if (Element* element = find(target)) element->paused = true;
}

void ActionManager::resumeTarget(Node* target) {
  if (Element* element = find(target)) element->paused = false;
}

bool ActionManager::isTargetPaused(const Node* target) const {
  Element* element = find(target);
  return element && element->paused;
}

void ActionManager::update(float dt) {
  // Targets and actions as they stand now; ones added while stepping run from the next frame,
  // removed ones are skipped. Everything in the snapshot is held until the walk ends.
  std::vector<Node*> targets(_order);
  for (Node* target : targets) target->retain();
  for (Node* target : targets) {
    // Stepping an earlier target may already have dropped this one's record.
    Element* element = find(target);
    if (!element || element->paused) continue;
    std::vector<Action*> actions(element->actions);
    for (Action* action : actions) action->retain();
    for (Action* action : actions) {
      // Looked up again on every turn: the previous step may have removed actions, paused the
      // target or dropped its record, and a pause here leaves the rest of the list for a later
      // frame.
      element = find(target);
      if (!element || element->paused) break;
      auto it = std::find(element->actions.begin(), element->actions.end(), action);
      if (it == element->actions.end()) continue;
      action->step(dt);
      element = find(target);
      if (!element) break;
      it = std::find(element->actions.begin(), element->actions.end(), action);
      // For example, with actions A and B, if A's step removes B, B is skipped at the check above.
      // If A is then done, it is stopped and removed, the record is empty, and `dropIfEmpty` below
      // deletes it.
      if (it != element->actions.end() && action->isDone()) {
        action->stop();
        element = find(target);
        if (!element) break;
        // `stop` may itself remove the action, so it is searched for once more.
        it = std::find(element->actions.begin(), element->actions.end(), action);
        if (it != element->actions.end())
          removeActionAt(element, static_cast<std::size_t>(it - element->actions.begin()));
      }
    }
    // Releases the references the copied list held for the walk.
    for (Action* action : actions) action->release();
    dropIfEmpty(target);
  }
  for (Node* target : targets) target->release();
}

}  // namespace engine2d
