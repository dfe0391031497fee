#include "feed/feed_connection.h"

namespace velmora {

// Skeleton: connections are not opened yet (the network side follows).
class FeedConnection::Client {};

FeedConnection::FeedConnection() = default;

FeedConnection::~FeedConnection() {
    closeFeed();
}

void FeedConnection::setTrustedCaFile(std::filesystem::path caFile) {
    std::lock_guard lock(mutex_);
    caFile_ = std::move(caFile);
}

void FeedConnection::setTimeouts(FeedTimeouts timeouts) {
    std::lock_guard lock(mutex_);
    timeouts_ = timeouts;
}

bool FeedConnection::initFeedClient(int secure, int) {
    secure_.store(secure);
    return false;
}

void FeedConnection::registerFeedCallbacks(MessageHandler onMessage, ClosedHandler onClosed) {
    std::lock_guard lock(mutex_);
    onMessage_ = std::move(onMessage);
    onClosed_ = std::move(onClosed);
}

std::uint32_t FeedConnection::connectFeed(std::string_view, std::chrono::milliseconds) {
    return 0;
}

void FeedConnection::sendFeedText(std::string_view text, std::uint32_t connectionId) {
    sendFeedBytes(connectionId, text);
}

bool FeedConnection::sendFeedBytes(std::uint32_t, std::string_view) {
    return false;
}

bool FeedConnection::isFeedConnected(std::uint32_t) const {
    return false;
}

void FeedConnection::dropFeedConnection(std::uint32_t) {}

void FeedConnection::closeFeed() {
    std::lock_guard lock(mutex_);
    client_.reset();
    retired_.clear();
}

bool FeedConnection::isStarted() const {
    std::lock_guard lock(mutex_);
    return client_ != nullptr;
}

std::shared_ptr<FeedConnection::Client> FeedConnection::currentClient() const {
    std::lock_guard lock(mutex_);
    return client_;
}

void FeedConnection::joinRetired() {}

}  // namespace velmora
