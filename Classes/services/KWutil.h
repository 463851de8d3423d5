#pragma once
// Script class `KWutil`: the scripts' card-rule entry points (Dou Di Zhu and Lai Zi rules, the
// controlled dealer), keys and hashes. Each script object owns its own rule objects, so two
// objects keep separate seat hands, banker and wildcard value.
#include <jsapi.h>

#include <string>

#include "Classes/doudizhu/DouDiZhuGameLogic.h"
#include "Classes/doudizhu/LaiZiGameLogic.h"
#include "engine/Ref.h"

namespace engine2d {
namespace network {
class HttpClient;
class HttpResponse;
}  // namespace network
}  // namespace engine2d

class KWutil : public engine2d::Ref {
 public:
  KWutil() = default;

  // Longest download path the response handler's path record holds (the record adds a zero).
  static constexpr std::size_t kMaxDownloadPath = 254;

  // A complete 200 response: its body replaces the file named by the request's data. The body
  // goes to a temporary file beside the target first, so a failed write leaves the old file.
  void onDownloadResponse(engine2d::network::HttpClient* client, engine2d::network::HttpResponse* response);
  // The screenshot's completion: the scripts get no notice.
  void onScreenCaptured(bool succeed, const std::string& outputFile);

  // What the script object has told the collector this native holds.
  std::size_t reportedBytes = 0;

  GAME_LOGIC_DOUDIZHU::CDouDiZhuGameLogic ddz;
  GAME_LOGIC_LAIZIDOUDIZHU::CLaiZiDouDiZhuGameLogic laizi;
};

// Registration callback: defines the class on the global object.
void jsb_register_KWutil(JSContext* cx, JS::HandleObject global);

// Seat weights of the controlled deal for the script's n (seats 0, 1, 2).
void kwutilSeatWeights(int32_t n, int weights[3]);
