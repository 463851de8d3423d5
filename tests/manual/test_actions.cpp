// Actions from scripts on the real frame loop: sequences of moves, delays and script calls
// checked frame by frame against the engine's formulas, the curve creators, the easing table,
// the wrapping natives and the two forms of Sequence and Spawn.
#include <cmath>
#include <string>
#include <typeinfo>

#include "engine/ActionCatmullRom.h"
#include "engine/ActionEase.h"
#include "engine/ActionInstant.h"
#include "engine/ActionInterval.h"
#include "engine/ActionManager.h"
#include "manual/events_test_support.h"

namespace {

using namespace engine2d;

// Runs actions on the real scene of the events fixture. The fixture adds helpers that turn a throw
// into its message and read the native behind a script value.
class ActionsTest : public EventsTest {
 protected:
  void TearDown() override {
    // Removing the children stops their actions, so the action manager must be empty before the
    // director ends.
    evalValue("scene.removeAllChildren()");
    EXPECT_EQ(director->getActionManager()->getNumberOfRunningActions(), 0u);
    EventsTest::TearDown();
    // After the fixture's teardown, no schedule is left with the scheduler.
    EXPECT_EQ(director->getScheduler()->scheduleCount(), 0u);
  }
  // The completion value of the try statement is the result: String() of the value, or 'threw: '
  // followed by the message. A throw without a message gives 'threw: undefined'.
  std::string guarded(const std::string& call) {
    std::string source = "try { String(" + call + ") } catch (e) { 'threw: ' + e.message }";
    return evalString(source.c_str());
  }
  template <class T>
  T* native(const char* source) {
    // Null for a value that is not an object; for an object, nativeOf gives the native it stands
    // for.
    JS::RootedValue v(cx, evalValue(source));
    return v.isObject() ? jsb::nativeOf<T>(&v.toObject()) : nullptr;
  }
  double evalNumber(const char* source) {
    JS::RootedValue v(cx, evalValue(source));
    EXPECT_TRUE(v.isNumber()) << source;
    // NaN after a failed expectation, so any EXPECT_NEAR on it fails as well.
    return v.isNumber() ? v.toNumber() : NAN;
  }
};

// MoveBy 0.5 s by (100, 50), then 0.25 s of delay, then a script call; frames of 0.125 s. The
// first frame of a run applies t = 0; the move ends after four frames, the call comes on the
// sixth, and the whole sequence then leaves the action manager.
TEST_F(ActionsTest, SequenceRunsFrameByFrame) {
  // `frame` is a global that the loop below sets, so the callback records the frame it ran in. The
  // creator's second argument becomes this, and the third becomes the extra argument.
  evalValue(
      "var node = new cc.Node(); node.setPosition(10, 20); scene.addChild(node);"
      "var frame = 0, calls = [];"
      "node.runAction(cc.Sequence.create(cc.MoveBy.create(0.5, {x: 100, y: 50}), cc.DelayTime.create(0.25),"
      "  cc.CallFunc.create(function (sender, extra) { calls.push([frame, sender === node, extra, this.who]); },"
      "                     {who: 'me'}, 'extra')));");
  EXPECT_EQ(evalInt("node.getNumberOfRunningActions()"), 1);
  // A worked case: frame 2 is the third step, and the first step applied t = 0, so 0.25 s have
  // passed. Progress is 0.5 and the position is (60, 45).
  for (int frame = 0; frame <= 7; ++frame) {
    // `frame` is set before each step so that the callback can read it.
    JS::RootedValue f(cx, JS::Int32Value(frame));
    setGlobal("frame", f);
    frames(1, 0.125f);
    // Progress is clamped to 1 from frame 4 on, since 4 × 0.125 / 0.5 = 1.
    const double progress = std::min(1.0, frame * 0.125 / 0.5);
    EXPECT_NEAR(evalNumber("node.getPositionX()"), 10 + 100 * progress, 1e-3) << "frame " << frame;
    EXPECT_NEAR(evalNumber("node.getPositionY()"), 20 + 50 * progress, 1e-3) << "frame " << frame;
    // The move takes 0.5 s and the delay two frames of 0.125 s, so the call count becomes 1 on
    // frame 6 and stays 1 on frame 7.
    EXPECT_EQ(evalInt("calls.length"), frame >= 6 ? 1 : 0) << "frame " << frame;
  }
  EXPECT_EQ(evalString("JSON.stringify(calls)"), "[[6,true,\"extra\",\"me\"]]");
  // The finished sequence has left the node.
  EXPECT_EQ(evalInt("node.getNumberOfRunningActions()"), 0);
}

// A paused node keeps its actions and resumes where it stopped.
TEST_F(ActionsTest, ActionsPauseWithTheirNode) {
  // MoveTo over 1 s, from x 0 to x 80.
  evalValue("var node = new cc.Node(); scene.addChild(node); node.runAction(cc.MoveTo.create(1, {x: 80, y: 0}));");
  frames(3, 0.25f);  // t = 0, 0.25, 0.5
  // At t = 0.5 s the node is at 80 × 0.5 = 40.
  EXPECT_NEAR(evalNumber("node.getPositionX()"), 40, 1e-3);
  evalValue("node.pause()");
  // Frames that pass while the node is paused change nothing.
  frames(2, 0.25f);
  EXPECT_NEAR(evalNumber("node.getPositionX()"), 40, 1e-3);
  // The action manager marks the node's target as paused.
  EXPECT_TRUE(director->getActionManager()->isTargetPaused(nodeOf("node")));
  evalValue("node.resume()");
  frames(1, 0.25f);
  // One 0.25 s step after resuming gives 0.75 × 80 = 60; the paused frames do not count.
  EXPECT_NEAR(evalNumber("node.getPositionX()"), 60, 1e-3);
  // A node outside the running scene keeps its actions paused until it enters.
  evalValue("var off = new cc.Node(); off.runAction(cc.RotateBy.create(1, 90));");
  frames(2, 0.25f);
  // Frames that pass while the node is outside the scene do not advance the rotation.
  EXPECT_EQ(evalNumber("off.getRotation()"), 0);
  evalValue("scene.addChild(off)");
  // After the node enters, the first frame applies t = 0 and the second adds 0.5 s, so the
  // rotation is half of 90, which is 45.
  frames(2, 0.5f);
  EXPECT_NEAR(evalNumber("off.getRotation()"), 45, 1e-3);
  evalValue("node.stopAllActions(); off.stopAllActions()");
  // Stopping both leaves no running action, the same rule that TearDown checks.
  EXPECT_EQ(director->getActionManager()->getNumberOfRunningActions(), 0u);
}

TEST_F(ActionsTest, CurveCreatorsMapTheirPoints) {
  // BezierBy takes its three points in order: the first two are the controls and the third is the
  // end.
  auto* by = native<BezierBy>("cc.BezierBy.create(2, [{x: 1, y: 2}, {x: 3, y: 4}, {x: 5, y: 6}])");
  ASSERT_NE(by, nullptr);
  EXPECT_EQ(by->getDuration(), 2.f);
  EXPECT_EQ(by->getConfig().endPosition, Vec2(5, 6));
  EXPECT_EQ(by->getConfig().controlPoint_1, Vec2(1, 2));
  EXPECT_EQ(by->getConfig().controlPoint_2, Vec2(3, 4));
  // With four points, the end is the third point (9, 0), not the fourth.
  auto* to = native<BezierTo>("cc.BezierTo.create(1, [{x: 7, y: 0}, {x: 8, y: 0}, {x: 9, y: 0}, {x: 10, y: 0}])");
  ASSERT_NE(to, nullptr);
  EXPECT_EQ(to->getToConfig().endPosition, Vec2(9, 0));
  EXPECT_TRUE(evalBool("cc.BezierTo.create(1, [{x: 0, y: 0}, {x: 0, y: 0}, {x: 0, y: 0}]) instanceof cc.BezierTo"));

  auto* spline = native<CardinalSplineTo>(
      "cc.CardinalSplineTo.create(1, [{x: 0, y: 0}, {x: 1, y: 1}, {x: 2, y: 0}, {x: 3, y: 1}], 0.5)");
  ASSERT_NE(spline, nullptr);
  EXPECT_EQ(spline->getTension(), 0.5f);
  const std::vector<Vec2> expected{Vec2(0, 0), Vec2(1, 1), Vec2(2, 0), Vec2(3, 1)};
  EXPECT_EQ(spline->getPoints()->getControlPoints(), expected);
  // CatmullRom takes no tension argument and gets 0.5.
  EXPECT_EQ(native<CatmullRomBy>("cc.CatmullRomBy.create(1, [{x: 0, y: 0}, {x: 4, y: 4}])")->getTension(), 0.5f);

  // A Catmull-Rom path passes through its points: halfway along two segments is the middle point.
  evalValue(
      "var walker = new cc.Node(); scene.addChild(walker);"
      "walker.runAction(cc.CatmullRomTo.create(1, [{x: 0, y: 0}, {x: 10, y: 20}, {x: 30, y: 20}]));");
  // A zero-length frame starts the action at t = 0; then 0.5 s of the 1 s reaches the middle
  // point, (10, 20).
  frames(1, 0.f);
  frames(1, 0.5f);
  EXPECT_NEAR(evalNumber("walker.getPositionX()"), 10, 1e-3);
  EXPECT_NEAR(evalNumber("walker.getPositionY()"), 20, 1e-3);
  evalValue("walker.stopAllActions()");

  struct Row {
    const char* call;
    const char* result;
  };
  // Count errors say how many arguments came and how many were expected. A point list that is not
  // an array, has too few points or holds a non-point fails conversion. A throw from converting
  // the duration passes through with its own message. The name in the message is that of the
  // native that ran, so a BezierBy call can report BezierTo.
  const Row rows[] = {
      {"cc.BezierTo.create(1, [], 2)", "threw: wrong number of arguments: 3, was expecting 2"},
      {"cc.BezierBy.create(1, [{x: 0, y: 0}, {x: 1, y: 1}])", "threw: Error processing arguments"},
      {"cc.BezierBy.create(1, 5)", "threw: Error processing arguments"},
      {"cc.BezierBy.create({valueOf() { throw new Error('own'); }}, [])", "threw: own"},
      {"cc.CardinalSplineBy.create(1, [{x: 0, y: 0}])", "threw: wrong number of arguments: 2, was expecting 3"},
      {"cc.CardinalSplineBy.create(1, [], 0.5)", "threw: Error processing arguments"},
      {"cc.CatmullRomTo.create(1, [5])", "threw: Error processing arguments"},
      {"cc.BezierBy.prototype.initWithDuration.call({}, 1, [])",
       "threw: js_engine2d_Bezier_initWithDuration : Invalid Native Object"},
      {"cc.BezierBy.create(1, [{x: 0, y: 0}, {x: 0, y: 0}, {x: 0, y: 0}]).initWithDuration(1)",
       "threw: js_engine2d_BezierTo_initWithDuration : wrong number of arguments: 1, was expecting 2"},
      {"cc.BezierTo.create(1, [{x: 0, y: 0}, {x: 0, y: 0}, {x: 0, y: 0}]).initWithDuration(3, [{x: 1, y: 1}, "
       "{x: 2, y: 2}, {x: 3, y: 3}])",
       "true"},
      {"cc.CatmullRomTo.prototype.initWithDuration.call(cc.MoveBy.create(1, {x: 0, y: 0}), 1, [])",
       "threw: js_engine2d_CatmullRom_initWithDuration : Invalid Native Object"},
      {"cc.CardinalSplineTo.create(1, [{x: 0, y: 0}], 0).initWithDuration(1, [{x: 1, y: 1}])",
       "threw: js_engine2d_CardinalSplineTo_initWithDuration : wrong number of arguments: 2, was expecting 3"},
  };
  // The rows run one after another in the same global.
  for (const Row& row : rows) EXPECT_EQ(guarded(row.call), row.result) << row.call;
}

template <class T>
bool isA(Action* action) {
  // typeid of the dereferenced action is its dynamic type, so a subclass of T does not count. A
  // null action gives false.
  return action && typeid(*action) == typeid(T);
}

// Every easing tag: the wrapper class it makes around the action, and its curve at 0.25, 0.5
// and 0.75 (values of the engine's formulas).
TEST_F(ActionsTest, EasingTableWrapsWithEachCurve) {
  struct Row {
    int tag;
    const char* descriptor;
    bool (*isExpected)(Action*);
    float samples[3];
  };
  // The samples are taken at t = 0.25, 0.5 and 0.75. Tag 0 with rate 2 is t²: 0.0625, 0.25,
  // 0.5625. Tag 1 with rate 2 is t^(1/2): 0.5, 0.7071, 0.8660. Each in-out curve gives 0.5 in the
  // middle. Tag 11 still builds its wrapper when param is a text.
  const Row rows[] = {
      {0, "{tag: 0, param: 2}", &isA<EaseIn>, {0.062500, 0.250000, 0.562500}},
      {1, "{tag: 1, param: 2}", &isA<EaseOut>, {0.500000, 0.707107, 0.866025}},
      {2, "{tag: 2, param: 3}", &isA<EaseInOut>, {0.062500, 0.500000, 0.937500}},
      {3, "{tag: 3}", &isA<EaseExponentialIn>, {0.004524, 0.030250, 0.175777}},
      {4, "{tag: 4}", &isA<EaseExponentialOut>, {0.823223, 0.968750, 0.994476}},
      {5, "{tag: 5}", &isA<EaseExponentialInOut>, {0.015625, 0.500000, 0.984375}},
      {6, "{tag: 6}", &isA<EaseSineIn>, {0.076120, 0.292893, 0.617317}},
      {7, "{tag: 7}", &isA<EaseSineOut>, {0.382683, 0.707107, 0.923880}},
      {8, "{tag: 8}", &isA<EaseSineInOut>, {0.146447, 0.500000, 0.853553}},
      {9, "{tag: 9}", &isA<EaseElasticIn>, {-0.005524, -0.015625, 0.088388}},
      {10, "{tag: 10, param: 0.4}", &isA<EaseElasticOut>, {1.125000, 1.000000, 0.996094}},
      {11, "{tag: 11, param: 'x'}", &isA<EaseElasticInOut>, {-0.007813, 0.500000, 1.007812}},
      {12, "{tag: 12}", &isA<EaseBounceIn>, {0.027344, 0.234375, 0.527344}},
      {13, "{tag: 13}", &isA<EaseBounceOut>, {0.472656, 0.765625, 0.972656}},
      {14, "{tag: 14}", &isA<EaseBounceInOut>, {0.117188, 0.500000, 0.882812}},
      {15, "{tag: 15}", &isA<EaseBackIn>, {-0.064137, -0.087698, 0.182590}},
      {16, "{tag: 16}", &isA<EaseBackOut>, {0.817410, 1.087697, 1.064137}},
      {17, "{tag: 17}", &isA<EaseBackInOut>, {-0.099682, 0.500000, 1.099682}},
      {18, "{tag: 18, param: 0, param2: 0.2, param3: 0.9, param4: 1}", &isA<EaseBezierAction>, {0.226562, 0.537500, 0.829688}},
      {19, "{tag: 19}", &isA<EaseQuadraticActionIn>, {0.062500, 0.250000, 0.562500}},
      {20, "{tag: 20}", &isA<EaseQuadraticActionOut>, {0.437500, 0.750000, 0.937500}},
      {21, "{tag: 21}", &isA<EaseQuadraticActionInOut>, {0.125000, 0.500000, 0.875000}},
      {22, "{tag: 22}", &isA<EaseQuarticActionIn>, {0.003906, 0.062500, 0.316406}},
      {23, "{tag: 23}", &isA<EaseQuarticActionOut>, {0.683594, 0.937500, 0.996094}},
      {24, "{tag: 24}", &isA<EaseQuarticActionInOut>, {0.031250, 0.500000, 0.968750}},
      {25, "{tag: 25}", &isA<EaseQuinticActionIn>, {0.000977, 0.031250, 0.237305}},
      {26, "{tag: 26}", &isA<EaseQuinticActionOut>, {0.762695, 0.968750, 0.999023}},
      {27, "{tag: 27}", &isA<EaseQuinticActionInOut>, {0.015625, 0.500000, 0.984375}},
      {28, "{tag: 28}", &isA<EaseCircleActionIn>, {0.031754, 0.133975, 0.338562}},
      {29, "{tag: 29}", &isA<EaseCircleActionOut>, {0.661438, 0.866025, 0.968246}},
      {30, "{tag: 30}", &isA<EaseCircleActionInOut>, {0.066987, 0.500000, 0.933013}},
      {31, "{tag: 31}", &isA<EaseCubicActionIn>, {0.015625, 0.125000, 0.421875}},
      {32, "{tag: 32}", &isA<EaseCubicActionOut>, {0.578125, 0.875000, 0.984375}},
      {33, "{tag: 33}", &isA<EaseCubicActionInOut>, {0.062500, 0.500000, 0.937500}},
  };
  for (const Row& row : rows) {
    const std::string source = std::string("var inner = cc.MoveBy.create(2, {x: 1, y: 0}); var eased = inner.easing(") +
                               row.descriptor + "); eased";
    MoveBy* inner = nullptr;
    {
      // A fresh MoveBy for each row; its native is recorded before easing replaces what the object
      // stands for.
      JS::RootedValue v(cx, evalValue("cc.MoveBy.create(2, {x: 1, y: 0})"));
      inner = jsb::nativeOf<MoveBy>(&v.toObject());
      // Published as the global `inner`, so the easing call below acts on this very object.
      setGlobal("inner", &v.toObject());
    }
    // easing returns the object it was called on.
    std::string call = std::string("inner.easing(") + row.descriptor + ") === inner";
    EXPECT_TRUE(evalBool(call.c_str())) << row.tag;
    // Reading `inner` again now gives the wrapper's native, not the MoveBy's.
    auto* ease = native<ActionEase>("inner");
    ASSERT_NE(ease, nullptr) << row.tag;
    EXPECT_TRUE(row.isExpected(ease)) << row.tag << " made " << typeid(*ease).name();
    // The wrapper holds the original MoveBy and takes its 2 s duration.
    EXPECT_EQ(ease->getInnerAction(), inner) << row.tag;
    EXPECT_EQ(ease->getDuration(), 2.f) << row.tag;
    EXPECT_EQ(findProxyForNative(inner), nullptr) << row.tag;  // the object stands for the wrapper now
    // A tolerance of 2e-4 covers the six-digit rounding of the table.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(ease->ease(0.25f * (i + 1)), row.samples[i], 2e-4) << row.tag;
    // Every curve starts at 0.
    EXPECT_NEAR(ease->ease(0.f), 0.f, 1e-6) << row.tag;
  }
  EXPECT_EQ(native<EaseIn>("cc.MoveBy.create(1, {x: 0, y: 0}).easing({tag: 0, param: 2.5})")->getRate(), 2.5f);
  // Without param, the elastic period is 0.3; tag 10 takes its param, 0.4, as the period.
  EXPECT_EQ(native<EaseElasticIn>("cc.MoveBy.create(1, {x: 0, y: 0}).easing({tag: 9})")->getPeriod(), 0.3f);
  EXPECT_EQ(native<EaseElasticOut>("cc.MoveBy.create(1, {x: 0, y: 0}).easing({tag: 10, param: 0.4})")->getPeriod(),
            0.4f);
  // Only param2 is given: it becomes parameter 1, and the others are absent.
  auto* bezier = native<EaseBezierAction>("cc.MoveBy.create(1, {x: 0, y: 0}).easing({tag: 18, param2: 1})");
  ASSERT_NE(bezier, nullptr);
  EXPECT_TRUE(std::isnan(bezier->getParam(0)));  // absent numbers are passed on as NaN
  EXPECT_EQ(bezier->getParam(1), 1.f);

  // Several descriptors wrap in order; unknown ones change nothing.
  JS::RootedValue chained(cx, evalValue("var a = cc.MoveBy.create(1, {x: 0, y: 0}); a.easing({tag: 3}, 5, {tag: 99}, "
                                        "{tag: 1.5}, {tag: 12}); a"));
  auto* outer = jsb::nativeOf<ActionEase>(&chained.toObject());
  ASSERT_TRUE(isA<EaseBounceIn>(outer));
  auto* middle = dynamic_cast<ActionEase*>(outer->getInnerAction());
  ASSERT_TRUE(isA<EaseExponentialIn>(middle));
  EXPECT_TRUE(isA<MoveBy>(middle->getInnerAction()));
  // An unknown tag and a tag getter that throws both leave b as the plain MoveBy, and no error
  // escapes the call.
  auto* plain = native<MoveBy>("var b = cc.MoveBy.create(1, {x: 0, y: 0}); b.easing({tag: 99}, {get tag() { throw 1; }}); b");
  EXPECT_NE(plain, nullptr);

  // A rate easing without its parameter fails, and the object keeps standing for its action.
  auto* kept = native<MoveBy>("var c = cc.MoveBy.create(1, {x: 0, y: 0}); c");
  // Tag 0 needs a rate, so the whole call fails even though tag 3 came first. The check below
  // shows that c keeps its MoveBy, not a tag-3 wrapper.
  EXPECT_EQ(guarded("c.easing({tag: 3}, {tag: 0})"),
            "threw: js_engine2d_ActionInterval_easing : Invalid action: At least one action was expecting parameter");
  EXPECT_EQ(native<MoveBy>("c"), kept);
  // A Speed is not taken as this by the ActionInterval method.
  EXPECT_EQ(guarded("cc.ActionInterval.prototype.easing.call(cc.Speed.create(c, 1), {tag: 3})"),
            "threw: js_engine2d_ActionInterval_easing : Invalid Native Object");
}

TEST_F(ActionsTest, RepeatAndSpeedCheckTheirNumbers) {
  struct Row {
    const char* call;
    const char* result;
  };
  // repeat cuts 2.9 to 2. Zero, negatives, NaN, Infinity and counts of 2^31 or more are refused;
  // 4294967298 is refused too, although modulo 2^32 it is 2. _speed refuses negatives and NaN with
  // messages of its own.
  const Row rows[] = {
      {"a.repeat(2.9) === a && a instanceof cc.MoveBy", "true"},
      {"a.repeat(0)", "threw: js_engine2d_ActionInterval_repeat : Repeat times must be greater than 0"},
      {"a.repeat(-3)", "threw: js_engine2d_ActionInterval_repeat : Repeat times must be greater than 0"},
      {"a.repeat(NaN)", "threw: js_engine2d_ActionInterval_repeat : Repeat times must be greater than 0"},
      {"a.repeat(Infinity)", "threw: js_engine2d_ActionInterval_repeat : Repeat times must be greater than 0"},
      {"a.repeat(2147483648)", "threw: js_engine2d_ActionInterval_repeat : Repeat times must be greater than 0"},
      {"a.repeat(4294967298)", "threw: js_engine2d_ActionInterval_repeat : Repeat times must be greater than 0"},
      {"a.repeat()", "threw: js_engine2d_ActionInterval_repeat : wrong number of arguments: 0, was expecting 1"},
      {"a.repeat({valueOf() { throw new Error('own'); }})", "threw: own"},
      {"a.repeatForever(1)",
       "threw: js_engine2d_ActionInterval_repeatForever : wrong number of arguments: 1, was expecting 0"},
      {"a._speed(-0.5)", "threw: js_engine2d_ActionInterval_speed : Speed must not be negative"},
      {"a._speed(NaN)", "threw: js_engine2d_ActionInterval_speed : Speed must be a number"},
      {"a._speed()", "threw: js_engine2d_ActionInterval_speed : wrong number of arguments: 0, was expecting 1"},
      {"cc.ActionInterval.prototype.repeat.call({}, 2)",
       "threw: js_engine2d_ActionInterval_repeat : Invalid Native Object"},
      {"cc.ActionInterval.prototype._speed.call(cc.Speed.create(cc.DelayTime.create(1), 2), 2)",
       "threw: js_engine2d_ActionInterval_speed : Invalid Native Object"},
  };
  for (const Row& row : rows) {
    // A fresh `a` for each row, because a successful repeat makes `a` stand for a Repeat.
    evalValue("var a = cc.MoveBy.create(1, {x: 10, y: 0});");
    EXPECT_EQ(guarded(row.call), row.result) << row.call;
  }
  auto* repeat = native<Repeat>("var r = cc.MoveBy.create(1, {x: 10, y: 0}); r.repeat(2.9); r");
  ASSERT_NE(repeat, nullptr);
  // 2.9 was cut to 2 times.
  EXPECT_EQ(repeat->getTimes(), 2u);
  EXPECT_NE(native<Speed>("r._speed(0); r"), nullptr);  // zero is accepted: a stopped clock
  // The Speed that now wraps r keeps a speed of 0.
  EXPECT_EQ(native<Speed>("r")->getSpeed(), 0.f);
  EXPECT_NE(native<RepeatForever>("var f = cc.MoveBy.create(1, {x: 0, y: 0}); f.repeatForever(); f"), nullptr);

  // A repeat on the frame loop: twice by 10, with the speed doubled.
  evalValue(
      "var node = new cc.Node(); scene.addChild(node);"
      "var twice = cc.MoveBy.create(1, {x: 10, y: 0}); twice.repeat(2); twice._speed(2); node.runAction(twice);");
  // The zero-length frame starts the action.
  frames(1, 0.f);
  frames(1, 0.25f);
  // 0.25 s at double speed is 0.5 s of the first run: x = 5.
  EXPECT_NEAR(evalNumber("node.getPositionX()"), 5, 1e-3);
  // The frame that crosses the end of a run lands where the time says (half of the second run).
  frames(1, 0.5f);
  // 0.5 s more makes 1.5 s of action time: 10 from the first run plus 5, half of the second.
  EXPECT_NEAR(evalNumber("node.getPositionX()"), 15, 1e-3);
  frames(1, 0.125f);
  // 0.125 s more adds 0.25 s of action time, 1.75 s in all: 17.5.
  EXPECT_NEAR(evalNumber("node.getPositionX()"), 17.5, 1e-3);
  frames(2, 0.5f);
  // Two more frames pass the 2 s end. x stops at 20, and the action has gone.
  EXPECT_NEAR(evalNumber("node.getPositionX()"), 20, 1e-3);
  EXPECT_EQ(evalInt("node.getNumberOfRunningActions()"), 0);
}

TEST_F(ActionsTest, SequenceAndSpawnTakeAnArrayOrArguments) {
  // a lasts 1 s and b lasts 2 s.
  evalValue("var a = cc.MoveBy.create(1, {x: 1, y: 0}), b = cc.DelayTime.create(2);");
  // Inside an array the 5 is skipped, so the sequence is a then b.
  auto* fromArray = native<Sequence>("cc.Sequence.create([a, 5, b])");
  ASSERT_NE(fromArray, nullptr);
  auto* fromArgs = native<Sequence>("cc.Sequence.create(a, b)");
  ASSERT_NE(fromArgs, nullptr);
  for (Sequence* s : {fromArray, fromArgs}) {
    EXPECT_EQ(s->getAction(0), native<Action>("a"));
    EXPECT_EQ(s->getAction(1), native<Action>("b"));
    // 1 + 2 = 3 s.
    EXPECT_EQ(s->getDuration(), 3.f);
  }
  auto* spawn = native<Spawn>("cc.Spawn.create([a, b])");
  ASSERT_NE(spawn, nullptr);
  // A spawn lasts as long as its longest action, b's 2 s.
  EXPECT_EQ(spawn->getDuration(), 2.f);
  EXPECT_TRUE(isA<Sequence>(spawn->getAction(0)));  // the shorter one is padded with a delay
  // A single action still gives a Sequence.
  EXPECT_TRUE(isA<Sequence>(native<Action>("cc.Sequence.create(a)")));
  // An empty array gives null instead of a throw.
  EXPECT_EQ(guarded("cc.Sequence.create([])"), "null");

  // The class is not one of the bound classes. Static storage lets the class and the pointed-to
  // int outlive the object.
  static const JSClass gameClass = {"GameThing", JSCLASS_HAS_RESERVED_SLOTS(1), nullptr, nullptr, nullptr, nullptr};
  static int gameNative = 3;
  setGlobal("thing", newRootedGameObject(cx, &gameClass, nullptr, &gameNative, "actions test thing"));
  struct Row {
    const char* call;
    const char* result;
  };
  // In an argument list any non-action throws. An array skips its non-actions instead: [thing,
  // speed, a] keeps only a, so the sequence lasts 1 s.
  const Row rows[] = {
      {"cc.Sequence.create()", "threw: wrong number of arguments"},
      {"cc.Spawn.create()", "threw: wrong number of arguments"},
      {"cc.Sequence.create(a, 5)", "threw: Invalid Native Object"},
      {"cc.Spawn.create(a, {})", "threw: Invalid Native Object"},
      // Neither a speed (an action without duration) nor a game object passes for a timed action.
      {"cc.Sequence.create(a, cc.Speed.create(b, 2))", "threw: Invalid Native Object"},
      {"cc.Sequence.create(a, thing)", "threw: Invalid Native Object"},
      {"cc.Sequence.create([thing, cc.Speed.create(b, 2), a]).getDuration()", "1"},
  };
  for (const Row& row : rows) EXPECT_EQ(guarded(row.call), row.result) << row.call;
}

// Scripts may drive any action by hand: composites updated or stepped before they run on a
// node do nothing, and an action holds the node it was started on after the frame lets go.
TEST_F(ActionsTest, HandDrivenActionsNeverReachAMissingOrFreedTarget) {
  struct Step {
    const char* call;
    const char* result;
  };
  // `held` is retained and started on a node that no script variable holds.
  evalValue(
      "function halves() { return cc.Sequence.create(cc.MoveBy.create(0.5, {x: 5, y: 0}),"
      "                                              cc.MoveBy.create(0.5, {x: 5, y: 0})); }"
      "var held = cc.MoveBy.create(1, {x: 10, y: 0}); held.retain(); held.startWithTarget(new cc.Node());");
  // Each composite here was never started on a node, so update and step return undefined without
  // touching a target. After stop, getTarget is null. A node as this, and a DelayTime in place of
  // a node, fail before anything runs.
  const Step steps[] = {
      {"halves().update(0.7)", "undefined"},
      {"halves().step(0.5)", "undefined"},
      {"cc.Repeat.create(halves(), 2).update(0.6)", "undefined"},
      {"cc.Speed.create(halves(), 2).step(1)", "undefined"},
      {"cc.RepeatForever.create(halves()).step(2)", "undefined"},
      {"cc.Spawn.create(halves(), cc.DelayTime.create(2)).update(0.5)", "undefined"},
      {"cc.EaseSineIn.create(halves()).update(0.9)", "undefined"},
      {"(function () { var s = halves(); s.startWithTarget(new cc.Node()); s.stop(); s.update(0.8);"
       "  return s.getTarget(); })()",
       "null"},
      {"cc.Action.prototype.update.call(new cc.Node(), 0.5)", "threw: Invalid Native Object"},
      {"cc.Action.prototype.startWithTarget.call(held, cc.DelayTime.create(1))", "threw: Error processing arguments"},
      {"held.update({valueOf() { throw new Error('own'); }})", "threw: own"},
      {nullptr, nullptr},
      // The node made for `held` has no other holder now.
      {"(held.update(0.5), held.getTarget().getPositionX())", "5"},
      {"(held.stop(), held.release())", "undefined"},
  };
  for (const Step& step : steps) {
    // A null row steps one zero-length frame; the frame's pool drain is what `held` has to
    // outlive.
    if (!step.call) {
      frames(1, 0.f);
      continue;
    }
    // After the frame, update(0.5) moves the held node by half of 10. stop and release then undo
    // the retain taken above.
    EXPECT_EQ(guarded(step.call), step.result) << step.call;
  }
}

TEST_F(ActionsTest, CallFuncCallsWithAndWithoutExtraData) {
  // `plain` is called with the node as its only argument. `later` replaces its function; its
  // undefined target leaves this as globalThis, and 7 is the extra argument. `thrower` throws
  // inside the frame.
  evalValue(
      "var node = new cc.Node(); scene.addChild(node); var seen = [];"
      "var plain = cc.CallFunc.create(function () { seen.push(arguments.length + ':' + (arguments[0] === node)); });"
      "var later = cc.CallFunc.create(function () {});"
      "later.initWithFunction(function (s, x) { seen.push('init:' + x + ':' + (this === globalThis)); }, undefined, 7);"
      "var thrower = cc.CallFunc.create(function () { throw new Error('in callback'); });"
      "node.runAction(plain); node.runAction(later); node.runAction(thrower);");
  // One frame runs all three instant actions.
  frames(1, 0.1f);
  // The callback's error does not remain pending after the frame.
  EXPECT_FALSE(JS_IsExceptionPending(cx));
  // 1:true is one argument, and that argument is the node; init:7:true is the replaced function
  // with its extra 7.
  EXPECT_EQ(evalString("seen.join()"), "1:true,init:7:true");
  // Instant actions finish in their first frame, including the one that threw.
  EXPECT_EQ(evalInt("node.getNumberOfRunningActions()"), 0);

  // The creator's arguments live in the object's slots 0 and 1.
  JS::RootedValue made(cx, evalValue("var f = function () {}, t = {}; cc.CallFunc.create(f, t)"));
  JS::RootedObject obj(cx, &made.toObject());
  EXPECT_TRUE(evalBool("true"));
  JS::RootedValue f(cx, evalValue("f"));
  JS::RootedValue t(cx, evalValue("t"));
  // Slot 0 holds the function and slot 1 holds the target, both as the same values the script has.
  EXPECT_EQ(JS::GetReservedSlot(obj, 0), f.get());
  EXPECT_EQ(JS::GetReservedSlot(obj, 1), t.get());

  struct Row {
    const char* call;
    const char* result;
  };
  // One to three arguments are accepted: none and four are refused with this creator's own
  // message. A Show has no CallFunc native to initialise.
  const Row rows[] = {
      {"cc.CallFunc.create()", "threw: Invalid number of arguments"},
      {"cc.CallFunc.create(f, 1, 2, 3)", "threw: Invalid number of arguments"},
      {"cc.CallFunc.create(f) instanceof cc.ActionInstant", "true"},
      {"cc.CallFunc.prototype.initWithFunction.call(cc.Show.create(), f)", "threw: Invalid Native Object"},
      {"cc.CallFunc.create(f).initWithFunction()", "threw: Invalid number of arguments"},
  };
  for (const Row& row : rows) EXPECT_EQ(guarded(row.call), row.result) << row.call;
}

}  // namespace
