// The skeleton runtime: descriptions that must be refused, the pose an animation gives, and the
// track entries' life: queueing, mixing with links both ways that never dangle, listeners that
// change the tracks while they are told, and animations without timelines.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/spine/spine.h"
#include "platform/spine_test_skeleton.h"

namespace {

// Each row is a description that must be refused, paired with the exact error text the reader must
// report, so rewording a message in the reader breaks this test.
TEST(SpineRuntime, RefusesBadDescriptions) {
  struct Row {
    const char* json;
    const char* reason;
  };
  const Row rows[] = {
      {"{", "not valid JSON"},
      {"[]", "the description is not an object"},
      {"{}", "missing \"bones\""},
      {R"({"bones": []})", "\"bones\" must be a non-empty array"},
      {R"({"bones": [{"name": "a", "parent": "b"}, {"name": "b"}]})", "unknown parent \"b\""},
      {R"({"bones": [{"name": "a"}, {"name": "a"}]})", "bone \"a\" twice"},
      {R"({"bones": [{"name": "a", "x": "1"}]})", "\"x\" is not a number"},
      {R"({"bones": [{"name": "a", "x": 1e300}]})", "\"x\" is out of range"},
      {R"({"bones": [{}]})", "missing \"name\""},
      {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "b"}]})", "unknown bone \"b\""},
      {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a", "color": "red"}]})",
       "\"color\" must be 8 hex digits"},
      {R"({"bones": [{"name": "a"}], "attachments": {"s": {}}})", "attachments for unknown slot \"s\""},
      {R"({"bones": [{"name": "a"}], "animations": {"x": {"bones": {"a": {"rotate": [{"time": 1}, {"time": 0}]}}}}})",
       "keyframes are not sorted by time"},
      {R"({"bones": [{"name": "a"}], "animations": {"x": {"bones": {"a": {"rotate": []}}}}})",
       "keyframes must be a non-empty array"},
      {R"({"bones": [{"name": "a"}], "animations": {"x": {"bones": {"a": {"spin": [{"time": 0}]}}}}})",
       "unknown bone timeline \"spin\""},
      {R"({"bones": [{"name": "a"}], "animations": {"x": {"events": [{"time": 0, "name": "e"}]}}})",
       "unknown event \"e\""},
      {R"({"bones": [{"name": "a"}], "animations": {"x": {"events": [{"time": -1, "name": "e"}]}}})",
       "a keyframe time is negative"},
  };
  // Each row is read on its own with a fresh error string. The reader must return null and fill
  // the string, and the JSON is streamed with each failure so the failing row can be found.
  for (const Row& row : rows) {
    std::string error;
    EXPECT_EQ(spSkeletonData_readJson(row.json, 1, &error), nullptr) << row.json;
    EXPECT_EQ(error, row.reason) << row.json;
  }
}

// Each test gets a fresh skeleton data, skeleton, state data and animation state built from
// kTestSkeletonJson. Every notification is recorded in the log as text, so a test can compare one
// joined string.
class SpineState : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    data = spSkeletonData_readJson(kTestSkeletonJson, 1, &error);
    ASSERT_NE(data, nullptr) << error;
    skeleton = spSkeleton_create(data);
    stateData = spAnimationStateData_create(data);
    state = spAnimationState_create(stateData);
    // The names table is indexed by the event type, so the types must run start, end, complete,
    // event from zero. A line reads type then track, then the loop count for complete and the
    // event name for events, for example "complete 1 1" or "event 0 step".
    state->listener = [this](spAnimationState*, int track, spEventType type, spEvent* event, int loops) {
      static const char* names[] = {"start", "end", "complete", "event"};
      log.push_back(std::string(names[type]) + " " + std::to_string(track) +
                    (type == SP_ANIMATION_COMPLETE ? " " + std::to_string(loops) : "") +
                    (event ? std::string(" ") + event->data->name : ""));
      // The hook runs after the line is logged, so a test that changes the tracks from inside a
      // notification still sees that notification in the log.
      if (onNotify) onNotify(type);
    };
  }
  // Disposal runs in reverse order of creation: the state before the state data it was built on,
  // and the skeleton before the skeleton data.
  void TearDown() override {
    spAnimationState_dispose(state);
    spAnimationStateData_dispose(stateData);
    spSkeleton_dispose(skeleton);
    spSkeletonData_dispose(data);
  }
  spAnimation* animation(const char* name) { return spSkeletonData_findAnimation(data, name); }
  // The three calls must stay in this order. Update advances track times by dt, apply writes the
  // local pose, and only the world transform update refreshes worldX, worldY and worldRotation.
  // With the default of 0.25, four frames cover one second.
  void frame(float dt = 0.25f) {
    spAnimationState_update(state, dt);
    spAnimationState_apply(state, skeleton);
    spSkeleton_updateWorldTransform(skeleton);
  }
  // The log is cleared on each call, so each comparison sees only what happened since the previous
  // call.
  std::string takeLog() {
    std::string joined;
    for (const std::string& line : log) joined += (joined.empty() ? "" : ", ") + line;
    log.clear();
    return joined;
  }
  // Every entry that mixes from another is that one's next, and the other way round.
  void expectLinksBothWays() {
    // Every entry on each track is visited, queued ones included, by following next from the
    // current entry.
    for (int i = 0; i < state->trackCount; ++i) {
      for (spTrackEntry* e = state->tracks[i]; e; e = e->next) {
        if (e->previous) {
          EXPECT_EQ(e->previous->next, e);
        }
        if (e->next) {
          EXPECT_EQ(e->next->previous, nullptr);  // queued entries mix from nothing yet
        }
      }
    }
  }

  spSkeletonData* data = nullptr;
  spSkeleton* skeleton = nullptr;
  spAnimationStateData* stateData = nullptr;
  spAnimationState* state = nullptr;
  std::vector<std::string> log;
  // Left empty, the listener only logs. Tests set it to act on the tracks while being told.
  std::function<void(spEventType)> onNotify;
};

TEST_F(SpineState, PosesTheSkeletonFromTheTracks) {
  spBone* arm = spSkeleton_findBone(skeleton, "arm");
  spBone* hip = spSkeleton_findBone(skeleton, "hip");
  // Before any frame the arm sits at its setup-pose world position.
  EXPECT_FLOAT_EQ(arm->worldX, 2);
  EXPECT_FLOAT_EQ(arm->worldY, 10);
  spAnimationState_setAnimation(state, 0, animation("walk"), 0);
  spAnimationState_setAnimation(state, 1, animation("jump"), 0);
  frame(0.5f);
  EXPECT_FLOAT_EQ(arm->rotation, 45);
  EXPECT_FLOAT_EQ(arm->worldRotation, 45);
  EXPECT_FLOAT_EQ(hip->y, 30);
  EXPECT_FLOAT_EQ(arm->worldY, 30);
  ASSERT_NE(spSkeleton_findSlot(skeleton, "hand")->attachment, nullptr);
  EXPECT_STREQ(spSkeleton_findSlot(skeleton, "hand")->attachment->name, "fist");
  // Within half a second the one-shot jump on track 1 completes once, while walk on track 0 fires
  // its step event.
  EXPECT_EQ(takeLog(), "start 0, start 1, event 0 step, complete 1 1");
}

TEST_F(SpineState, QueuedEntryMixesInLinkedBothWaysUntilTheMixEnds) {
  spAnimationStateData_setMix(stateData, animation("walk"), animation("jump"), 0.5f);
  spTrackEntry* walk = spAnimationState_setAnimation(state, 0, animation("walk"), 1);
  spTrackEntry* jump = spAnimationState_addAnimation(state, 0, animation("jump"), 0, 0);
  // With a 0.5 mix, a delay of 0 becomes 0.5, which puts walk's end at 1.0.
  EXPECT_FLOAT_EQ(jump->delay, 0.5f);  // walk's end less the mix
  frame();
  frame();
  // Three frames of 0.25 reach 0.75, past the 0.5 delay.
  frame();  // walk's last time reached the delay: jump takes the track
  EXPECT_EQ(spAnimationState_getCurrent(state, 0), jump);
  EXPECT_EQ(jump->previous, walk);
  EXPECT_EQ(walk->next, jump);
  expectLinksBothWays();
  frame();
  // Two more frames give jump 0.5 seconds, the whole mix, so walk is ended and unlinked.
  frame();  // mixed in: walk goes
  EXPECT_EQ(jump->previous, nullptr);
  EXPECT_EQ(jump->next, nullptr);
  EXPECT_EQ(takeLog(), "start 0, event 0 step, end 0, start 0, complete 0 1");
}

TEST_F(SpineState, ReplacingAnEntryDuringAMixLeavesNoDanglingLink) {
  // Mixes of a whole second each way keep a mix under way when entries are replaced a quarter
  // second later.
  spAnimationStateData_setMix(stateData, animation("walk"), animation("jump"), 1.f);
  spAnimationStateData_setMix(stateData, animation("jump"), animation("walk"), 1.f);
  spAnimationState_setAnimation(state, 0, animation("walk"), 1);
  frame();
  spTrackEntry* jump = spAnimationState_setAnimation(state, 0, animation("jump"), 1);
  spAnimationState_addAnimation(state, 0, animation("idle"), 0, 5);
  frame();
  expectLinksBothWays();
  // Early in a mix: the new entry mixes from the older one, and the one between goes.
  spTrackEntry* walk = spAnimationState_setAnimation(state, 0, animation("walk"), 1);
  EXPECT_NE(walk->previous, jump);
  ASSERT_NE(walk->previous, nullptr);
  EXPECT_EQ(walk->previous->next, walk);
  expectLinksBothWays();
  // No mix from walk to idle: both the mixing entry and the current one go.
  spAnimationState_setAnimation(state, 0, animation("idle"), 0);
  EXPECT_EQ(spAnimationState_getCurrent(state, 0)->previous, nullptr);
  frame();
  expectLinksBothWays();
}

TEST_F(SpineState, ListenersMayReplaceOrClearTheTrackTheyAreToldAbout) {
  // Every kind of notification, answered by changing the track it came from.
  for (spEventType answerTo : {SP_ANIMATION_START, SP_ANIMATION_EVENT, SP_ANIMATION_COMPLETE, SP_ANIMATION_END}) {
    SCOPED_TRACE(answerTo);
    int answered = 0;
    // Only the first notification of the chosen kind is answered. Otherwise, answering end with a
    // new jump would be told again at that jump's end, without stopping.
    onNotify = [&](spEventType type) {
      if (type != answerTo || answered++ > 0) return;
      if (type == SP_ANIMATION_END) {
        spAnimationState_setAnimation(state, 0, animation("jump"), 0);
      } else if (type == SP_ANIMATION_EVENT) {
        spAnimationState_clearTracks(state);
      } else {
        spAnimationState_setAnimation(state, 0, animation("idle"), 1);
      }
    };
    spAnimationState_setAnimation(state, 0, animation("walk"), 0);
    spAnimationState_addAnimation(state, 0, animation("jump"), 0, 0);
    // Twelve frames of 0.25 give three seconds, enough for walk, the queued jump and whatever
    // replaced them to be told about.
    for (int i = 0; i < 12; ++i) frame();
    EXPECT_EQ(answered > 0, true);
    onNotify = nullptr;
    spAnimationState_clearTracks(state);
    // Once the tracks are cleared, the state's disposed list must be empty, so no entry is left
    // waiting to be freed.
    EXPECT_TRUE(state->disposed.empty());
  }
}

TEST_F(SpineState, AnimationsWithoutTimelinesCompleteOnceOrNever) {
  spAnimation* idle = animation("idle");
  EXPECT_EQ(idle->timelineCount, 0);
  EXPECT_FLOAT_EQ(idle->duration, 0);
  spAnimationState_setAnimation(state, 0, idle, 0);
  spAnimationState_setAnimation(state, 1, idle, 1);
  for (int i = 0; i < 4; ++i) frame();
  // The one-shot on track 0 completes once and ends, leaving the track empty. The looping one on
  // track 1 never reports complete and stays current.
  EXPECT_EQ(takeLog(), "start 0, start 1, complete 0 1, end 0");
  EXPECT_EQ(spAnimationState_getCurrent(state, 0), nullptr);
  EXPECT_NE(spAnimationState_getCurrent(state, 1), nullptr);
}

TEST_F(SpineState, LoopCountsStayInRange) {
  spTrackEntry* walk = spAnimationState_setAnimation(state, 0, animation("walk"), 1);
  frame(0.5f);
  // With time near the float maximum, the loop count from time over duration is far beyond int
  // range. It must come out as 2147483647, the largest int, and frame(0) applies it without
  // advancing time further.
  walk->time = 3e38f;  // a very long run: the count is capped rather than overflowing
  frame(0.f);
  EXPECT_NE(takeLog().find("complete 0 2147483647"), std::string::npos);
}

TEST_F(SpineState, TrackIndicesOutsideTheTracksAreRefused) {
  EXPECT_EQ(spAnimationState_setAnimation(state, -1, animation("walk"), 0), nullptr);
  EXPECT_EQ(spAnimationState_setAnimation(state, 1 << 30, animation("walk"), 0), nullptr);
  EXPECT_EQ(spAnimationState_addAnimation(state, 1 << 30, animation("walk"), 0, 0), nullptr);
  EXPECT_EQ(spAnimationState_getCurrent(state, 1 << 30), nullptr);
  // A negative index to clearTrack is ignored and creates no tracks.
  spAnimationState_clearTrack(state, -3);
  EXPECT_EQ(state->trackCount, 0);
  EXPECT_NE(spAnimationState_setAnimation(state, 255, animation("walk"), 0), nullptr);
  // A valid index grows the tracks to index plus one, so 255 gives 256 tracks.
  EXPECT_EQ(state->trackCount, 256);
}

}  // namespace
