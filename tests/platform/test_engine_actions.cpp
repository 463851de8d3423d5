// Actions driven by hand, as scripts may drive them: repeats across the ends of their runs, and
// composite actions updated or stepped without a target.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/ActionEase.h"
#include "engine/ActionInstant.h"
#include "engine/ActionInterval.h"
#include "engine/Node.h"
#include "test_engine_support.h"

using namespace engine2d;

namespace {

class EngineActions : public testing::Test {
 protected:
  void TearDown() override { enginetest::resetDirector(); }
};

MoveBy* move(float duration, float dx) { return MoveBy::create(duration, Vec2(dx, 0.f)); }
Sequence* halves() { return Sequence::createWithTwoActions(move(0.5f, 50.f), move(0.5f, 50.f)); }

// Each row starts its action on a node at x = 0, then applies the calls in order: 'u' is
// update(progress of the whole), 's' is step(seconds); x must follow the time passed exactly,
// also on the call that crosses from one run of a repeat into the next.
TEST_F(EngineActions, RepeatsStayExactAcrossTheEndsOfTheirRuns) {
  struct Call {
    char kind;
    float value;
    float x;
  };
  struct Row {
    const char* name;
    std::function<Action*()> make;
    std::vector<Call> calls;
  };
  const Row rows[] = {
      {"MoveBy twice", [] { return Repeat::create(move(1.f, 100.f), 2); },
       {{'u', 0.4f, 80.f}, {'u', 0.55f, 110.f}, {'u', 0.9f, 180.f}, {'u', 1.f, 200.f}}},
      {"MoveBy four times", [] { return Repeat::create(move(1.f, 100.f), 4); },
       {{'u', 0.3f, 120.f}, {'u', 0.6f, 240.f}, {'u', 0.8f, 320.f}}},
      {"sequence twice", [] { return Repeat::create(halves(), 2); },
       {{'u', 0.4f, 80.f}, {'u', 0.55f, 110.f}, {'u', 0.8f, 160.f}}},
      {"repeat of a repeat", [] { return Repeat::create(Repeat::create(move(1.f, 100.f), 2), 2); },
       {{'u', 0.3f, 120.f}, {'u', 0.55f, 220.f}, {'u', 0.9f, 360.f}}},
      {"repeat stepped", [] { return Repeat::create(move(1.f, 100.f), 2); },
       {{'s', 0.f, 0.f}, {'s', 0.8f, 80.f}, {'s', 0.3f, 110.f}, {'s', 0.9f, 200.f}}},
      {"repeat at double speed", [] { return Speed::create(Repeat::create(move(1.f, 100.f), 2), 2.f); },
       {{'s', 0.f, 0.f}, {'s', 0.2f, 40.f}, {'s', 0.35f, 110.f}}},
      {"forever", [] { return RepeatForever::create(move(1.f, 100.f)); },
       {{'s', 0.f, 0.f}, {'s', 0.4f, 40.f}, {'s', 0.75f, 115.f}, {'s', 0.5f, 165.f}}},
      {"sequence forever", [] { return RepeatForever::create(halves()); },
       {{'s', 0.f, 0.f}, {'s', 0.4f, 40.f}, {'s', 0.75f, 115.f}, {'s', 0.2f, 135.f}}},
  };
  for (const Row& row : rows) {
    Node* node = Node::create();
    Action* action = row.make();
    action->startWithTarget(node);
    for (const Call& call : row.calls) {
      if (call.kind == 'u') action->update(call.value);
      else action->step(call.value);
      EXPECT_NEAR(node->getPositionX(), call.x, 1e-3) << row.name << " after " << call.kind << "(" << call.value << ")";
    }
    action->stop();
    PoolManager::drain();
  }
}

// Scripts may update or step any action before it runs on a node, or after it stopped: a
// composite then has no target for its inner actions and does nothing.
TEST_F(EngineActions, CompositesWithoutATargetDoNothing) {
  struct Row {
    const char* name;
    std::function<Action*()> make;
  };
  const Row rows[] = {
      {"sequence", [] { return halves(); }},
      {"sequence of an instant", [] { return Sequence::createWithTwoActions(Show::create(), move(1.f, 10.f)); }},
      {"repeat of a sequence", [] { return Repeat::create(halves(), 3); }},
      {"repeat of a move", [] { return Repeat::create(move(1.f, 10.f), 2); }},
      {"speed of a sequence", [] { return Speed::create(halves(), 2.f); }},
      {"forever of a sequence", [] { return RepeatForever::create(halves()); }},
      {"spawn", [] { return Spawn::createWithTwoActions(move(1.f, 10.f), halves()); }},
      {"easing of a sequence", [] { return EaseSineIn::create(halves()); }},
      {"plain move", [] { return move(1.f, 10.f); }},
  };
  const float progress[] = {0.f, 0.3f, 0.5f, 0.75f, 1.f};
  for (const Row& row : rows) {
    Node* node = Node::create();
    node->setPosition(7.f, 0.f);
    Action* action = row.make();
    // Never started, started on nothing, and stopped after a run.
    for (int pass = 0; pass < 3; ++pass) {
      if (pass == 1) action->startWithTarget(nullptr);
      if (pass == 2) {
        action->startWithTarget(node);
        action->stop();
      }
      for (float t : progress) {
        action->update(t);
        action->step(t);
      }
      EXPECT_EQ(action->getTarget(), nullptr) << row.name << " pass " << pass;
    }
    EXPECT_EQ(node->getPositionX(), 7.f) << row.name;
    PoolManager::drain();
  }
}

}  // namespace
