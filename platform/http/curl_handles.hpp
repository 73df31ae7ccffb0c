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

// The callbacks that see the answer's header lines, its body and the transfer's progress (where a
// cancel flag is read), all handed the same `data`.
template <class Data>
void set_transfer_callbacks(CURL* handle, curl_write_callback header, curl_write_callback body,
                            curl_xferinfo_callback progress, Data* data) {
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, data);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, data);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, data);
}

}  // namespace vx::platform::http::detail
