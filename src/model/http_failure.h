#pragma once

// Why a request to the service brought no complete answer.
namespace velmora {

enum class HttpFailure {
    None,          // the transfer completed (whatever the HTTP status)
    Network,       // connection refused, host unreachable, connection reset or closed early
    Dns,           // the host (or the proxy) name could not be resolved
    Certificate,   // the peer's certificate or its host name is not trusted
    TlsHandshake,  // the secure connection could not be set up for another reason
    Timeout,       // no connection, or no data, within the time limits
    Other,         // anything else (an unsupported address, an internal failure)
    Cancelled,     // given up by the program (it is ending), or not sent for that reason
};

}  // namespace velmora
