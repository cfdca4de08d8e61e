/*
 * Carries out one HTTP or HTTPS exchange through libcurl's easy interface: the final answer's
 * status and headers go to a head handler, and the body goes to a body handler block by block as
 * it arrives. The constructor checks and normalises the URL and opens the easy handle. addHeader
 * and setBody then prepare the request, and perform sets every option, runs the transfer and turns
 * failures into std::runtime_error carrying the caller's messages. Three static callbacks share
 * the request's State through libcurl's user pointers: header lines build the answer, body blocks
 * release the head first, and progress calls end the exchange after a silence. A process-wide cap
 * can shorten every timeout.
 */
#include "platform/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <stdexcept>

namespace pel::platform {

namespace {

// Cap in milliseconds on every timeout; zero or below means no cap. It is atomic because the test
// setter and perform may run on different threads.
std::atomic<long long> timeLimitMs{0};

std::chrono::milliseconds limited(std::chrono::milliseconds value) {
    const long long limit = timeLimitMs.load();
    // With a limit of 500 and a value of 30000 the result is 500; with a limit of 0 the value
    // stays 30000.
    return limit > 0 ? std::min(value, std::chrono::milliseconds(limit)) : value;
}

void initialiseCurl() {
    static std::once_flag once;
    // curl_global_init must run before any easy handle exists, and only once; call_once keeps that
    // true even when constructors run concurrently.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lower(std::string text) {
    // The cast to unsigned char is needed because passing a negative char to tolower is undefined.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    // An empty or all-whitespace text returns empty here, so the substr below is never computed
    // from npos.
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The loopback address is always reached directly, whatever the proxy settings say.
std::string noProxyList() {
    std::string list;
    for (const char* name : {"no_proxy", "NO_PROXY"})
        if (const char* value = std::getenv(name); value && *value) {
            list = value;
            break;
        }
    // "*" already bypasses every host, so nothing is appended to it.
    if (list == "*") return list;
    return list + (list.empty() ? "" : ",") + "localhost,127.0.0.1,::1";
}

struct UrlHandle {
    CURLU* handle = curl_url();
    ~UrlHandle() { curl_url_cleanup(handle); }
};

}  // namespace

std::string HttpAnswer::header(const std::string& lowerCaseName) const {
    for (const auto& [name, value] : headers)
        if (name == lowerCaseName) return value;
    return {};
}

bool HttpAnswer::has(const std::string& lowerCaseName) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& header) { return header.first == lowerCaseName; });
}

void setHttpTimeLimitForTests(std::chrono::milliseconds limit) { timeLimitMs = limit.count(); }

struct HttpRequest::State {
    HttpFailures failures;
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
    std::string url;
    std::string userAgent;
    std::string noProxy;
    std::string body;
    bool post = false;
    HttpTimeouts timeouts{};

    // Filled while the exchange runs.
    const HeadHandler* onHead = nullptr;
    const BodyHandler* onBody = nullptr;
    std::chrono::milliseconds idleLimit{0};
    std::chrono::steady_clock::time_point lastActivity;
    curl_off_t lastDown = 0;
    curl_off_t lastUp = 0;
    HttpAnswer answer;
    bool headDelivered = false;
    // Holds the exception a handler threw inside a callback, so that perform() can rethrow it once
    // libcurl has returned.
    std::exception_ptr failure;

    ~State() {
        curl_slist_free_all(headers);
        if (curl) curl_easy_cleanup(curl);
    }

    // Runs a handler, keeping its exception for perform() to rethrow once libcurl
    // has unwound (exceptions must not cross libcurl's C frames).
    template <typename F>
    bool guarded(F&& call) {
        try {
            call();
            return true;
        } catch (...) {
            failure = std::current_exception();
            return false;
        }
    }

    bool deliverHead() {
        // This is set before the call, so a handler that throws is still never called a second
        // time.
        headDelivered = true;
        return guarded([&] { (*onHead)(answer); });
    }

    static size_t onHeaderLine(char* data, size_t size, size_t count, void* user) {
        auto& state = *static_cast<State*>(user);
        const std::string line(data, size * count);
        // This tests for the prefix only. For example, "HTTP/1.1 204 No Content" gives atoi("204
        // No Content"), which is 204.
        if (line.rfind("HTTP/", 0) == 0) {
            // A new status line: an interim answer (1xx) is forgotten with its headers.
            state.answer = {};
            const auto space = line.find(' ');
            if (space != std::string::npos) state.answer.status = std::atoi(line.c_str() + space + 1);
        } else if (line == "\r\n" || line == "\n") {
            // A blank line ends a header block. Only a final answer (200 or above) is delivered,
            // and returning 0 instead of the line's size makes libcurl abort the transfer.
            if (state.answer.status >= 200 && !state.headDelivered && !state.deliverHead())
                return 0;
        } else if (const auto colon = line.find(':'); colon != std::string::npos) {
            // Names are lowercased so that header() and has() take lowercase names: "Content-Type:
            // text/html\r\n" becomes ("content-type", "text/html").
            state.answer.headers.emplace_back(lower(trim(line.substr(0, colon))),
                                              trim(line.substr(colon + 1)));
        }
        return size * count;
    }

    // "No byte for that long", in or out, ends the exchange. libcurl's own low-speed
    // check averages over several seconds, so a burst followed by silence would be
    // noticed late.
    static int onTransferInfo(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
        auto& state = *static_cast<State*>(user);
        const auto now = std::chrono::steady_clock::now();
        // Any change in the cumulative byte counts restarts the idle clock.
        if (down != state.lastDown || up != state.lastUp) {
            state.lastDown = down;
            state.lastUp = up;
            state.lastActivity = now;
            return 0;
        }
        // A non-zero return makes libcurl abort the transfer.
        return now - state.lastActivity > state.idleLimit ? 1 : 0;
    }

    static size_t onBodyBlock(char* data, size_t size, size_t count, void* user) {
        auto& state = *static_cast<State*>(user);
        // This makes the head handler run before the first body block. CURL_WRITEFUNC_ERROR makes
        // libcurl abort.
        if (!state.headDelivered && !state.deliverHead()) return CURL_WRITEFUNC_ERROR;
        if (!state.guarded([&] { (*state.onBody)(data, size * count); })) return CURL_WRITEFUNC_ERROR;
        return size * count;
    }
};

HttpRequest::HttpRequest(const std::string& method, const std::string& url,
                         const std::string& userAgent, HttpTimeouts timeouts,
                         HttpFailures failures, Target target)
    : state_(std::make_unique<State>()) {
    state_->failures = std::move(failures);
    state_->userAgent = userAgent;
    state_->timeouts = timeouts;
    // The method string is not passed to libcurl, so any method other than "POST" goes out as
    // libcurl's default GET.
    state_->post = method == "POST";
    initialiseCurl();

    UrlHandle parsed;
    char* scheme = nullptr;
    char* host = nullptr;
    const bool split = parsed.handle && curl_url_set(parsed.handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
                       curl_url_get(parsed.handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                       curl_url_get(parsed.handle, CURLUPART_HOST, &host, 0) == CURLUE_OK;
    const bool web = split && (std::string(scheme) == "http" || std::string(scheme) == "https") && *host;
    curl_free(scheme);
    curl_free(host);
    if (!web) throw std::runtime_error(state_->failures.url);
    if (target == Target::pathOnly) {
        curl_url_set(parsed.handle, CURLUPART_QUERY, nullptr, 0);
        curl_url_set(parsed.handle, CURLUPART_FRAGMENT, nullptr, 0);
    }
    char* whole = nullptr;
    if (curl_url_get(parsed.handle, CURLUPART_URL, &whole, 0) != CURLUE_OK)
        throw std::runtime_error(state_->failures.url);
    state_->url = whole;
    curl_free(whole);

    state_->curl = curl_easy_init();
    if (!state_->curl) throw std::runtime_error(state_->failures.session);
}

HttpRequest::~HttpRequest() = default;

void HttpRequest::addHeader(const std::string& line) {
    // On failure curl_slist_append returns null and leaves the old list intact. Assigning only on
    // success keeps that list owned and freed by ~State.
    curl_slist* grown = curl_slist_append(state_->headers, line.c_str());
    if (!grown) throw std::runtime_error(state_->failures.request);
    state_->headers = grown;
}

void HttpRequest::setBody(std::string body) { state_->body = std::move(body); }

void HttpRequest::perform(const HeadHandler& head, const BodyHandler& body) {
    State& state = *state_;
    CURL* curl = state.curl;
    state.onHead = &head;
    state.onBody = &body;
    // Per-exchange state is reset here so that the same request can be performed again.
    state.answer = {};
    state.headDelivered = false;
    state.failure = nullptr;
    state.noProxy = noProxyList();

    const auto connect = limited(state.timeouts.connect);
    state.idleLimit = limited(state.timeouts.idle);
    // The idle clock starts here, before libcurl connects.
    state.lastActivity = std::chrono::steady_clock::now();
    state.lastDown = state.lastUp = 0;

    // This limits libcurl to http and https, the same schemes the constructor accepts.
    if (curl_easy_setopt(curl, CURLOPT_URL, state.url.c_str()) != CURLE_OK ||
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK)
        throw std::runtime_error(state.failures.connection);

    // Without "Expect:" libcurl would wait for a "100 Continue" before sending a body.
    if (state.post) addHeader("Expect:");
    // NOPROGRESS 0 is what makes libcurl call the progress callback. FOLLOWLOCATION 0 hands a
    // redirect to the caller as the answer. The header list and the State passed as user data must
    // outlive curl_easy_perform, and both are owned by State.
    bool prepared =
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_USERAGENT, state.userAgent.c_str()) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, state.headers) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1)) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_NOPROXY, state.noProxy.c_str()) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(connect.count())) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &State::onTransferInfo) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &state) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 65536L) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &State::onHeaderLine) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &state) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &State::onBodyBlock) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state) == CURLE_OK;
    // CURLOPT_POSTFIELDS keeps a pointer to the body, so the body must stay unchanged in State
    // until perform returns. The explicit size also allows an empty body.
    if (prepared && state.post)
        prepared = curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                                    curl_off_t(state.body.size())) == CURLE_OK &&
                   curl_easy_setopt(curl, CURLOPT_POSTFIELDS, state.body.data()) == CURLE_OK;
    if (!prepared) throw std::runtime_error(state.failures.request);

    const CURLcode result = curl_easy_perform(curl);
    // A handler's exception is rethrown before the transfer result is looked at.
    if (state.failure) std::rethrow_exception(state.failure);
    // A transfer that fails after the head was delivered reports the read message; one that fails
    // before reports the exchange message.
    if (result != CURLE_OK)
        throw std::runtime_error(state.headDelivered ? state.failures.read : state.failures.exchange);
    // This covers a transfer that succeeded without delivering the head. A status below 200 means
    // no final answer was seen, and here the head handler's exceptions propagate directly.
    if (!state.headDelivered) {
        if (state.answer.status < 200) throw std::runtime_error(state.failures.exchange);
        state.headDelivered = true;
        head(state.answer);
    }
}

}  // namespace pel::platform
