// The skeleton natives from scripts: the twelve record conversions (a cyclic track entry among
// them), track entries advancing on the scheduler with their listeners, the debug switches'
// reading of their argument, the argument checks, and what the natives must survive.
#include <string>

#include "bindings/jsb_engine2d_spine.h"
#include "engine/spine/SkeletonRenderer.h"
#include "manual/events_test_support.h"
#include "manual/spine/jsb_engine2d_spine_manual.h"
#include "platform/base_tempdir.h"
#include "platform/spine_test_skeleton.h"

namespace {

// Runs the skeleton natives from scripts. `a` is in the scene, so the scheduler advances it; `s`
// is a plain skeleton that is never added to the scene.
class SpineBindingsTest : public EventsTest {
 protected:
  void SetUp() override {
    EventsTest::SetUp();
    JS::RootedObject global(cx, core->getGlobalObject());
    register_all_engine2d_spine(cx, global);
    jsb_register_spine_manual(cx, global);
    // write returns the file's path, which the script then uses as `file`.
    const std::string file = dir.write("hero.json", kTestSkeletonJson);
    const std::string source =
        "var file = '" + file +
        "';"
        "var a = sp.SkeletonAnimation.create(file, 'hero.atlas'); scene.addChild(a);"
        "var s = sp.Skeleton.create(file, 'hero.atlas');"
        "var events = [];"
        // Keys in order, undefined shown, numbers as JSON gives them.
        "function show(o) {"
        "  if (o === undefined) return 'undefined';"
        "  if (o === null || typeof o !== 'object') return JSON.stringify(o);"
        "  return '{' + Object.keys(o).map(function (k) { return k + ':' + show(o[k]); }).join(',') + '}';"
        "}";
    evalValue(source.c_str());
  }
  // The completion value of the statements as text, or what they threw.
  std::string guarded(const std::string& statements) {
    // Backslashes and double quotes are escaped, so the statements can sit inside the
    // double-quoted string that is passed to eval.
    std::string quoted;
    for (char c : statements) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    // The indirect eval runs in global scope, so `var` declarations become globals and its value
    // is the statements' completion value. String() turns null into "null", and a throw becomes
    // 'threw: ' followed by its message.
    std::string source = "try { String((0, eval)(\"" + quoted + "\")) } catch (e) { 'threw: ' + e.message }";
    return evalString(source.c_str());
  }
  // The native behind the script's `a`, or null once that native is no longer a SkeletonAnimation.
  spine::SkeletonAnimation* animated() { return dynamic_cast<spine::SkeletonAnimation*>(nodeOf("a")); }

  TempDir dir;
};

// The root bone's data as show() prints it, with parent undefined because the root has no parent.
constexpr const char* kRootData =
    "{name:\"root\",parent:undefined,length:0,x:0,y:0,rotation:0,scaleX:1,scaleY:1,inheritScale:1,"
    "inheritRotation:1}";
// The hip's data prints its whole parent record inline, not just a name.
constexpr const char* kHipData =
    "{name:\"hip\",parent:{name:\"root\",parent:undefined,length:0,x:0,y:0,rotation:0,scaleX:1,scaleY:1,"
    "inheritScale:1,inheritRotation:1},length:5,x:0,y:10,rotation:0,scaleX:1,scaleY:1,inheritScale:1,"
    "inheritRotation:1}";
// The record shows a single timeline object under timelines, while timelineCount gives 2.
constexpr const char* kWalk = "{duration:1,timelineCount:2,name:\"walk\",timelines:{type:1}}";

TEST_F(SpineBindingsTest, RecordsConvertToPlainObjects) {
  evalValue(
      "a.setEventListener(function (track, e) { events.push(show(e), show(e.data)); });"
      "a.setAnimation(0, 'walk', false);");
  // The listener pushes the event and its data as two separate strings. The rows below expect the
  // skeleton's time to be 0.5 after these frames.
  frames(2);  // the event at 0.5 s
  // A bone record carries its data, its parent bone's record and its world transform values.
  const std::string root = std::string("{data:") + kRootData +
                           ",parent:undefined,x:0,y:0,rotation:0,scaleX:1,scaleY:1,m00:1,m01:0,worldX:0,m10:0,"
                           "m11:1,worldY:0,worldRotation:0,worldScaleX:1,worldScaleY:1}";
  struct Row {
    const char* expression;
    std::string expected;
  };
  const Row rows[] = {
      // bone and bone data, with their parents up to the root
      {"show(a.findBone('root'))", root},
      {"show(a.findBone('hip'))",
       std::string("{data:") + kHipData + ",parent:" + root +
           ",x:0,y:10,rotation:0,scaleX:1,scaleY:1,m00:1,m01:0,worldX:0,m10:0,m11:1,worldY:10,worldRotation:0,"
           "worldScaleX:1,worldScaleY:1}"},
      {"a.findBone('arm').parent.parent.data.name + ' ' + a.findBone('arm').data.parent.parent.name", "root root"},
      {"show(a.findBone('hip').data)", kHipData},
      // slot (with and without an attachment) and slot data
      {"show(a.findSlot('body').attachment) + ' ' + a.findSlot('body').bone.data.name",
       "{name:\"torso\",type:0} hip"},
      {"Object.keys(a.findSlot('hand')).join() + ' ' + show(a.findSlot('hand').attachment) + ' ' + "
       "a.findSlot('hand').r",
       "r,g,b,a,bone,attachment,data undefined 1"},
      {"show(a.findSlot('body').data).replace(/boneData:.*/, '')",
       "{name:\"body\",attachmentName:\"torso\",r:1,g:0,b:0,a:1,additiveBlending:0,"},
      {"show(a.findSlot('hand').data.attachmentName) + ' ' + a.findSlot('hand').data.additiveBlending + ' ' + "
       "a.findSlot('hand').data.boneData.name",
       "null 1 arm"},
      // attachment
      {"show(a.getAttachment('hand', 'fist')) + show(a.getAttachment('body', 'box'))",
       "{name:\"fist\",type:2}{name:\"box\",type:1}"},
      // animation and its first timeline; one without timelines has none to show
      {"show(a.getCurrent().animation)", kWalk},
      {"show(a.getCurrent().animation.timelines)", "{type:1}"},
      {"show(a.setAnimation(1, 'idle', true).animation)",
       "{duration:0,timelineCount:0,name:\"idle\",timelines:undefined}"},
      // animation state and skeleton
      {"show(a.getState())", "{timeScale:1,trackCount:2}"},
      {"show(a.getSkeleton())", "{x:0,y:0,flipX:0,flipY:0,time:0.5,boneCount:3,slotCount:2}"},
      // event and event data, as the event listener received them
      {"events[0]",
       "{data:{name:\"step\",intValue:7,floatValue:1.5,stringValue:\"left\"},intValue:7,floatValue:1.5,"
       "stringValue:\"left\"}"},
      {"events[1]", "{name:\"step\",intValue:7,floatValue:1.5,stringValue:\"left\"}"},
      // track entry
      {"show(a.getCurrent(0))",
       std::string("{delay:0,time:0.5,lastTime:0.5,endTime:1,timeScale:1,mixTime:0,mixDuration:0,animation:") +
           kWalk + ",next:undefined,previous:undefined}"},
      {"show(a.addAnimation(0, 'jump', false, 2).next) + ' ' + a.getCurrent(0).next.animation.name + ' ' + "
       "a.getCurrent(0).next.delay",
       "undefined jump 2"},
      // a fresh object per call, equal contents
      {"var b1 = a.findBone('arm'), b2 = a.findBone('arm'); (b1 !== b2) + ' ' + (show(b1) === show(b2))",
       "true true"},
      {"var d = Object.getOwnPropertyDescriptor(a.findBone('arm'), 'x'); d.enumerable + ' ' + d.configurable + "
       "' ' + (Object.getPrototypeOf(a.getCurrent()) === Object.prototype)",
       "true false true"},
  };
  // Every row runs through guarded, so a throw appears as text and the remaining rows still run.
  for (const Row& row : rows) EXPECT_EQ(guarded(row.expression), row.expected) << row.expression;
}

TEST_F(SpineBindingsTest, TrackEntriesLinkedBothWaysConvertOnce) {
  // A queued entry that takes the track mixes from the one before: each names the other.
  evalValue("a.setMix('walk', 'jump', 0.5); a.setAnimation(0, 'walk', true); a.addAnimation(0, 'jump', false);");
  frames(3);
  // Each entry converts once, so links that lead back into the entries already shown read
  // undefined instead of recursing.
  EXPECT_EQ(guarded("var e = a.getCurrent(); e.animation.name + ' ' + e.previous.animation.name + ' ' + "
                    "e.mixDuration + ' ' + show(e.next) + ' ' + show(e.previous.next) + ' ' + show(e.previous.previous)"),
            "jump walk 0.5 undefined undefined undefined");
  frames(2);  // the mix is over
  EXPECT_EQ(guarded("show(a.getCurrent().previous)"), "undefined");

  // An entry that names itself, and two entries that name each other as next.
  spTrackEntry* entry = animated()->getCurrent(0);
  ASSERT_NE(entry, nullptr);
  // A self-link made by hand: conversion must stop at it and show next as undefined.
  entry->next = entry;
  EXPECT_EQ(guarded("var e = a.getCurrent(); e.animation.name + ' ' + show(e.next)"), "jump undefined");
  spTrackEntry* other = animated()->addAnimation(1, "walk", true);
  ASSERT_NE(other, nullptr);
  // Two entries that name each other as next; the second step back to the first reads undefined.
  entry->next = other;
  other->next = entry;
  EXPECT_EQ(guarded("var e = a.getCurrent(); e.next.animation.name + ' ' + show(e.next.next)"), "walk undefined");
  // The hand-made links are cleared so that the cycle does not outlive this test.
  entry->next = nullptr;
  other->next = nullptr;
}

TEST_F(SpineBindingsTest, TrackEntriesAdvanceOnTheSchedulerAndTellTheListeners) {
  evalValue(
      "a.setStartListener(function (t) { events.push('start ' + t); });"
      "a.setEndListener(function (t) { events.push('end ' + t); });"
      "a.setCompleteListener(function (t, n) { events.push('complete ' + t + ' ' + n); });"
      "a.setEventListener(function (t, e) { events.push('event ' + t + ' ' + e.data.name + ' ' + e.intValue); });"
      "a.setAnimation(0, 'walk', false); a.addAnimation(0, 'jump', false);");
  // A delay of 0 queued behind walk becomes walk's duration, 1 s. In the argument test, an entry
  // added to the empty track 2 keeps its delay of 0.
  EXPECT_EQ(guarded("a.getCurrent().next.delay"), "1");
  frames(4);
  // After four frames walk has started, fired its step event and completed once, but has not yet
  // ended.
  EXPECT_EQ(guarded("events.join()"), "start 0,event 0 step 7,complete 0 1");
  EXPECT_EQ(guarded("a.getCurrent().animation.name + ' ' + a.getCurrent().time"), "walk 1");
  frames(2);  // jump takes the track; its attachment key at 0.25 s
  EXPECT_EQ(guarded("a.getCurrent().animation.name + ' ' + a.findSlot('hand').attachment.name"), "jump fist");
  frames(2);
  // Walk ends and jump starts, completes and ends. The track is then empty, so getCurrent gives
  // null.
  EXPECT_EQ(guarded("events.join()"), "start 0,event 0 step 7,complete 0 1,end 0,start 0,complete 0 1,end 0");
  EXPECT_EQ(guarded("a.getCurrent()"), "null");

  // A node that is not running does not advance.
  const std::string file = dir / "hero.json";
  // This node is never added to the scene and is retained by hand, so it must not advance: its
  // time stays 0 after three frames.
  spine::SkeletonAnimation* idle = spine::SkeletonAnimation::createWithFile(file, "hero.atlas");
  ASSERT_NE(idle, nullptr);
  idle->retain();
  idle->setAnimation(0, "walk", true);
  frames(3);
  EXPECT_EQ(idle->getCurrent(0)->time, 0.f);
  idle->release();
}

TEST_F(SpineBindingsTest, DebugSwitchesReadTheArgumentsPayload) {
  struct Row {
    const char* argument;
    bool on;
  };
  // Each row gives an argument and the state both switches must end in.
  const Row rows[] = {
      {"true", true},   {"1", true},         {"-1", true},        {"({})", true},   {"'x'", true},
      {"''", true},     {"Symbol()", true},  {"[]", true},        {"0.1", true},    {"false", false},
      {"0", false},     {"null", false},     {"undefined", false}, {"0.5", false},  {"-0", false},
      {"NaN", false},   {"2147483648", false}, {"2147483649", true}, {"4294967296", false},
  };
  spine::SkeletonAnimation* node = animated();
  for (const Row& row : rows) {
    // Each switch is first set to the opposite state, so a call that changed nothing would fail
    // the row.
    node->setDebugBonesEnabled(!row.on);
    node->setDebugSlotsEnabled(!row.on);
    const std::string call = std::string("a.setDebugBones(") + row.argument + "); a.setDebugSolots(" +
                             row.argument + "); a.getDebugBonesEnabled() + ' ' + a.getDebugSlotsEnabled()";
    const std::string expected = row.on ? "true true" : "false false";
    EXPECT_EQ(guarded(call), expected) << row.argument;
  }
}

TEST_F(SpineBindingsTest, ArgumentsAreCheckedBeforeTheNodeIsTouched) {
  struct Row {
    const char* call;
    const char* expected;
  };
  // Arity and conversion are checked before the node is touched. A wrong kind of `this` gives
  // Invalid Native Object, and lookups that find nothing give null.
  const Row rows[] = {
      {"a.findBone()", "threw: wrong number of arguments: 0, was expecting 1"},
      {"a.findSlot('body', 1)", "threw: wrong number of arguments: 2, was expecting 1"},
      {"a.setDebugBones()", "threw: wrong number of arguments: 0, was expecting 1"},
      {"a.getAttachment('body')", "threw: wrong number of arguments: 1, was expecting 2"},
      {"a.getCurrent(0, 1)", "threw: wrong number of arguments: 2, was expecting 1"},
      {"a.setAnimation(0, 'walk')", "threw: wrong number of arguments: 2, was expecting 3"},
      {"a.addAnimation(0, 'walk')", "threw: wrong number of arguments: 2, was expecting 4"},
      {"a.addAnimation(0, 'walk', true, 0, 1)", "threw: wrong number of arguments: 5, was expecting 4"},
      {"a.findBone({})", "threw: Error processing arguments"},
      {"a.getAttachment('body', null)", "threw: Error processing arguments"},
      {"a.getCurrent('x')", "threw: Error processing arguments"},
      {"a.setAnimation('x', 'walk', true)", "threw: Error processing arguments"},
      {"a.addAnimation(0, 'walk', true, ({valueOf: function () { return 'x'; }}))", "[object Object]"},
      // the conversion's own error stays the one raised (the binding error line is still logged)
      {"a.addAnimation(0, 'walk', true, Symbol())", "threw: can't convert symbol to number"},
      {"sp.Skeleton.prototype.findBone.call(cc.Node.create(), 'root')", "threw: Invalid Native Object"},
      {"sp.Skeleton.prototype.findBone.call({}, 'root')", "threw: Invalid Native Object"},
      {"sp.SkeletonAnimation.prototype.getCurrent.call(s)", "threw: Invalid Native Object"},
      {"sp.SkeletonAnimation.prototype.setAnimation.call(s, 0)", "threw: Invalid Native Object"},
      // lookups that find nothing
      {"a.findBone('nope') + ' ' + a.findSlot('nope') + ' ' + a.getAttachment('body', 'nope')", "null null null"},
      {"a.setAnimation(0, 'nope', true) + ' ' + a.addAnimation(0, 'nope', true)", "null null"},
      {"a.setAnimation(-1, 'walk', true) + ' ' + a.setAnimation(1e9, 'walk', true) + ' ' + a.getCurrent(7)",
       "null null null"},
      {"s.findBone(12)", "null"},
      {"a.findBone('root').data.name + ' ' + s.findSlot('body').data.name", "root body"},
      // the script engine's truth test for loop; the delay defaults to 0
      {"a.setAnimation(0, 'jump', '0'); a.addAnimation(2, 'walk', 0).delay", "0"},
      {"sp.SkeletonAnimation.create(file + '.missing', 'x.atlas')", "null"},
  };
  for (const Row& row : rows) EXPECT_EQ(guarded(row.call), row.expected) << row.call;
  // The string '0' turned loop on for track 0, while the number 0 left it off for track 2.
  EXPECT_EQ(animated()->getCurrent(0)->loop, 1);
  EXPECT_EQ(animated()->getCurrent(2)->loop, 0);

  struct Definition {
    const char* owner;
    const char* name;
    int length;
  };
  // The function length each prototype method must report.
  const Definition definitions[] = {
      {"sp.Skeleton", "findBone", 1},          {"sp.Skeleton", "findSlot", 1},
      {"sp.Skeleton", "setDebugBones", 1},     {"sp.Skeleton", "setDebugSolots", 1},
      {"sp.Skeleton", "getAttachment", 1},     {"sp.SkeletonAnimation", "getCurrent", 1},
      {"sp.SkeletonAnimation", "setAnimation", 3}, {"sp.SkeletonAnimation", "addAnimation", 4},
  };
  for (const Definition& d : definitions) {
    // Each method must be an enumerable, non-configurable property of the prototype with the
    // length listed above.
    const std::string probe = std::string("var p = Object.getOwnPropertyDescriptor(") + d.owner + ".prototype, '" +
                              d.name + "'); p.enumerable + ' ' + p.configurable + ' ' + p.value.length";
    EXPECT_EQ(guarded(probe), std::string("true false ") + std::to_string(d.length)) << d.name;
  }
}

TEST_F(SpineBindingsTest, ListenersMayChangeTracksAndDropTheNode) {
  // An event listener that replaces the track it is told about, a completion that clears every
  // track, and an end that takes the node out of the scene and drops it.
  evalValue(
      "a.setEventListener(function (t, e) { events.push('event'); a.setAnimation(0, 'jump', false); });"
      "a.setCompleteListener(function (t, n) { events.push('complete'); a.clearTracks(); });"
      "a.setEndListener(function (t) { events.push('end'); if (events.length > 2) { scene.removeChild(a); a = null; } });"
      "a.setAnimation(0, 'walk', true);");
  // The step event makes the listener set jump on the same track, which ends walk: "event,end".
  frames(2);
  EXPECT_EQ(guarded("events.join()"), "event,end");
  // Jump completes and clearTracks ends it. By then events has more than two entries, so the end
  // listener removes the node and sets `a` to null.
  frames(3);
  EXPECT_EQ(guarded("events.join() + ' ' + a"), "event,end,complete,end null");
  // After a collection and two more frames, the dropped node must leave nothing behind that still
  // runs.
  fullGC();
  frames(2);

  // A start listener that drops the node inside the call that set the animation.
  evalValue("var b = sp.SkeletonAnimation.create(file, 'hero.atlas'); scene.addChild(b);");
  frames(1);
  // The start listener takes b out of the scene inside setAnimation, yet the call still returns
  // its new entry.
  EXPECT_EQ(guarded("b.setStartListener(function (t) { scene.removeChild(b); });"
                    "b.setAnimation(0, 'walk', true).animation.name"),
            "walk");
  frames(1);
  // Once the frame has passed, b's native is gone and calls through b are refused.
  EXPECT_EQ(guarded("b.getCurrent()"), "threw: Invalid Native Object");
}

TEST_F(SpineBindingsTest, VeryLongQueuesFailCleanly) {
  // Converting a queue far deeper than the native stack allows raises instead of overflowing it.
  spine::SkeletonAnimation* node = animated();
  // 20000 queued entries, each linked to the next, make a chain far longer than the native stack
  // can follow.
  for (int i = 0; i < 20000; ++i) ASSERT_NE(node->addAnimation(0, "walk", false, 1), nullptr);
  // Converting the chain raises "too much recursion" instead of overflowing the stack.
  EXPECT_EQ(guarded("a.getCurrent(0)"), "threw: too much recursion");
  // After the failure the same node still answers other calls.
  EXPECT_EQ(guarded("a.findBone('arm').parent.data.name"), "hip");
}

}  // namespace
