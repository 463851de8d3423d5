// The card table through the real client, as a new user builds it from the README: real client
// processes started in their own folders, their standard output and error read back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/base_tempdir.h"
#include "proj.linux/client_process_test_support.h"

namespace {

// A game folder under `dir` whose main.js is `main` (which ends the client itself), with the
// first game's configuration.
void writeGame(const TempDir& dir, const std::string& folder, const std::string& main) {
  dir.write(folder + "/config.json",
            R"({"init_cfg": {"name": "table", "width": 480, "height": 320, "entry": "main.js"}})");
  dir.write(folder + "/script/jsb_boot.js", "");
  dir.write(folder + "/main.js", main);
}

// Clients started together deal differently: each deal seeds from the system's randomness, so no
// start time tells a deal. Every dealer: the plain and the controlled Dou Di Zhu deal, Guan Dan.
TEST(ClientTable, ClientsStartedTogetherDealDifferently) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  TempDir dir;
  writeGame(dir, "game",
            "var u = new KWutil();"
            "console.log('plain ' + JSON.stringify(u.ddz_RandCardList()));"
            "console.log('controlled ' + JSON.stringify(u.ddz_RandCardListEx(5)));"
            "console.log('guandan ' + JSON.stringify(new JSBUtil4GuanDan().GetCardList(3, 3, 1, 0, -1).data));"
            "cc.director.end();");
  constexpr int kClients = 3;
  std::vector<std::unique_ptr<ClientProcess>> clients;
  for (int i = 0; i < kClients; ++i) {
    const std::string runtime = dir / ("run-" + std::to_string(i));
    ::mkdir(runtime.c_str(), 0700);
    clients.push_back(std::make_unique<ClientProcess>(runtime, dir / ("data-" + std::to_string(i)), dir / "game",
                                                      std::vector<std::string>{}, false));
  }
  std::vector<std::string> outputs;
  for (auto& client : clients) {
    ASSERT_EQ(client->waitExit(120), 0) << client->output() << client->errorOutput();
    outputs.push_back(client->output());
  }
  for (const char* dealer : {"plain ", "controlled ", "guandan "}) {
    SCOPED_TRACE(dealer);
    std::vector<std::string> deals;
    for (const std::string& output : outputs) {
      deals.push_back(lineAfter(output, dealer));
      ASSERT_GT(deals.back().size(), 100u) << output;
    }
    for (int a = 0; a < kClients; ++a)
      for (int b = a + 1; b < kClients; ++b) EXPECT_NE(deals[a], deals[b]) << "clients " << a << " and " << b;
  }
}

// One row per behaviour a new user meets at the table: each line the script prints is checked.
TEST(ClientTable, TheTableSaysWhatIsWrong) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  TempDir dir;
  TempDir outside;
  // The writable folder holds a link to a folder outside it, and one to a folder inside it.
  const std::string writable = dir / "data/cardclient";
  ASSERT_EQ(::mkdir((dir / "data").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(writable.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((writable + "/shots").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(outside.path().c_str(), (writable + "/away").c_str()), 0);
  ASSERT_EQ(::symlink((writable + "/shots").c_str(), (writable + "/near").c_str()), 0);
  struct Row {
    const char* call;  // a script expression
    std::string printed;  // what `row N: ` is followed by
  } rows[] = {
      // Seats are arguments too; a robot with no table stored says so.
      {"u.ddz_SearchOutCardEx([0x03], [], 0, 0)",
       "threw: invalid call: KWutil::ddz_SearchOutCardEx: no hands are stored; store each seat's hand with "
       "ddz_SetUserCard and the banker with ddz_SetBanker first"},
      {"u.ddz_SetBanker(5)",
       "threw: invalid call: KWutil::ddz_SetBanker: argument 1 (seat) is 5, not a seat 0-2; expects (seat: 0-2)"},
      {"u.ddz_SetUserCard(-1, [3])",
       "threw: invalid call: KWutil::ddz_SetUserCard: argument 1 (seat) is -1, not a seat 0-2; expects (seat: 0-2, "
       "cards: array of card bytes)"},
      {"new JSBUtil4GuanDan().PlayCardInActive([3], 1, 7, [4], 1, 0, 27, 27, 27)",
       "threw: invalid call: JSBUtil4GuanDan::PlayCardInActive: argument 3 (mySeat) is 7, not a seat 0-3; expects "
       "(hand: array of card bytes, count: cards in hand, mySeat: seat 0-3, turn: array of card bytes, turnCount: "
       "cards in turn, outSeat: seat 0-3 that played turn, nextSeatCount, prevSeatCount, partnerCount)"},
      // Constructors take what subclasses pass.
      {"new cc.Node(undefined) instanceof cc.Node", "true"},
      {"new Card(5) instanceof Card", "true"},
      {"new Held().f === undefined && new Held() instanceof cc.Node", "true"},
      {"new cc.Node(5)", "threw: wrong number of arguments: 1, was expecting 0"},
      {"new cc.Label()",
       "threw: new cc.Label(): cc.Label is made with cc.Label.createWithTTF, whose arguments new takes too"},
      {"new Title('T').getString()", "T"},
      {"new cc.Sprite(5)", "threw: Error processing arguments"},
      // saveToFile: refused names answer false, each with its line on standard error.
      {"rt.saveToFile('away/x.png')", "false"},
      {"rt.saveToFile('near/x.png')", "false"},
      {"rt.saveToFile('\\ud800.png')", "false"},
      {"rt.saveToFile('shot.jpg')", "false"},
      {"rt.saveToFile('')", "false"},
      {"rt.saveToFile('shots/x.png')", "true"},
  };
  std::string main =
      "var u = new KWutil();"
      "var font = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf';"
      "class Card extends cc.Node {};"
      "class Held extends cc.Node { constructor(f) { super(f); this.f = f; } };"
      "class Title extends cc.Label { constructor(t) { super(t, font, 20); } };"
      "var scene = cc.Scene.create(); cc.director.runWithScene(scene);"
      "var rt = cc.RenderTexture.create(8, 8); scene.addChild(rt);\n";
  main += rowCallsScript(rows);
  // A label of a scene that was replaced has ended; calls on it say so.
  main +=
      "var label = cc.Label.createWithTTF('old', font, 20); scene.addChild(label);"
      "var next = cc.Scene.create(); cc.director.replaceScene(next);"
      "next.scheduleOnce(function () { next.scheduleOnce(function () {"
      "  row('ended', function () { label.removeFromParent(); return 'no error'; });"
      "  cc.director.end(); }, 0.05); }, 0.05);";
  writeGame(dir, "game", main);
  const FinishedClient done = runClientToEnd(dir, "game", "rows");
  ASSERT_EQ(done.code, 0) << done.out << done.err;
  for (std::size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i)
    EXPECT_EQ(lineAfter(done.out, "row " + std::to_string(i) + ": "), rows[i].printed) << rows[i].call << "\n"
                                                                                        << done.out;
  EXPECT_EQ(lineAfter(done.out, "row ended: "), "threw: Label.removeFromParent: this Label has ended (its native object "
                                                "was released)")
      << done.out;
  const std::string refused = "cardclient: cannot save render texture ";
  const std::string noLink = "a render texture is saved only inside the writable folder " + writable +
                             "/, where no link is followed";
  for (const std::string& line :
       {refused + "\"away/x.png\" (at " + writable + "/away/x.png): " + writable + "/away is a symbolic link; " + noLink,
        refused + "\"near/x.png\" (at " + writable + "/near/x.png): " + writable + "/near is a symbolic link; " + noLink,
        refused + "\"\\xed\\xa0\\x80.png\" (at " + writable + "/\\xed\\xa0\\x80.png): a name that is not valid Unicode",
        refused + "\"shot.jpg\": only PNG files are written; the name must end in \".png\"",
        refused + "\"\": no file name"})
    EXPECT_NE(done.err.find(line + "\n"), std::string::npos) << line << "\n" << done.err;
  EXPECT_FALSE(std::ifstream(outside / "x.png").good());
  EXPECT_TRUE(std::ifstream(writable + "/shots/x.png").good()) << done.err;
}

}  // namespace
