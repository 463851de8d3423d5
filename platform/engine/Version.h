#pragma once
// The engine library's version text: what scripts read through __getVersion and the development
// runtime shows beside its own version.
namespace engine2d {
constexpr const char* engine2dVersion() { return "Engine2D v3.6.1"; }
}  // namespace engine2d
