#pragma once
// A self-signed certificate for 127.0.0.1 and its key, made with the openssl tool for TLS peers
// that tests start.
#include <cstdlib>
#include <string>

namespace testcert {

// Writes the certificate to `cert` and its key to `key`; false when the tool failed.
inline bool makeSelfSigned(const std::string& cert, const std::string& key) {
  const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
                              "subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

}  // namespace testcert
