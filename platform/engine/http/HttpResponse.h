#pragma once
// The outcome of one request: status, headers, body, or the transfer's error text.
#include <string>
#include <vector>

#include "engine/Ref.h"
#include "engine/http/HttpRequest.h"

namespace engine2d {
namespace network {

class HttpResponse : public Ref {
 public:
  // Retains the request.
  explicit HttpResponse(HttpRequest* request);
  ~HttpResponse() override;

  HttpRequest* getHttpRequest() const { return _request; }
  // True when the whole response arrived (whatever its status); false for a refused URL, a
  // failed connection, a time-out or a cut transfer.
  bool isSucceed() const { return _succeed; }
  long getResponseCode() const { return _code; }
  std::vector<char>* getResponseData() { return &_data; }
  std::vector<char>* getResponseHeader() { return &_header; }
  const char* getErrorBuffer() const { return _error.c_str(); }

  void setSucceed(bool succeed) { _succeed = succeed; }
  void setResponseCode(long code) { _code = code; }
  void setErrorBuffer(const std::string& error) { _error = error; }

 private:
  HttpRequest* _request;
  bool _succeed = false;
  long _code = 0;
  std::vector<char> _data;
  std::vector<char> _header;
  std::string _error;
};

}  // namespace network
}  // namespace engine2d
