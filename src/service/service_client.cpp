/*
 * Sends service requests as POSTs and turns their answers into replies that keep "the service said
 * no" apart from "no verdict arrived". ServiceClient::call passes through request, which checks
 * the stop flags and picks the target, then requestService, which fits the limits to the deadline
 * and blocks in httpRequest, and last readServiceReply, which parses the text. A transport failure
 * travels beside the text all the way, so a partial answer and its failure can both reach the
 * caller. The free functions bypass the client's stop flags; only requestService accepts a cancel
 * flag of its own.
 */
#include "service/service_client.h"

#include "platform/diagnostic_log.h"

#include "platform/url_opener.h"
#include "service/http_request.h"
#include "text/encodings.h"
#include "text/text_util.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <optional>

namespace velmora {
namespace {

constexpr int kPost = 1;

std::string joinUrl(std::string base, std::string_view pathAndQuery) {
    while (base.ends_with('/')) {
        base.pop_back();
    }
    return base.append(pathAndQuery);
}

}  // namespace

std::optional<int> readCode(const boost::json::value& code) {
    if (const auto* number = code.if_int64()) {
        if (*number >= INT_MIN && *number <= INT_MAX) {
            return static_cast<int>(*number);
        }
        return std::nullopt;
    }
    // Boost.JSON parses an integer as int64 when it fits, so a parsed uint64 is already too large;
    // the range test matters for values built in code.
    if (const auto* number = code.if_uint64()) {
        if (*number <= static_cast<std::uint64_t>(INT_MAX)) {
            return static_cast<int>(*number);
        }
        return std::nullopt;
    }
    if (const auto* text = code.if_string()) {
        // Ten characters are enough for INT_MAX and keep the number well inside int64. Ten digits
        // can still exceed an int: "2147483648" passes here and is turned away by the comparison
        // below.
        if (text->empty() || text->size() > 10 ||
            !std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        const std::int64_t number = leadingInteger(*text);
        if (number > INT_MAX) {
            return std::nullopt;
        }
        return static_cast<int>(number);
    }
    return std::nullopt;
}

ServiceReply readServiceReply(std::string_view text) {
    ServiceReply reply;
    reply.text = std::string(text);
    reply.document.parse(text);
    const boost::json::value* value = reply.document.value();
    const boost::json::value* code = nullptr;
    if (value != nullptr && value->is_object()) {
        code = value->as_object().if_contains("code");
    }
    if (code != nullptr) {
        const std::optional<int> known = readCode(*code);
        reply.hasCode = known.has_value();
        reply.unknownCode = !known;
        // The fallback 0 equals the success code, so hasCode must be tested before code is
        // trusted. Text that is no JSON object leaves both hasCode and unknownCode false.
        reply.code = known.value_or(0);
    }
    reply.msg = reply.document.getText("msg");
    return reply;
}

ServiceReply readServiceReply(const ServiceAnswer& answer) {
    ServiceReply reply = readServiceReply(answer.text);
    reply.failure = answer.failure;
    reply.failureDetail = answer.failureDetail;
    return reply;
}

std::string noVerdictText(const ServiceReply& reply, bool withDetail) {
    if (reply.hasCode) {
        return {};
    }
    // An unreadable "code" wins over a transport failure, because an answer did arrive.
    if (reply.failure == HttpFailure::None || reply.unknownCode) {
        return std::string(kInvalidAnswerText);
    }
    return withDetail ? failureTextWithDetail(reply.failure, reply.failureDetail)
                      : std::string(failureText(reply.failure));
}

ServiceReply callService(std::string_view url, std::string_view caFile) {
    return readServiceReply(requestService(url, caFile));
}

std::string sendServiceRequest(std::string_view url, std::string_view caFile) {
    return requestService(url, caFile).text;
}

ServiceAnswer requestService(std::string_view url, std::string_view caFile,
                             const ServiceLimits& limits, ServiceDeadline deadline,
                             const std::atomic<bool>* cancel) {
    HttpOptions options;
    options.cancel = cancel;
    options.method = kPost;
    options.caFile = std::string(caFile);
    options.connectTimeout = limits.connectTimeout;
    options.stallTimeout = limits.stallTimeout;
    options.totalTimeout = limits.overallTimeout;
    if (deadline != kNoServiceDeadline) {
        // Rounding up matters: with 0.4 ms left, truncation would give 0, which the test below
        // would take for a passed deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            diag::warn("service request {} not sent: its deadline had passed", url);
            return ServiceAnswer{{}, HttpFailure::Timeout, "the deadline had passed"};
        }
        // The shorter limit wins: 20 s overall with 3 s left becomes 3 s. An overall limit of zero
        // or less means none, so the remaining time replaces it.
        if (options.totalTimeout.count() <= 0 || left < options.totalTimeout) {
            options.totalTimeout = left;
        }
    }
    HttpResponse response = httpRequest(url, options);
    if (response.failure != HttpFailure::None) {
        // The path and query say which request; the log masks their secrets.
        diag::warn("service request {} failed: {} ({})", url, failureText(response.failure),
                   response.failureDetail);
    }
    return ServiceAnswer{answerToText(response.body), response.failure,
                         std::move(response.failureDetail)};
}

ServiceClient::ServiceClient(Settings settings, ServiceLimits limits)
    : settings_(std::move(settings)), limits_(limits) {}

ServiceClient::ServiceClient(ServiceTarget target, ServiceLimits limits)
    : fixed_(std::move(target)), limits_(limits) {}

ServiceTarget ServiceClient::target() const {
    if (!settings_) {
        return fixed_;
    }
    NetSettings net = settings_->net();
    return ServiceTarget{std::move(net.serviceUrl), std::move(net.caFile)};
}

std::string ServiceClient::url(std::string_view pathAndQuery) const {
    return joinUrl(target().baseUrl, pathAndQuery);
}

std::string ServiceClient::send(std::string_view pathAndQuery, ServiceDeadline deadline) const {
    return request(pathAndQuery, deadline).text;
}

// The "?" in the prefixes keeps longer paths such as "/bet/closeAll" from matching.
bool isStopsOwnCall(std::string_view pathAndQuery) {
    return pathAndQuery.starts_with("/bet/close?") || pathAndQuery == "/bet/close" ||
           pathAndQuery.starts_with("/bet/userLottery?");
}

ServiceAnswer ServiceClient::request(std::string_view pathAndQuery,
                                     ServiceDeadline deadline) const {
    const bool stopsOwn = isStopsOwnCall(pathAndQuery);
    if ((!stopsOwn && callsStopped()) || abandoned_->load()) {
        diag::info("service request {} not sent: the program is ending",
                   std::string(pathAndQuery.substr(0, pathAndQuery.find('?'))));
        return ServiceAnswer{{}, HttpFailure::Cancelled, "the program is ending"};
    }
    ServiceLimits limits = limits_;
    ServiceTarget where = fixed_;
    // Settings are read once per request, so address, CA file and time limit come from the same
    // read.
    if (settings_) {
        NetSettings net = settings_->net();
        where = ServiceTarget{std::move(net.serviceUrl), std::move(net.caFile)};
        limits.overallTimeout = net.serviceTimeout;
    }
    // The flag keeps being watched during the transfer, which also covers a stop that arrives
    // after the check above. Ordinary calls need only stopped_, since abandonCalls sets both
    // flags.
    return requestService(joinUrl(where.baseUrl, pathAndQuery), where.caFile, limits, deadline,
                          stopsOwn ? abandoned_.get() : stopped_.get());
}

ServiceReply ServiceClient::call(std::string_view pathAndQuery, ServiceDeadline deadline) const {
    return readServiceReply(request(pathAndQuery, deadline));
}

// The reply's code is not looked at here; comparing it with kVersionGateCode is left to the
// caller.
VersionGate versionGate(const ServiceReply& reply) {
    VersionGate gate;
    gate.dialog = MessageDialog{"更新提示", "请下载最新版本软件"};
    if (isWebAddress(reply.msg)) {
        gate.openUrl = reply.msg;
    }
    return gate;
}

}  // namespace velmora
