#pragma once
// A notice from the network worker to the engine thread: opened, closed or a frame's payload.
#include <cstdint>
#include <vector>

namespace kwnet {

// The network object's eight callback slots, in their fixed order.
enum NetSlot : int {
  kOnOpenDispatch = 0,
  kOnOpenRoom,
  kOnDataDispatch,
  kOnDataRoom,
  kOnErrorDispatch,
  kOnErrorRoom,
  kOnCloseDispatch,
  kOnCloseRoom,
  kSlotCount
};

// Events name their callback by slot and by the token the slot held when the event was made
// (0: the slot was empty). Script objects never cross threads: the engine thread resolves the
// token against the slots when it delivers.
struct NetEvent {
  int slot = 0;
  uint64_t token = 0;
  std::vector<uint8_t> payload;
};

}  // namespace kwnet
