// Runs before the entry script in every script runtime (again after each restart): what the
// game scripts share.
var cc = cc || {};

cc.boot = {
  os: __getOS(),
  platform: __getPlatform(),
  version: __getVersion(),
  runs: 0
};

// One line in the client's log (or the script log before the engine bindings exist).
cc.trace = function () {
  var line = Array.prototype.join.call(arguments, " ");
  if (typeof cc.log === "function") cc.log(line); else log(line);
};

// The engine's event dispatcher under the name the game scripts use.
if (cc.director && typeof cc.director.getEventDispatcher === "function") {
  cc.eventManager = cc.director.getEventDispatcher();
}
