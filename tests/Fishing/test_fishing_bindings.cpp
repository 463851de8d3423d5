/*
 * Tests the script bindings of the fish-data and sound-manager classes through the script host.
 * Each test registers both binding sets, writes its data files into a temporary folder, then
 * evaluates statements and compares their outcome strings. The fixture sends audio to SDL's disk
 * driver, so sound calls run without a device. The tests cover tables read into flat arrays, each
 * function's answers to wrong argument counts, types and receivers, and the playback state that
 * sound calls leave in the audio engine.
 */
#include <gtest/gtest.h>

#include "Classes/Fishing/PvSoundManager_AUTO.h"
#include "Classes/Fishing/jsb_PvFishScript_AUTO.h"
#include "Fishing/fishing_audio.h"
#include "engine/Log.h"
#include "manual/host_test_support.h"

namespace {

class FishBindings : public HostTest {
 protected:
  // Both binding sets are registered before HostTest::SetUp runs. root gets a trailing slash so
  // folder names can be appended to it directly.
  void SetUp() override {
    ScriptingCore::getInstance()->addRegistrationCallback(jsb_register_PvFishScript_AUTO);
    ScriptingCore::getInstance()->addRegistrationCallback(jsb_register_PvSoundManager_AUTO);
    HostTest::SetUp();
    root = dir.path() + "/";
  }

  // What a statement ends in: "ok:<value as JSON>", "error:<message>", or "silent" for a failure
  // that raised nothing.
  std::string outcome(const std::string& statement) {
    // The statement runs inside a function with try and catch, so a thrown error comes back as an
    // "error:" string instead of escaping. undefined is spelled out because
    // JSON.stringify(undefined) gives undefined, not text.
    std::string src = "(function(){ try { var r = (" + statement +
                      "); return 'ok:' + (r === undefined ? 'undefined' : JSON.stringify(r)); }"
                      " catch (e) { return 'error:' + (e && e.message !== undefined ? e.message : String(e)); } })()";
    JS::RootedValue v(cx);
    // When evaluation itself fails with an exception still pending, the exception is cleared so
    // later statements can run, and "pending" is answered.
    if (!eval(src.c_str(), &v)) {
      if (JS_IsExceptionPending(cx)) {
        JS_ClearPendingException(cx);
        return "pending";
      }
      return "silent";
    }
    if (!v.isString()) return "<not a string>";
    JS::RootedString s(cx, v.toString());
    JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, s);
    return chars.get();
  }
  void run(const std::string& source) {
    std::string answer = outcome(source);
    // A prefix test: rfind from position 0 finds "ok:" only at the very start.
    ASSERT_EQ(answer.rfind("ok:", 0), 0u) << source << " -> " << answer;
  }

  // Declared in this order so the temporary folder exists before DiskAudio points the driver into
  // it, and outlives it: DiskAudio's destructor ends the audio engine first.
  TempDir dir;
  DiskAudio audio{dir};
  std::string root;
};

TEST_F(FishBindings, TablesAsFlatArrays) {
  LeWriter t, s, l, r;
  // Track table: a count of 1, then id 3 with 2 points, each an x, a y and a float angle. The
  // angles come back as -90 and 0, so -90.75 and 0.5 are cut toward zero.
  t.i32(1).u16(3).u16(2).i16(1).i16(-2).f32(-90.75f).i16(3).i16(4).f32(0.5f);
  dir.write("fish/Track/TrackNormal.bytes", t.bytes());
  // One script entry mixing unsigned and signed fields: 0xFFFF and 0xFFFE come back as 65535 and
  // 65534, while -7 and -3 stay negative.
  s.i32(1).u16(0xFFFF).u16(1).i32(-7).u16(8).u16(0xFFFE).i16(-3).i16(4);
  dir.write("fish/Script/Script.bytes", s.bytes());
  // Lineup 5 has two sections, frames 10 to 20 and 30 to 40. The first section's byte 1 counts one
  // script entry, whose -1, 11 and 100 fill the script arrays; the u16 0xABCD written among them
  // appears in no array. The second section counts 0.
  l.i32(1).u16(5).u16(2).i32(10).i32(20).u8(1).i16(-1).u16(0xABCD).i32(11).i32(100).i32(30).i32(40).u8(0);
  dir.write("fish/Lineup/Lineup.bytes", l.bytes());
  // Swatch file 3, named by the "_3" suffix that the '3' argument selects. The values after the
  // size come back one per array, in order: -9, 2, 65535, 4, 5 and 6.
  r.i32(1).i32(258).i32(1).i16(-9).u16(2).u16(0xFFFF).u16(4).i32(5).i32(6);
  dir.write("fish/RandSwatch/RandSwatch_3.bytes", r.bytes());

  run("fish = new PvFishScript_AUTO(), fish.SetRootFolderPath('" + root + "fish/')");
  EXPECT_EQ(outcome("fish.LoadNormalTrackBind()"),
            "ok:{\"TrackIDArr\":[3],\"TrackSizeArr\":[2],\"TrackXArr\":[1,3],\"TrackYArr\":[-2,4],"
            "\"TrackAngle\":[-90,0]}");
  EXPECT_EQ(outcome("fish.LoadFishScriptInfoBind()"),
            "ok:{\"ScriptIDArr\":[65535],\"ScriptSizeArr\":[1],\"AppearFrameArr\":[-7],\"TrackIDArr\":[8],"
            "\"ScriptFishTypeArr\":[65534],\"ScriptXArr\":[-3],\"ScriptYArr\":[4]}");
  EXPECT_EQ(outcome("fish.LoadFishLineupInfoBind()"),
            "ok:{\"LineupIDArr\":[5],\"LineupSizeArr\":[2],\"LineupStartFrameArr\":[10,30],"
            "\"LineupEndFrameArr\":[20,40],\"LineupOnSectionLineupSizeArr\":[1,0],\"LineupScriptIDArr\":[-1],"
            "\"LineupScriptAppearFrameArr\":[11],\"LineupScriptMainIDArr\":[100]}");
  EXPECT_EQ(outcome("fish.LoadFishRandSwatchBind('3')"),
            "ok:{\"RandSwatchIDArr\":[2],\"RandSwatchSize\":[1],\"FishTypeArr\":[-9],\"TrackIDArr\":[2],"
            "\"ScriptIDArr\":[65535],\"FishGroupTrackIDArr\":[4],\"ApparrFrameArr\":[5],\"FishMainIDArr\":[6]}");

  // Loaded once: a changed file is not read again until the release; each load answers a new
  // object. Random swatches are read on every call.
  LeWriter t2;
  // A second table, with ids 8 and 9 of one and two points, replaces the file. The loads below
  // still answer id 3, because the table is read again only after the release.
  t2.i32(2).u16(8).u16(1).i16(0).i16(0).f32(0).u16(9).u16(2).i16(1).i16(1).f32(1).i16(2).i16(2).f32(2);
  dir.write("fish/Track/TrackNormal.bytes", t2.bytes());
  EXPECT_EQ(outcome("a = fish.LoadNormalTrackBind(), b = fish.LoadNormalTrackBind(),"
                    " [a !== b, JSON.stringify(a) === JSON.stringify(b), a.TrackIDArr[0]]"),
            "ok:[true,true,3]");
  run("fish.ReleaseNormalTrackBind()");
  // Two ids: per-point arrays follow the id order of the per-id arrays.
  EXPECT_EQ(outcome("a = fish.LoadNormalTrackBind(), a.TrackIDArr[0] === 8"
                    " ? JSON.stringify([a.TrackSizeArr, a.TrackXArr]) === '[[1,2],[0,1,2]]'"
                    " : JSON.stringify([a.TrackSizeArr, a.TrackXArr]) === '[[2,1],[1,2,0]]'"),
            "ok:true");
  run("fish.ReleaseFishRandSwatchBind()");
  // Swatch 4 has no file, so the answer has empty arrays; a numeric id is taken as well as a
  // string.
  EXPECT_EQ(outcome("fish.LoadFishRandSwatchBind(4).RandSwatchIDArr.length"), "ok:0");

  // Objects are independent: their own root and tables.
  EXPECT_EQ(outcome("other = new PvFishScript_AUTO(), other.LoadNormalTrackBind().TrackIDArr.length"), "ok:0");
  // A number is accepted as the root, and the table stays empty.
  run("other.SetRootFolderPath(12)");
  EXPECT_EQ(outcome("other.LoadNormalTrackBind().TrackIDArr.length"), "ok:0");
}

TEST_F(FishBindings, FishAnswersPerFunction) {
  run("fish = new PvFishScript_AUTO(), sound = new PvSoundManager_AUTO()");
  struct Case { const char* call; const char* answer; };
  // The cases run in order on the same objects. SetRootFolderPath and LoadFishRandSwatchBind
  // accept a missing or extra argument and answer undefined, while the load and release functions
  // without parameters reject any argument. A method called on another object, a number or the
  // prototype is rejected.
  const Case cases[] = {
      {"fish.SetRootFolderPath()", "ok:undefined"},
      {"fish.SetRootFolderPath('a', 'b')", "ok:undefined"},
      {"fish.SetRootFolderPath({})", "error:PvFishScript_AUTO SetRootFolderPath : Error processing arguments"},
      {"fish.LoadFishRandSwatchBind()", "ok:undefined"},
      {"fish.LoadFishRandSwatchBind(1, 2)", "ok:undefined"},
      {"fish.LoadFishRandSwatchBind('x')",
       "error:PvFishScript_AUTO LoadFishRandSwatchBind : Error processing arguments"},
      {"fish.ReleaseFishRandSwatchBind(1)", "error:invalid call: PvFishScript_AUTO::ReleaseFishRandSwatchBind"},
      {"fish.ReleaseNormalTrackBind(1)", "error:invalid call: PvFishScript_AUTO::ReleaseNormalTrackBind"},
      {"fish.LoadNormalTrackBind(1)", "error:LoadNormalTrackBind : wrong number of arguments: 1, was expecting 0"},
      {"fish.LoadFishScriptInfoBind(1)", "error:LoadFishScriptInfoBind : wrong number of arguments: 1, was expecting 0"},
      {"fish.ReleaseScriptInfoBind(1)", "error:ReleaseScriptInfoBind : wrong number of arguments: 1, was expecting 0"},
      {"fish.LoadFishLineupInfoBind(1)", "error:LoadFishLineupInfoBind : wrong number of arguments: 1, was expecting 0"},
      {"fish.ReleaseLineupInfoBind(1)", "error:ReleaseLineupInfoBind : wrong number of arguments: 1, was expecting 0"},
      {"fish.ReleaseLineupInfoBind()", "ok:undefined"},
      {"fish.LoadNormalTrackBind.call({})", "error:Invalid object call for function LoadNormalTrackBind"},
      {"fish.LoadFishLineupInfoBind.call(5)", "error:Invalid object call for function LoadFishLineupInfoBind"},
      {"fish.SetRootFolderPath.call(sound, 'x')", "error:Invalid object call for function SetRootFolderPath"},
      {"PvFishScript_AUTO.prototype.ReleaseLineupInfoBind()",
       "error:Invalid object call for function ReleaseLineupInfoBind"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.call), c.answer) << c.call;

  // The processing error keeps the binding's record of where it was raised, and prints nothing.
  engine2d::LogCapture log;
  outcome("fish.LoadFishRandSwatchBind('x')");
  EXPECT_EQ(log.count(), 0u) << log.text();
  EXPECT_EQ(scripthost::lastBindingError().function, "PvFishScript_AUTO::LoadFishRandSwatchBind");
}

TEST_F(FishBindings, SoundAnswersPerFunction) {
  run("sound = new PvSoundManager_AUTO(), fish = new PvFishScript_AUTO()");
  struct Case { const char* call; const char* answer; };
  // Messages are compared word for word, their differing prefixes included. The cases share state
  // in order: GetEffectsVolume answers 0.5 only because SetEffectsVolume(0.5) came before it, and
  // GetCurrentBackgroundMusicID answers -1 while no music has played. 4294967295 is 2^32 - 1, the
  // bit pattern of -1 read as unsigned, and it is the answer for a missing file.
  const Case cases[] = {
      {"sound.SetFolderPath()", "error:CPvSoundManager_AUTO_SetFolderPath : wrong number of arguments: 0, was expecting 1"},
      {"sound.SetFolderPath({})", "error:CPvSoundManager_AUTO_SetFolderPath : Error processing arguments"},
      {"sound.PlayBackgroundMusic()",
       "error:CPvSoundManager_AUTO_PlayBackgroundMusic : wrong number of arguments: 0, was expecting 1"},
      {"sound.PlayBackgroundMusic(1, 2, 3)",
       "error:CPvSoundManager_AUTO_PlayBackgroundMusic : wrong number of arguments: 3, was expecting 1"},
      {"sound.StopBackgroundMusic(true)", "ok:undefined"},
      {"sound.StopBackgroundMusic(1, 2)",
       "error:PvSoundManager_AUTO_StopBackgroundMusic : wrong number of arguments: 2, was expecting 0"},
      {"sound.PauseBackgroundMusic(1)",
       "error:CPvSoundManager_AUTO_PauseBackgroundMusic : wrong number of arguments: 1, was expecting 0"},
      {"sound.ResumeBackgrounMusic(1)",
       "error:CPvSoundManager_AUTO_ResumeBackgrounMusic : wrong number of arguments: 1, was expecting 0"},
      {"sound.PlayEffect('a.wav')", "error:PvSoundManager_AUTO_PlayEffect : wrong number of arguments: 1, was expecting 1"},
      {"sound.PlayEffect('missing.wav', false)", "ok:4294967295"},
      {"sound.StopEffect()", "error:PvSoundManager_AUTO_StopEffect : wrong number of arguments: 0, was expecting 1"},
      {"sound.StopEffect(NaN)", "error:PvSoundManager_AUTO_StopEffect : Error processing arguments"},
      {"sound.StopAllEffects(1)", "error:PvSoundManager_AUTO : wrong number of arguments: 1, was expecting 0"},
      {"sound.IsPlayingEffect()", "error:PvSoundManager_AUTO_IsPlayingEffect : wrong number of arguments: 0, was expecting 1"},
      {"sound.IsPlayingEffect(NaN)", "error:PvSoundManager_AUTO_IsPlayingEffect : Error processing arguments"},
      {"sound.IsPlayingEffect(-1)", "ok:false"},
      {"sound.GetEffectsVolume(1)", "error:PvSoundManager_AUTO_GetEffectsVolume : wrong number of arguments: 1, was expecting 0"},
      {"sound.SetEffectsVolume(0.5)", "ok:undefined"},
      {"sound.SetEffectsVolume(NaN)", "error:PvSoundManager_AUTO_SetEffectsVolume : Error processing arguments"},
      {"sound.GetEffectsVolume()", "ok:0.5"},
      {"sound.SetEffectsVolume()", "error:PvSoundManager_AUTO_SetEffectsVolume : wrong number of arguments: 0, was expecting 1"},
      {"sound.GetBackgroundMusicVolume(1)",
       "error:PvSoundManager_AUTO_getBackgroundMusicVolume : wrong number of arguments: 1, was expecting 0"},
      {"sound.GetBackgroundMusicVolume()", "ok:1"},
      {"sound.SetBackgroundMusicVolume('x')", "error:PvSoundManager_AUTO_SetBackgroundMusicVolume : Error processing arguments"},
      {"sound.SetBackgroundMusicVolume(1, 2)",
       "error:PvSoundManager_AUTO_SetBackgroundMusicVolume : wrong number of arguments: 2, was expecting 1"},
      {"sound.PreloadBackgroundMusic()",
       "error:PvSoundManager_AUTO_PreloadBackgroundMusic : wrong number of arguments: 0, was expecting 1"},
      {"sound.PreloadEffect(1, 2)", "error:PvSoundManager_AUTO_PreloadEffect : wrong number of arguments: 2, was expecting 1"},
      {"sound.PreloadEffect(Symbol())", "error:jPvSoundManager_AUTO_PreloadEffect : Error processing arguments"},
      {"sound.GetCurrentBackgroundMusicID(1)",
       "error:jPvSoundManager_AUTO_GetCurrentBackgroundMusicID : wrong number of arguments: 1, was expecting 0"},
      {"sound.GetCurrentBackgroundMusicID()", "ok:-1"},
      {"sound.PlayEffect.call(fish, 'a', true)", "error:Invalid object call for function PlayEffect"},
      {"PvSoundManager_AUTO.prototype.StopAllEffects()", "error:Invalid object call for function StopAllEffects"},
      {"sound.GetEffectsVolume.call('s')", "error:Invalid object call for function GetEffectsVolume"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.call), c.answer) << c.call;

  engine2d::LogCapture log;
  outcome("sound.SetEffectsVolume(NaN)");
  EXPECT_EQ(log.count(), 0u) << log.text();
  // The record names the binding's source file as well as the function.
  EXPECT_EQ(scripthost::lastBindingError().file, "Classes/Fishing/PvSoundManager_AUTO");
  EXPECT_EQ(scripthost::lastBindingError().function, "PvSoundManager_AUTO::SetEffectsVolume");
}

TEST_F(FishBindings, SoundPlaysThroughScripts) {
  // Two files make the folder joining visible: the folder path and the name are put together as
  // they stand. With the folder "sound" and no slash, 'a.wav' resolves to sounda.wav at the root.
  dir.write("sound/a.wav", sineWav(0.5));
  dir.write("sounda.wav", sineWav(0.5));
  run("sound = new PvSoundManager_AUTO(), sound.SetFolderPath('" + root + "sound/')");
  EXPECT_EQ(outcome("e = sound.PlayEffect('a.wav', true), sound.IsPlayingEffect(e)"), "ok:true");
  EXPECT_EQ(outcome("sound.StopEffect(e), sound.IsPlayingEffect(e)"), "ok:false");
  // With the folder "sound/", sounda.wav is looked for inside that folder, which has none.
  EXPECT_EQ(outcome("sound.PlayEffect('sounda.wav', false)"), "ok:4294967295");
  run("sound.SetFolderPath('" + root + "sound')");
  EXPECT_NE(outcome("sound.PlayEffect('a.wav', false)"), "ok:4294967295");  // ".../sounda.wav"
  run("sound.SetFolderPath('" + root + "sound/')");

  run("sound.PlayBackgroundMusic('a.wav')");
  EXPECT_EQ(outcome("first = sound.GetCurrentBackgroundMusicID(), first >= 0"), "ok:true");
  // A second PlayBackgroundMusic gets a larger id and leaves the first music in the ERROR state.
  // With false as its second argument, the new music does not loop.
  run("sound.PlayBackgroundMusic('a.wav', false)");
  int32_t first = evalInt("first"), second = evalInt("sound.GetCurrentBackgroundMusicID()");
  EXPECT_GT(second, first);
  EXPECT_EQ(engine2d::experimental::AudioEngine::getState(first), engine2d::experimental::AudioState::ERROR);
  EXPECT_FALSE(engine2d::experimental::AudioEngine::isLoop(second));

  run("sound.PlayBackgroundMusic('a.wav'), sound.PauseBackgroundMusic()");
  int32_t music = evalInt("sound.GetCurrentBackgroundMusicID()");
  EXPECT_EQ(engine2d::experimental::AudioEngine::getState(music), engine2d::experimental::AudioState::PAUSED);
  // The volume is set on the current background music's id.
  run("sound.ResumeBackgrounMusic(), sound.SetBackgroundMusicVolume(0.25)");
  EXPECT_FLOAT_EQ(engine2d::experimental::AudioEngine::getVolume(music), 0.25f);
  // StopAllEffects stops the looping effect while the manager still reports the same background
  // music id. The next check expects that music's state in the engine to be ERROR.
  EXPECT_EQ(outcome("e = sound.PlayEffect('a.wav', true), sound.StopAllEffects(),"
                    " [sound.IsPlayingEffect(e), sound.GetCurrentBackgroundMusicID() === " +
                    std::to_string(music) + "]"),
            "ok:[false,true]");
  EXPECT_EQ(engine2d::experimental::AudioEngine::getState(music), engine2d::experimental::AudioState::ERROR);
}

}  // namespace
