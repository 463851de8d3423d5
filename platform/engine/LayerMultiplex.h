#pragma once
// A layer that shows one of several layers at a time: the enabled one is its only child.
#include "engine/Node.h"
#include "engine/Vector.h"

namespace engine2d {

class LayerMultiplex : public Layer {
 public:
  // The first layer is enabled. An empty list gives a multiplex that shows nothing.
  static LayerMultiplex* createWithArray(const Vector<Layer*>& layers);

  void addLayer(Layer* layer);
  // Shows the layer at n instead of the enabled one; an index outside the list does nothing.
  void switchTo(int n);
  int getEnabledLayer() const { return _enabledLayer; }
  ssize_t getLayerCount() const { return _layers.size(); }
  Layer* getLayerAt(int n) const;

 protected:
  LayerMultiplex() = default;
  bool initWithArray(const Vector<Layer*>& layers);
  int _enabledLayer = 0;
  Vector<Layer*> _layers;
};

}  // namespace engine2d
