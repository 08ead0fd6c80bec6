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
    // On success the old head is part of the grown list; on failure it is unchanged.
    curl_slist* head = list_.release();
    curl_slist* grown = curl_slist_append(head, line.c_str());
    list_.reset(grown != nullptr ? grown : head);
    return grown != nullptr;
  }
  curl_slist* Get() const { return list_.get(); }

 private:
  std::unique_ptr<curl_slist, CurlFree> list_;
};

}  // namespace zentrova::analytic
