#pragma once
// Script class `KWutil`: the scripts' card-rule entry points (Dou Di Zhu and Lai Zi rules, the
// controlled dealer), keys and hashes. Each script object owns its own rule objects, so two
// objects keep separate seat hands, banker and wildcard value.
#include <jsapi.h>

#include "Classes/doudizhu/DouDiZhuGameLogic.h"
#include "Classes/doudizhu/LaiZiGameLogic.h"
#include "engine/Ref.h"

class KWutil : public cocos2d::Ref {
 public:
  KWutil() = default;

  GAME_LOGIC_DOUDIZHU::CDouDiZhuGameLogic ddz;
  GAME_LOGIC_LAIZIDOUDIZHU::CLaiZiDouDiZhuGameLogic laizi;
};

// Registration callback: defines the class on the global object.
void jsb_register_KWutil(JSContext* cx, JS::HandleObject global);

// Seat weights of the controlled deal for the script's n (seats 0, 1, 2).
void kwutilSeatWeights(int32_t n, int weights[3]);
