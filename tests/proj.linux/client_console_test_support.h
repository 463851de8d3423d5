#pragma once
// Talking to a running client as a developer's tools do: a console request and its reply frame.
#include <string>

#include "Classes/runtime/UploadFrame.h"

// Sends a console request and reads one reply frame's text.
inline std::string consoleRequest(int console, const std::string& json) {
  std::string line = "sendrequest " + json + "\n";
  if (!runtime::writeAll(console, line.data(), line.size())) return "<send failed>";
  std::string prefix;
  char c;
  while (runtime::readExact(console, &c, 1) && c != ':') prefix += c;
  if (prefix.size() < 2 || prefix[0] != '\x01') return "<no frame>";
  std::string reply(std::stoul(prefix.substr(1)), '\0');
  if (!runtime::readExact(console, &reply[0], reply.size())) return "<cut>";
  return reply;
}
