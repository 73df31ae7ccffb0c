#pragma once
// Owners of libcurl's handles and the one global start, shared by the clients in this folder.
// Internal to platform/http.
#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace vx::platform::http::detail {

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    void operator()(char* text) const { curl_free(text); }
};
template <class T>
using CurlPtr = std::unique_ptr<T, CurlDeleter>;

// Before the first handle: libcurl's global set-up is not thread-safe, so it runs once.
inline void start_curl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace vx::platform::http::detail
