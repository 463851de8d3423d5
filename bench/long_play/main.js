// Robots against robots at a Dou Di Zhu table, as a game plays it for an evening: a fresh rules
// object for every hand (and a Guan Dan deal and lead beside it), one robot turn every few frames,
// the played cards flying in as sprites with actions, labels whose text changes every frame, a
// node drawn by script made and dropped every frame, and a new scene (with a collection) every
// few dozen hands. It prints "play: started" once, and "play: hands H turns T frames F" every
// second.
var FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
var CJK = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
var FRAMES_PER_TURN = 4;
var HANDS_PER_SCENE = 40;
var WORDS = ["出牌", "不要", "地主", "农民", "炸弹", "王炸", "顺子", "连对", "飞机", "三带一"];

var hands = 0, turns = 0, frames = 0;
var table = null;      // the scene's nodes
var hand = null;       // the hand being played

function newTable() {
  var scene = cc.Scene.create();
  var t = {scene: scene, flying: [], glnode: null};
  t.score = cc.Label.createWithTTF("0", FONT, 20);
  t.score.setPosition(240, 300);
  scene.addChild(t.score);
  t.words = cc.Label.createWithTTF(WORDS[0], CJK, 24);
  t.words.setPosition(240, 30);
  scene.addChild(t.words);
  t.seats = [];
  for (var s = 0; s < 3; ++s) {
    var label = cc.Label.createWithTTF("", FONT, 16);
    label.setPosition(80 + 160 * s, 270);
    scene.addChild(label);
    t.seats.push(label);
  }
  scene.schedule(frame, 0);
  scene.schedule(status, 1);
  return t;
}

function newHand() {
  var rules = new KWutil();
  var deck = rules.ddz_RandCardListEx(hands % 150);
  var seats = [deck.slice(0, 17), deck.slice(17, 34), deck.slice(34, 51)];
  var banker = hands % 3;
  for (var s = 0; s < 3; ++s) rules.ddz_SetUserCard(s, seats[s]);
  rules.ddz_SetBanker(banker);
  rules.ddz_SetBackCard(banker, deck.slice(51));
  seats[banker] = seats[banker].concat(deck.slice(51));
  // The Guan Dan table of the same evening: its own rules object, a controlled deal and a lead.
  var guandan = new JSBUtil4GuanDan();
  guandan.SetMainValue(2 + hands % 12);
  var gd = guandan.GetCardList(3, 3, 1, hands % 4, -1).data;
  var mine = gd.slice(0, 27);
  guandan.PlayCardActive(mine, mine.length, 27, 27, 27);
  return {rules: rules, seats: seats, seat: banker, turn: [], turnSeat: -1, turns: 0};
}

function fly(cards, seat) {
  for (var i = 0; i < cards.length; ++i) {
    var card = cc.Label.createWithTTF(String(cards[i] & 0x0F), FONT, 18);
    card.setPosition(80 + 160 * seat, 200);
    table.scene.addChild(card);
    card.runAction(cc.Sequence.create(
        cc.Spawn.create(cc.MoveTo.create(0.3, {x: 200 + 12 * i, y: 150}), cc.ScaleTo.create(0.3, 1.5)),
        cc.FadeOut.create(0.2),
        cc.CallFunc.create(function (node) { node.removeFromParent(); })));
  }
  var sprite = new cc.Sprite("card.png");
  sprite.setPosition(80 + 160 * seat, 180);
  table.scene.addChild(sprite);
  sprite.runAction(cc.Sequence.create(cc.RotateBy.create(0.4, 90), cc.CallFunc.create(function (node) {
    node.removeFromParent();
  })));
}

function turn() {
  if (!hand) hand = newHand();
  var h = hand, s = h.seat;
  var leading = h.turnSeat < 0 || h.turnSeat === s;
  var sorted = h.rules.ddz_SortCardList(h.seats[s], 0);
  var play = h.rules.ddz_SearchOutCardEx(sorted, leading ? [] : h.turn, leading ? -1 : h.turnSeat, s);
  var cards = play.result ? play.data : (leading ? [sorted[sorted.length - 1]] : []);
  ++turns;
  ++h.turns;
  if (cards.length > 0) {
    h.rules.ddz_RemoveUserCardData(s, cards);
    h.seats[s] = h.rules.ddz_RemoveCard(cards, h.seats[s]).data;
    h.turn = cards;
    h.turnSeat = s;
    fly(cards, s);
  }
  table.seats[s].setString(h.seats[s].length + (cards.length ? " played " + cards.length : " passed"));
  if (h.seats[s].length === 0 || h.turns > 200) {
    hand = null;
    if (++hands % HANDS_PER_SCENE === 0) {
      table = newTable();
      cc.director.replaceScene(table.scene);
      garbageCollect();
    }
    return;
  }
  h.seat = (s + 1) % 3;
}

function frame(dt) {
  ++frames;
  table.score.setString("hands " + hands + " turns " + turns + " frame " + frames);
  table.words.setString(WORDS[frames % WORDS.length] + " " + (frames % 1000));
  // A node drawn by script, made and dropped every frame.
  if (table.glnode) table.glnode.removeFromParent();
  table.glnode = cc.GLNode.create();
  table.glnode.draw = function () {};
  table.scene.addChild(table.glnode);
  if (frames % FRAMES_PER_TURN === 0) turn();
}

function status() {
  console.log("play: hands " + hands + " turns " + turns + " frames " + frames);
}

table = newTable();
cc.director.runWithScene(table.scene);
console.log("play: started");
