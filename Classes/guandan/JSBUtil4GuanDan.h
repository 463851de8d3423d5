#pragma once
// Script class `JSBUtil4GuanDan`: the scripts' door to the Guan Dan dealer, level value and robot.
// One rules object per script object, shared by its dealer and robot.
#include <cstdint>

#include <jsapi.h>

#include "Classes/guandan/GuanDanCardDealer.h"
#include "Classes/guandan/GuanDanGameLogic.h"
#include "Classes/guandan/GuanDanRobotAI.h"
#include "engine/Ref.h"

class JSBUtil4GuanDan : public engine2d::Ref {
 public:
  JSBUtil4GuanDan();
  ~JSBUtil4GuanDan() override = default;

  bool GetCardList(JSContext* cx, unsigned argc, JS::Value* vp);
  bool SetMainValue(JSContext* cx, unsigned argc, JS::Value* vp);
  bool PlayCardActive(JSContext* cx, unsigned argc, JS::Value* vp);
  bool PlayCardInActive(JSContext* cx, unsigned argc, JS::Value* vp);

  // True exactly when the cards are one whole 108-card deal: two of every suited card and two of
  // each joker.
  static bool checkDeal(const uint8_t* cards, uint8_t count);

  const CGuanDanGameLogic& logic() const { return m_logic; }

 private:
  CGuanDanGameLogic m_logic;
  CGuanDanCardDealer m_dealer;
  CGuanDanRobotAI m_robot;
};

// Registration callback: defines the class on the global object.
void jsb_register_JSBUtil4GuanDan(JSContext* cx, JS::HandleObject global);
