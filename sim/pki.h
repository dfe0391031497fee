#pragma once

#include <filesystem>
#include <string>

namespace boost::asio::ssl {
class context;
}

namespace velmora::sim {

// A throwaway certificate authority and a server certificate it signed, generated for one run.
// The server certificate names IP 127.0.0.1 and DNS localhost, so clients that verify the peer
// and its host name accept it once they trust caCertPem.
struct Pki {
    std::string caCertPem;
    std::string caKeyPem;
    std::string serverCertPem;
    std::string serverKeyPem;
};

// Generates a fresh CA (EC P-256 key, self-signed, valid from one hour ago for 30 days) and a
// server certificate signed by it. Two calls give two unrelated authorities, so a second Pki can
// play the untrusted CA in tests. Throws std::runtime_error when OpenSSL fails.
Pki makeTestPki();

// The same CA with a fresh server certificate that names only DNS dnsName (for example
// "other.invalid"): trusted, but presented for any other host it must be refused. Throws
// std::runtime_error when OpenSSL fails.
Pki withServerName(const Pki& pki, const std::string& dnsName);

// Writes text to a file (created or replaced). False when it could not be written.
bool writePem(const std::filesystem::path& path, const std::string& pem);

// Makes a server-side context present the server certificate (with the CA after it in the chain)
// and key of pki. Throws on failure.
void configureServerContext(boost::asio::ssl::context& context, const Pki& pki);

// Makes a client-side context trust pki's CA and verify the peer (for test clients).
void configureClientContext(boost::asio::ssl::context& context, const Pki& pki);

}  // namespace velmora::sim
