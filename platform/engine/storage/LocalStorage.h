#pragma once
// The engine's local storage: text values by text key in one SQLite file, kept across runs.
// One connection, opened by localStorageInit and closed by localStorageFree; every operation
// before an init (or after a free) does nothing and finds nothing. Engine thread only.
#include <string>

namespace engine2d {

// Opens (creating it with mode 0600 when missing) the store file. An empty path means the
// file "localStorage.sqlite" under the writable path. A store that is already open is closed
// first. False when the file cannot be opened or set up (the store then stays closed).
bool localStorageInit(const std::string& fullpath = "");
void localStorageFree();
bool localStorageIsOpen();

// Keys and values are byte strings (they may hold zero bytes); a key maps to at most one value.
void localStorageSetItem(const std::string& key, const std::string& value);
// True and the value when the key is present; false (out untouched) otherwise.
bool localStorageGetItem(const std::string& key, std::string* outItem);
void localStorageRemoveItem(const std::string& key);
void localStorageClear();

// The file the open store uses ("" when closed).
std::string localStorageFilePath();

}  // namespace engine2d
