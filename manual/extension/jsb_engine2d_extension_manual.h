#pragma once
// Hand-written extension natives: script objects as scroll-view and table-view delegates, table
// data sources and control targets (each played by a small bridge object that the engine object
// owns through its user object), cc.TableView.create, retain and release of the asset classes,
// and jsb.loadRemoteImg.
#include <cstddef>

#include <jsapi.h>

#include "engine/network/RemoteImages.h"

void jsb_register_extension_manual(JSContext* cx, JS::HandleObject global);

namespace jsbextension {
// The most bytes a remote image may have; a larger announced size fails the request.
constexpr long kMaxRemoteImageBytes = engine2d::network::RemoteImages::kMaxBytes;
// Remote-image requests not destroyed yet (running, or waiting for the engine thread).
std::size_t remoteImageRequestCount();
// Remote images whose transfers run at once (the rest wait in line), the longest line (a request
// past it fails at once) and the transfers one host may hold. Engine thread.
struct RemoteImageLimits {
  std::size_t transfers = 256;
  std::size_t waiting = 1024;
  std::size_t perHost = 6;
};
RemoteImageLimits remoteImageLimits();
void setRemoteImageLimits(const RemoteImageLimits& limits);
// Control targets registered and not removed (across every control).
std::size_t controlTargetCount();
}  // namespace jsbextension
