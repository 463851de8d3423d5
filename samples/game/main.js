// The sample game: shows the client running its scripts in the game window.
cc.trace("sample: running on " + cc.boot.os + " (platform " + cc.boot.platform + "), " + cc.boot.version);

var scene = cc.Scene.create();
var layer = cc.Layer.create();
scene.addChild(layer);
cc.director.runWithScene(scene);
cc.trace("sample: the scene runs; the window stays open until it is closed");

// A scheduled callback, where the node bindings offer schedules.
if (typeof layer.schedule === "function") {
  var ticks = 0;
  layer.schedule(function () {
    ticks += 1;
    cc.trace("sample: tick " + ticks);
  }, 1.0);
}

// The client tells the scripts when it goes to the background and comes back.
if (cc.eventManager && typeof cc.eventManager.addCustomListener === "function") {
  cc.eventManager.addCustomListener("game_on_hide", function () { cc.trace("sample: hidden"); });
  cc.eventManager.addCustomListener("game_on_show", function () { cc.trace("sample: shown"); });
  // A custom event of the game's own.
  cc.eventManager.addCustomListener("sample_ready", function () { cc.trace("sample: ready"); });
  cc.eventManager.dispatchCustomEvent("sample_ready");
}

// The card rules and the keys, where their classes are registered.
if (typeof KWutil === "function") {
  var util = new KWutil();
  var rocket = [0x4F, 0x4E];
  cc.trace("sample: rocket has type " + util.ddz_GetCardType(rocket) + ", md5('abc') = " + util.md5("abc"));
}
if (typeof JSBUtil4GuanDan === "function") {
  var guandan = new JSBUtil4GuanDan();
  cc.trace("sample: a Guan Dan deal of " + guandan.GetCardList(0, 0, 0, -1, -1).data.length + " cards");
}
