#pragma once
// Owning handles for libcurl's easy handle and header list.
#include <curl/curl.h>

#include <memory>
#include <string>

namespace zentrova::analytic {

struct CurlFree {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using CurlEasy = std::unique_ptr<CURL, CurlFree>;

// A header list that frees itself; Append reports whether libcurl took the line.
class CurlHeaderList {
 public:
  bool Append(const std::string& line) {
    curl_slist* grown = curl_slist_append(list_.get(), line.c_str());
    if (grown == nullptr) return false;
    list_.release();
    list_.reset(grown);
    return true;
  }
  curl_slist* Get() const { return list_.get(); }

 private:
  std::unique_ptr<curl_slist, CurlFree> list_;
};

}  // namespace zentrova::analytic
