// One HTTP GET or POST, streamed: the answer's status and headers reach the caller
// before any byte of its body, and the body arrives in blocks of at most 64 KiB.
// Each phase fails with the caller's own sentence. Redirects are never followed,
// HTTPS certificates are always verified, and the system's proxy settings apply
// (never to the loopback address).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pel::platform {

// The sentence thrown at each phase of a request.
struct HttpFailures {
    std::string url;         // the URL cannot be split into scheme, host, port and path
    std::string session;     // the HTTP library cannot start a session
    std::string connection;  // the connection to the host cannot be prepared
    std::string request;     // the request cannot be prepared
    std::string exchange;    // sending the request or receiving the answer's head failed
    std::string read;        // the body broke off after the answer had started
};

struct HttpTimeouts {
    // Name resolution and connection together.
    std::chrono::milliseconds connect;
    // Longest wait without any byte going out or coming in.
    std::chrono::milliseconds idle;
};

struct HttpAnswer {
    int status = 0;
    // Headers of the final answer, names in lower case, values trimmed.
    std::vector<std::pair<std::string, std::string>> headers;

    // The header's value, or "" when absent.
    std::string header(const std::string& lowerCaseName) const;
    bool has(const std::string& lowerCaseName) const;
};

class HttpRequest {
public:
    enum class Target {
        pathAndQuery,  // the request path is the URL's path and its query
        pathOnly,      // any query or fragment of the URL is left out
    };

    // Splits the URL (an "http" or "https" URL) and prepares the session; fails with
    // failures.url or failures.session.
    HttpRequest(const std::string& method, const std::string& url, const std::string& userAgent,
                HttpTimeouts timeouts, HttpFailures failures, Target target);
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // An extra request header line, e.g. "Range: bytes=10-".
    void addHeader(const std::string& line);
    // The request body (POST).
    void setBody(std::string body);

    using HeadHandler = std::function<void(const HttpAnswer&)>;
    using BodyHandler = std::function<void(const char* data, std::size_t size)>;

    // Sends the request. `head` runs once, when the answer's head has arrived and
    // before any body byte; `body` runs for each block. An exception thrown by
    // either ends the exchange and propagates unchanged.
    void perform(const HeadHandler& head, const BodyHandler& body);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Test seam: when non-zero, every time-out of every later request is at most this
// long, so tests of a stalled server stay short.
void setHttpTimeLimitForTests(std::chrono::milliseconds limit);

}  // namespace pel::platform
