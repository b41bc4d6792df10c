#pragma once

// The HTTP library is loaded when the first exchange starts, not when the process starts:
// loading it and the thirty-odd libraries it needs costs more than everything else a run does,
// and runs that only print help or an option error never need it.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>

#include <string>

namespace tarnel {

struct CurlApi {
  CURLcode (*globalInit)(long flags);
  CURL* (*easyInit)();
  CURLcode (*easySetopt)(CURL* curl, CURLoption option, ...);
  CURLcode (*easyPerform)(CURL* curl);
  CURLcode (*easyGetinfo)(CURL* curl, CURLINFO info, ...);
  void (*easyCleanup)(CURL* curl);
  const char* (*easyStrerror)(CURLcode code);
  curl_slist* (*slistAppend)(curl_slist* list, const char* text);
  void (*slistFreeAll)(curl_slist* list);
  CURLU* (*url)();
  void (*urlCleanup)(CURLU* url);
  CURLUcode (*urlSet)(CURLU* url, CURLUPart part, const char* content, unsigned int flags);
  CURLUcode (*urlGet)(const CURLU* url, CURLUPart part, char** content, unsigned int flags);
  void (*free)(void* pointer);
};

// The library's entry points, loaded on first use; null with `err` set when it cannot be loaded.
const CurlApi* LoadCurl(std::string* err);

}  // namespace tarnel
