#pragma once
// Makes register_all_engine2d register the drawing engine's `cc.Sprite`, `cc.Label`,
// `cc.LayerColor`, `cc.DrawNode`, `cc.Texture2D` and `cc.textureCache`. Call once, before the
// script host starts; programs that link the drawing engine do.
namespace jsb {
void useDrawingClasses();
}  // namespace jsb
