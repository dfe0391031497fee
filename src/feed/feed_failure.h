#pragma once

// Internal to the feed client: the reason text for a network error.

#include <string>

#include <boost/system/error_code.hpp>

namespace velmora::feed_detail {

// A feed_reason text for the errors the status display tells apart (refused, time-out, TLS
// verification, closed by peer ...), else the error's own message.
std::string describeFeedError(const boost::system::error_code& error);

// True for the errors of a TLS shutdown that ends a connection normally: the peer closed without
// its close_notify, or sent the answer to our WebSocket close frame after our close_notify.
bool isQuietTlsEnd(const boost::system::error_code& error);

}  // namespace velmora::feed_detail
