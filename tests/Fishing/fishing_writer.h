/*
 * Appends each value to one byte string, low byte first. Wider writers split into u16 and u8
 * calls, and signed and float values go in as their bit patterns, so u32(0x01020304) adds the
 * bytes 04 03 02 01.
 */
#pragma once
// Builds packed little-endian fishing data files in a test.
#include <cstdint>
#include <cstring>
#include <string>

class LeWriter {
 public:
  LeWriter& u8(uint8_t v) { _b.push_back(static_cast<char>(v)); return *this; }
  LeWriter& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
  LeWriter& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  LeWriter& i16(int16_t v) { return u16(static_cast<uint16_t>(v)); }
  LeWriter& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  LeWriter& f32(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return u32(u);
  }
  const std::string& bytes() const { return _b; }
  std::string truncated(std::size_t drop) const { return _b.substr(0, _b.size() - drop); }

 private:
  std::string _b;
};
