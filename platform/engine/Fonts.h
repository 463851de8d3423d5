#pragma once
// The TrueType font the client installs (fonts-dejavu-core): it stands for the system font, and
// menu item fonts use it until a script names another, and again when the named one cannot be opened.
// Characters it lacks (Chinese among them) are drawn from a system font that has them.
namespace engine2d {
constexpr const char* kDefaultFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}  // namespace engine2d
