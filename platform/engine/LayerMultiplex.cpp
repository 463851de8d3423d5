/*
 * Keeps every layer in a list but attaches only the enabled one as a child. switchTo detaches the
 * current child and attaches the chosen one, and the enabled index always names the attached
 * layer.
 */
#include "engine/LayerMultiplex.h"

namespace engine2d {

LayerMultiplex* LayerMultiplex::createWithArray(const Vector<Layer*>& layers) {
  auto* multiplex = new LayerMultiplex();
  if (!multiplex->initWithArray(layers)) {
    delete multiplex;
    return nullptr;
  }
  // Autorelease happens only after init succeeds; a failed init deletes the object directly.
  multiplex->autorelease();
  return multiplex;
}

bool LayerMultiplex::initWithArray(const Vector<Layer*>& layers) {
  if (!Layer::init()) return false;
  _layers = layers;
  _enabledLayer = 0;
  if (!_layers.empty()) addChild(_layers.at(0));
  return true;
}

void LayerMultiplex::addLayer(Layer* layer) {
  if (!layer) return;
  _layers.pushBack(layer);
  // Only a layer added to an empty list becomes a child, which matches the enabled index of 0.
  if (_layers.size() == 1) addChild(layer);
}

Layer* LayerMultiplex::getLayerAt(int n) const {
  return n >= 0 && n < _layers.size() ? _layers.at(n) : nullptr;
}

void LayerMultiplex::switchTo(int n) {
  Layer* next = getLayerAt(n);
  // An index out of range, or the index already enabled, leaves the children and the index
  // unchanged.
  if (!next || n == _enabledLayer) return;
  if (Layer* current = getLayerAt(_enabledLayer)) removeChild(current, true);
  _enabledLayer = n;
  addChild(next);
}

}  // namespace engine2d
