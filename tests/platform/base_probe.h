#pragma once
// An engine object that records its own destruction, to check who releases what.
#include "engine/Ref.h"

class Probe : public engine2d::Ref {
 public:
  explicit Probe(int* destroyed) : _destroyed(destroyed) {}
  ~Probe() override { ++*_destroyed; }

 private:
  int* _destroyed;
};
