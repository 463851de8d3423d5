#pragma once
// A notice from the network worker to the engine thread: opened, closed or a frame's payload.
#include <cstddef>
#include <cstdint>
#include <memory>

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
// The payloads of every frame cut from one receive share one block (the receive storage itself
// when the frames fill most of it), so a burst of frames costs one allocation and, mostly, no
// copy beside the receive. The batch's events stay together and in order on the list; the last
// of them owns the block, so it lives until every payload in it has been delivered, without a
// reference count shared between the threads.
struct NetEvent {
  int slot = 0;
  uint64_t token = 0;
  std::unique_ptr<uint8_t[]> block;
  const uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t cost = 0;  // what the event holds against the backlog limit, block included
};

}  // namespace kwnet
