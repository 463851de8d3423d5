#pragma once
// The timelines of one scene file: named sequences of keyframed node properties, run on the
// director's scheduler; when a sequence reaches its end the completion callback is called.
#include <string>
#include <vector>

#include "engine/Node.h"
#include "engine/Ref.h"

namespace scenefile {

using SEL_CallFunc = void (engine2d::Ref::*)();

class SceneFileAnimationManager : public engine2d::Ref {
 public:
  struct Keyframe {
    float time = 0.f;
    float value = 0.f;
  };
  // One animated property of one node: "x", "y", "rotation", "scale", "opacity" or "visible".
  struct Timeline {
    engine2d::Node* node = nullptr;
    std::string property;
    std::vector<Keyframe> keyframes;  // by time
  };
  struct Sequence {
    std::string name;
    float duration = 0.f;
    std::vector<Timeline> timelines;
  };

  SceneFileAnimationManager() = default;
  ~SceneFileAnimationManager() override;

  // The document's root; not retained (the root keeps the manager as its user object).
  void setRootNode(engine2d::Node* root) { _root = root; }
  engine2d::Node* getRootNode() const { return _root; }

  // Adds a sequence, or a timeline to a sequence of that name (made with the given duration when
  // new). Timeline nodes other than the root are retained while the manager lives.
  void addSequence(const std::string& name, float duration);
  bool addTimeline(const std::string& sequence, Timeline timeline);
  const std::vector<Sequence>& getSequences() const { return _sequences; }
  std::vector<std::string> getSequenceNames() const;
  void setAutoPlaySequenceName(const std::string& name) { _autoPlay = name; }
  const std::string& getAutoPlaySequenceName() const { return _autoPlay; }

  // Starts the named sequence from its beginning (replacing a running one); false when there is
  // no sequence of that name.
  bool runAnimationsForSequenceNamed(const std::string& name);
  // Empty when none runs.
  const std::string& getRunningSequenceName() const { return _running; }
  float getElapsed() const { return _elapsed; }

  // Called with no arguments when a sequence finishes; the target is retained until replaced.
  void setAnimationCompletedCallback(engine2d::Ref* target, SEL_CallFunc callback);

  // One scheduler step of the running sequence.
  void update(float dt);

 private:
  Sequence* find(const std::string& name);
  void apply(const Sequence& sequence, float time);
  void stop();

  engine2d::Node* _root = nullptr;
  std::vector<Sequence> _sequences;
  std::vector<engine2d::Node*> _retained;
  std::string _autoPlay;
  std::string _running;
  float _elapsed = 0.f;
  bool _scheduled = false;
  engine2d::Ref* _target = nullptr;
  SEL_CallFunc _callback = nullptr;
};

}  // namespace scenefile
