#pragma once

#include "feed/feed_connection.h"
#include "feed/feed_link.h"
#include "platform/url_opener.h"
#include "service/service_channel.h"
#include "service/service_client.h"

namespace velmora {

// The betting service as the betting steps reach it.
class ServiceClientChannel final : public ServiceChannel {
public:
    explicit ServiceClientChannel(const ServiceClient& client) : client_(client) {}
    using ServiceChannel::send;
    std::string send(const std::string& pathAndQuery, Deadline deadline) const override {
        return client_.send(pathAndQuery, deadline);
    }
    ServiceAnswer request(const std::string& pathAndQuery, Deadline deadline) const override {
        return client_.request(pathAndQuery, deadline);
    }

private:
    const ServiceClient& client_;
};

// The live feed's connection as the betting steps reach it.
class FeedConnectionLink final : public FeedLink {
public:
    explicit FeedConnectionLink(FeedConnection& feed) : feed_(feed) {}
    void sendFeedText(std::string_view text, std::uint32_t connectionId) override {
        feed_.sendFeedText(text, connectionId);
    }

private:
    FeedConnection& feed_;
};

// A program without a browser: nothing is opened.
class NoUrlOpener final : public UrlOpener {
public:
    bool openUrl(const std::string&) override { return false; }
};

// A program without a credential store: no password is kept.
class NoCredentialStore final : public CredentialStore {
public:
    bool savePassword(const std::string&) override { return false; }
    std::string loadPassword() override { return {}; }
};

}  // namespace velmora
