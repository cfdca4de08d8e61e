// The statistics transport: one JSON document POSTed to one statistics route.
#include <chrono>
#include <regex>

#include "platform/http.h"
#include "updates/internal.h"
#include "updates/updater.h"
#include "updates/utf8_text.h"

namespace pel::updates {

namespace {

// Both directions are bounded so an upload can never hold the flush thread long or
// grow memory without limit.
constexpr std::size_t messageLimit = 65536;

// Two five-second bounds given to each statistics request.
const platform::HttpTimeouts timeouts{std::chrono::seconds(5), std::chrono::seconds(5)};

// Player-facing sentences that the HTTP layer raises for its failures, so these read as statistics
// errors.
const platform::HttpFailures failures{
    "URL statistique invalide.",
    "HTTPS indisponible.",
    "Connexion statistique impossible.",
    "Requête statistique impossible.",
    "Statistiques temporairement indisponibles.",
    "Réponse statistique interrompue.",
};

}  // namespace

nlohmann::json Client::post(const std::string& route, const nlohmann::json& body) const {
    // regex_match needs the whole route to match: "/telemetry/start" passes, while
    // "/telemetry/a/b" and "/telemetry/" fail.
    static const std::regex routePattern("/telemetry/[a-z]+");
    if (!std::regex_match(route, routePattern)) detail::fail("Route statistique invalide.");
    // Compact and ASCII-only through escaping, and strict, so invalid UTF-8 in the body throws
    // instead of being sent.
    std::string message = body.dump(-1, ' ', true, nlohmann::json::error_handler_t::strict);
    const std::string url = server + route;
    // Checked before any connection is made.
    if (message.size() > messageLimit) detail::fail("Message statistique trop volumineux.");

    platform::HttpRequest request("POST", detail::replaceInvalidUtf8(url), "PellmoraLauncher/2",
                                  timeouts, failures, platform::HttpRequest::Target::pathOnly);
    request.addHeader("Content-Type: application/json");
    request.setBody(std::move(message));
    std::string answer;
    request.perform(
        [](const platform::HttpAnswer& head) {
            // Any status but 200 fails, including other 2xx codes, by throwing from inside the
            // callback.
            if (head.status != 200)
                detail::fail("Statistiques refusées (HTTP " + std::to_string(head.status) + ").");
        },
        [&](const char* data, std::size_t size) {
            // Tested before appending, so the answer never exceeds the limit; 65000 bytes held
            // plus a 600-byte chunk fails.
            if (answer.size() + size > messageLimit)
                detail::fail("Réponse statistique trop volumineuse.");
            answer.append(data, size);
        });
    // An empty or truncated answer is a parse error.
    return nlohmann::json::parse(answer, nullptr, true, false);
}

}  // namespace pel::updates
