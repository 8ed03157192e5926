#pragma once
// Blocking HTTP GET in the shape the web file source calls: an internet
// session, a connection to one host and port, requests that are sent and
// then answer their status, headers and body.
//
// A request is carried out whole when it is sent; InternetReadFile then hands
// out the body. A body that came short of what the server announced (or a
// transfer that broke off) is served up to where it broke, and the read after
// that fails, so a cut body is never mistaken for a whole one.

#include <cstdint>

struct INTERNET_HANDLE;
using HINTERNET = INTERNET_HANDLE*;

constexpr uint32_t INTERNET_OPEN_TYPE_PRECONFIG = 0;
constexpr uint32_t INTERNET_OPEN_TYPE_DIRECT = 1;
constexpr uint32_t INTERNET_SERVICE_HTTP = 3;
constexpr uint16_t INTERNET_DEFAULT_HTTP_PORT = 80;

constexpr uint32_t INTERNET_FLAG_RELOAD = 0x80000000u;
constexpr uint32_t INTERNET_FLAG_NO_UI = 0x00000200u;
constexpr uint32_t INTERNET_FLAG_RESYNCHRONIZE = 0x00000800u;

constexpr uint32_t HTTP_QUERY_CONTENT_LENGTH = 5;
constexpr uint32_t HTTP_QUERY_STATUS_CODE = 19;
constexpr uint32_t HTTP_QUERY_FLAG_NUMBER = 0x20000000u;

// Why the last call of this thread failed (0 when it did not).
constexpr uint32_t ERROR_INTERNET_SUCCESS = 0;
constexpr uint32_t ERROR_INTERNET_INVALID_HANDLE = 6;
constexpr uint32_t ERROR_INTERNET_INSUFFICIENT_BUFFER = 122;
constexpr uint32_t ERROR_INTERNET_INTERNAL_ERROR = 12004; // the HTTP library could not be loaded
constexpr uint32_t ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr uint32_t ERROR_INTERNET_CONNECTION_RESET = 12031;
constexpr uint32_t ERROR_INTERNET_HEADER_NOT_FOUND = 12150;
constexpr uint32_t ERROR_INTERNET_INCORRECT_HANDLE_STATE = 12019;
uint32_t InternetGetLastError();

HINTERNET InternetOpenA(const char* agent, uint32_t accessType, const char* proxy, const char* proxyBypass,
                        uint32_t flags);
// Remembers the host, port and login for the requests made on it; no traffic.
HINTERNET InternetConnectA(HINTERNET internet, const char* serverName, uint16_t port, const char* userName,
                           const char* password, uint32_t service, uint32_t flags, uintptr_t context);
// `path` is the request path as sent ("/folder/file"); `acceptTypes` ends with null.
HINTERNET HttpOpenRequestA(HINTERNET connection, const char* verb, const char* path, const char* version,
                           const char* referrer, const char* const* acceptTypes, uint32_t flags, uintptr_t context);
// Carries out the request. False when no answer came.
bool HttpSendRequestA(HINTERNET request, const char* headers, uint32_t headersLength, const void* optional,
                      uint32_t optionalLength);
// The status code or a header of the answer: as text (with its NUL, which
// must fit in *bufferLength) or, with HTTP_QUERY_FLAG_NUMBER, as a uint32_t.
bool HttpQueryInfoA(HINTERNET request, uint32_t infoLevel, void* buffer, uint32_t* bufferLength, uint32_t* index);
// Copies the next bytes of the body; *read is 0 at the end. False once the
// body that came has been handed out and it was cut short.
bool InternetReadFile(HINTERNET request, void* buffer, uint32_t toRead, uint32_t* read);
// A request for a whole address, sent at once.
HINTERNET InternetOpenUrlA(HINTERNET internet, const char* url, const char* headers, uint32_t headersLength,
                           uint32_t flags, uintptr_t context);
bool InternetCloseHandle(HINTERNET handle);
