// libcurl, loaded on the first request rather than with the program: a process
// that makes no request does not map it and the libraries it brings. The entry
// points below take the place of the library's own; when it cannot be loaded
// a request fails to start (curl_easy_init answers null).
#include <dlfcn.h>

#include <cstdarg>

#define CURL_DISABLE_TYPECHECK
#pragma GCC visibility push(hidden)
#include <curl/curl.h>
#pragma GCC visibility pop

namespace {

// The library's name since libcurl 7.16.
constexpr char kCurlSoname[] = "libcurl.so.4";

void* CurlSymbol(const char* name) {
  static void* const handle = dlopen(kCurlSoname, RTLD_NOW | RTLD_LOCAL);
  return handle ? dlsym(handle, name) : nullptr;
}

#define ZV_CURL_FN(name) static const auto f = reinterpret_cast<decltype(&::name)>(CurlSymbol(#name))

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  ZV_CURL_FN(curl_global_init);
  return f ? f(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void) {
  ZV_CURL_FN(curl_easy_init);
  return f ? f() : nullptr;
}

CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  ZV_CURL_FN(curl_easy_setopt);
  // The argument's type follows from the option's number.
  va_list ap;
  va_start(ap, option);
  CURLcode rc = CURLE_FAILED_INIT;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    const long v = va_arg(ap, long);
    if (f) rc = f(curl, option, v);
  } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
    const curl_off_t v = va_arg(ap, curl_off_t);
    if (f) rc = f(curl, option, v);
  } else {
    void* v = va_arg(ap, void*);
    if (f) rc = f(curl, option, v);
  }
  va_end(ap);
  return rc;
}

CURLcode curl_easy_perform(CURL* curl) {
  ZV_CURL_FN(curl_easy_perform);
  return f ? f(curl) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  ZV_CURL_FN(curl_easy_getinfo);
  // Every answer goes through a pointer.
  va_list ap;
  va_start(ap, info);
  void* out = va_arg(ap, void*);
  va_end(ap);
  return f ? f(curl, info, out) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* curl) {
  ZV_CURL_FN(curl_easy_cleanup);
  if (f) f(curl);
}

const char* curl_easy_strerror(CURLcode code) {
  ZV_CURL_FN(curl_easy_strerror);
  return f ? f(code) : "the network library (libcurl) cannot be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  ZV_CURL_FN(curl_slist_append);
  return f ? f(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  ZV_CURL_FN(curl_slist_free_all);
  if (f) f(list);
}

}  // extern "C"
