// The sample game: shows the client running its scripts in the game window.
cc.trace("sample: running on " + cc.boot.os + " (platform " + cc.boot.platform + "), " + cc.boot.version);

var scene = cc.Scene.create();
var layer = cc.Layer.create();
scene.addChild(layer);
// Under --dev the wait screen runs (or is about to) when the game starts: the sample takes its
// place. With no scene at all replaceScene runs the sample's as the first.
cc.director.replaceScene(scene);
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

// The table: a dealt Dou Di Zhu hand drawn by the game's own code (a white card face with its
// value and suit), the hand's best play, and a button that deals again.
var FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
var FONT_FALLBACK = "fonts/DejaVuSans.ttf";
var VALUES = ["", "A", "2", "3", "4", "5", "6", "7", "8", "9", "10", "J", "Q", "K"];
var SUITS = ["D", "C", "H", "S"];

function cardArray(result) {
  if (result && result.length !== undefined) return result;
  if (result && result.data && result.data.length !== undefined) return result.data;
  return null;
}

function dealHand(util) {
  var deck = null;
  try { deck = cardArray(util.ddz_RandCardListEx(54)); } catch (e) { deck = null; }
  if (!deck || deck.length < 17) {
    deck = [];
    for (var s = 0; s < 4; ++s) for (var v = 1; v <= 13; ++v) deck.push(s * 16 + v);
    deck.push(0x4E, 0x4F);
    for (var i = deck.length - 1; i > 0; --i) {
      var j = Math.floor(Math.random() * (i + 1)), t = deck[i]; deck[i] = deck[j]; deck[j] = t;
    }
  }
  var hand = deck.slice(0, HAND_SIZE);
  try { hand = cardArray(util.ddz_SortCardList(hand, hand.length)) || hand; } catch (e) {}
  return hand;
}

function cardText(card) {
  if (card === 0x4E) return "jk";
  if (card === 0x4F) return "JK";
  return VALUES[card & 0x0F] + SUITS[(card >> 4) & 0x03];
}

function makeCard(card, font) {
  var face = cc.DrawNode.create();
  face.drawSolidRect({x: 0, y: 0}, {x: 40, y: 60}, {r: 255, g: 255, b: 255});
  face.drawRect({x: 0, y: 0}, {x: 40, y: 60}, {r: 40, g: 40, b: 40});
  var red = ((card >> 4) & 1) === 0 || card === 0x4F;
  var label = font ? cc.Label.createWithTTF(cardText(card), font, 14) : null;
  if (label) {
    label.setColor(red ? {r: 200, g: 0, b: 0} : {r: 0, g: 0, b: 0});
    label.setPosition(20, 40);
    face.addChild(label);
  }
  return face;
}

// Laid out from the window's size in design units: the window's own, or the wait screen's design
// size when the game is started from it under --dev. The hand's row is centred, the play above it
// and the button above that.
var CARD_WIDTH = 40, HAND_SIZE = 17;
var win = cc.director.getWinSize();
var centre = {x: win.width / 2, y: win.height / 2};
var handLeft = Math.round(centre.x - CARD_WIDTH * HAND_SIZE / 2);
var handBottom = Math.round(centre.y - 180);

if (cc.LayerColor && cc.DrawNode && cc.Label && typeof KWutil === "function") {
  var table = cc.LayerColor.create({r: 0, g: 96, b: 48}, win.width, win.height);
  scene.addChild(table, -1);
  var tableUtil = new KWutil();
  var font = cc.Label.createWithTTF("x", FONT, 12) ? FONT : FONT_FALLBACK;
  var playLabel = cc.Label.createWithTTF("", font, 24);
  if (playLabel) { playLabel.setPosition(centre.x, centre.y + 100); table.addChild(playLabel); }
  var cards = [];

  var deal = function () {
    cards.forEach(function (c) { c.removeFromParent(); });
    cards = [];
    var hand = dealHand(tableUtil);
    hand.forEach(function (card, i) {
      var node = makeCard(card, font);
      node.setPosition(centre.x - CARD_WIDTH / 2, centre.y + 180);
      table.addChild(node, i);
      node.runAction(cc.MoveTo.create(0.3 + 0.02 * i, {x: handLeft + i * CARD_WIDTH, y: handBottom}));
      cards.push(node);
    });
    var best = "";
    try {
      // The play the rules would lead with (no play to beat), and its type.
      var out = tableUtil.ddz_SearchOutCard(hand, []);
      best = out && out.result ? "best play: " + out.data.map(cardText).join(" ") + " (type " +
                                     tableUtil.ddz_GetCardType(out.data) + ")" : "best play: none";
    } catch (e) { best = "best play: " + e.message; }
    if (playLabel) playLabel.setString(best);
    cc.trace("sample: dealt " + hand.map(cardText).join(" "));
  };
  deal();

  if (cc.MenuItemFont && cc.Menu) {
    var again = cc.MenuItemFont.create("Deal again", deal);
    again.setCallback(deal);
    // The script layer's cc.Menu.create is the native _create here.
    var menu = (cc.Menu.create || cc.Menu._create)(again);
    menu.setPosition(centre.x, centre.y + 240);
    table.addChild(menu, 100);
  }
}
