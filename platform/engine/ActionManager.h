#pragma once
// Runs the actions of every node. While it has actions it is ticked once per frame by the
// director's scheduler (before every other update); it holds each target and each action while
// they run, pauses and resumes with the target node, and lets actions add and remove actions
// (their own included) while they step.
#include <unordered_map>
#include <vector>

#include "engine/Ref.h"

namespace engine2d {

class Action;
class Node;
class Scheduler;

class ActionManager : public Ref {
 public:
  explicit ActionManager(Scheduler* scheduler);
  ~ActionManager() override;

  // Starts the action on the target; paused applies when the target has no actions yet.
  void addAction(Action* action, Node* target, bool paused);
  void removeAction(Action* action);
  void removeActionByTag(int tag, Node* target);
  void removeAllActionsFromTarget(Node* target);
  void removeAllActions();
  Action* getActionByTag(int tag, const Node* target) const;
  std::size_t getNumberOfRunningActionsInTarget(const Node* target) const;
  std::size_t getNumberOfRunningActions() const;

  void pauseTarget(Node* target);
  void resumeTarget(Node* target);
  bool isTargetPaused(const Node* target) const;

  // One frame.
  void update(float dt);

 private:
  struct Element {
    Node* target = nullptr;  // retained
    std::vector<Action*> actions;  // retained
    bool paused = false;
  };
  Element* find(const Node* target) const;
  void removeActionAt(Element* element, std::size_t index);
  void dropIfEmpty(Node* target);
  void updateSchedule();

  Scheduler* _scheduler;
  std::vector<Node*> _order;  // targets in the order their first action came
  std::unordered_map<const Node*, Element*> _targets;
  bool _scheduled = false;
};

}  // namespace engine2d
