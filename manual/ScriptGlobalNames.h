#pragma once
// The client's own globals (log, require, forceGC, __restartVM, ...) are read-only and permanent
// on the game's global object. A script that declares one of them at its top level would stop at
// the engine's "cannot declare global binding" placed at 1:1 (a function, let, const or class), or
// have its own value dropped in silence (a var). The loader checks a compiled script first.
#include <cstddef>
#include <string>
#include <vector>

#include <jsapi.h>

namespace scripthost {

// The names the global object holds read-only and permanent besides the language's own
// (undefined, NaN, Infinity): the names a game cannot declare.
std::vector<std::string> clientGlobalNames(JSContext* cx, JS::HandleObject global);

// True when the script of `source` (UTF-8, as compiled under `fileName`) declares none of those
// names at its top level. Otherwise false with a TypeError pending at the first such declaration,
// naming it and saying that the name is the client's. Runs in `global`'s realm.
bool clientGlobalsUntaken(JSContext* cx, JS::HandleObject global, const char* source, std::size_t length,
                          const char* fileName);

}  // namespace scripthost
