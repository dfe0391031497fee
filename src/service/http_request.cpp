#include "service/http_request.h"

#include "service/cookies.h"
#include "service/http_headers.h"

#include "platform/system_trust.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora {
namespace {

// Cookies, DNS answers and TLS sessions are shared by every handle. The connection cache is not:
// libcurl does not support sharing it between concurrent transfers, so each handle keeps its own
// connections (see HandlePool).
class CurlShare {
public:
    // withCookies false: a share for requests that bring their own cookies.
    static CURLSH* get(bool withCookies) {
        static CurlShare shares;
        return withCookies ? shares.cookieShare_ : shares.plainShare_;
    }

private:
    CurlShare() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        cookieShare_ = makeShare(true);
        plainShare_ = makeShare(false);
    }
    ~CurlShare() {
        // A handle still attached (a thread that was never joined) keeps its share alive.
        if (cookieShare_ != nullptr) {
            curl_share_cleanup(cookieShare_);
        }
        if (plainShare_ != nullptr) {
            curl_share_cleanup(plainShare_);
        }
    }
    CurlShare(const CurlShare&) = delete;
    CurlShare& operator=(const CurlShare&) = delete;

    CURLSH* makeShare(bool withCookies) {
        CURLSH* share = curl_share_init();
        if (share == nullptr) {
            return nullptr;
        }
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &CurlShare::lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &CurlShare::unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        if (withCookies) {
            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        }
        return share;
    }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<CurlShare*>(user)->mutexes_[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<CurlShare*>(user)->mutexes_[static_cast<std::size_t>(data)].unlock();
    }

    std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
    CURLSH* cookieShare_ = nullptr;
    CURLSH* plainShare_ = nullptr;
};

// Easy handles are lent to one call at a time and kept between calls, each with the connections
// in its own cache. The most recently returned handle is lent first, so a request from any thread
// usually finds a warm connection: per-thread handles would leave a fresh pool worker or a new
// thread paying for a new TLS connection. Concurrent calls take different handles.
// A transfer handle with the multi handle its cancellable calls run on. Each keeps its own
// connections, so the multi handle stays with the easy one: a new multi handle per call would
// open a new connection (TCP and TLS) for every call.
struct PooledHandle {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;  // made on the first cancellable call
};

void cleanup(PooledHandle handle) {
    if (handle.multi != nullptr) {
        curl_multi_cleanup(handle.multi);
    }
    curl_easy_cleanup(handle.easy);
}

class HandlePool {
public:
    static HandlePool& get(bool withCookies) {
        CurlShare::get(withCookies);  // global set-up happens before the first handle exists
        static HandlePool automaticCookies;
        static HandlePool ownCookies;
        return withCookies ? automaticCookies : ownCookies;
    }

    ~HandlePool() {
        for (const PooledHandle& handle : idle_) {
            cleanup(handle);
        }
    }
    HandlePool(const HandlePool&) = delete;
    HandlePool& operator=(const HandlePool&) = delete;

    PooledHandle take() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                const PooledHandle handle = idle_.back();
                idle_.pop_back();
                return handle;
            }
        }
        return PooledHandle{curl_easy_init(), nullptr};
    }

    void giveBack(PooledHandle handle) {
        std::lock_guard lock(mutex_);
        try {
            idle_.push_back(handle);
            return;
        } catch (const std::bad_alloc&) {
        }
        cleanup(handle);
    }

private:
    HandlePool() = default;

    std::mutex mutex_;
    std::vector<PooledHandle> idle_;
};

// A handle on loan for the length of one call.
class LentHandle {
public:
    explicit LentHandle(bool withCookies)
        : pool_(HandlePool::get(withCookies)), handle_(pool_.take()) {}
    ~LentHandle() {
        if (handle_.easy != nullptr) {
            pool_.giveBack(handle_);
        } else if (handle_.multi != nullptr) {
            curl_multi_cleanup(handle_.multi);
        }
    }
    LentHandle(const LentHandle&) = delete;
    LentHandle& operator=(const LentHandle&) = delete;

    CURL* get() const { return handle_.easy; }
    // The handle's own multi handle; null when none could be made.
    CURLM* multi() {
        if (handle_.multi == nullptr) {
            handle_.multi = curl_multi_init();
        }
        return handle_.multi;
    }

private:
    HandlePool& pool_;
    PooledHandle handle_;
};

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

bool appendHeader(HeaderList& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) {
        return false;
    }
    list.release();
    list.reset(grown);
    return true;
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

std::vector<std::string_view> headerLines(std::string_view headers) {
    std::vector<std::string_view> lines;
    std::size_t from = 0;
    while (from < headers.size()) {
        std::size_t end = headers.find("\r\n", from);
        if (end == std::string_view::npos) {
            end = headers.size();
        }
        const std::string_view line = headers.substr(from, end - from);
        // A bare CR or LF would start a header line of its own on the wire.
        if (!line.empty() && line.find_first_of("\r\n") == std::string_view::npos) {
            lines.push_back(line);
        }
        from = end + 2;
    }
    return lines;
}

// The header lines in libcurl's terms. libcurl adds Host, the user agent, Content-Length and,
// unless told otherwise, Accept, Content-Type and Expect; those the text does not give are
// switched off so that nothing but the listed headers goes out.
bool buildHeaderList(std::string_view headers, bool hasBody, HeaderList& list) {
    bool accept = false;
    bool contentType = false;
    for (const std::string_view line : headerLines(headers)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) {
            continue;
        }
        const std::string_view name = line.substr(0, colon);
        accept = accept || equalIgnoringCase(name, "Accept");
        contentType = contentType || equalIgnoringCase(name, "Content-Type");
        std::string_view value = line.substr(colon + 1);
        value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
        // "Name:" alone would switch a header off; "Name;" sends it with an empty value.
        const std::string entry = value.empty() ? std::string(name) + ";" : std::string(line);
        if (!appendHeader(list, entry)) {
            return false;
        }
    }
    if (!accept && !appendHeader(list, "Accept:")) {
        return false;
    }
    if (hasBody && !contentType && !appendHeader(list, "Content-Type:")) {
        return false;
    }
    return appendHeader(list, "Expect:");
}

size_t appendBody(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Keeps the headers of the last response only (redirects and interim answers come first).
size_t appendHeaderLine(char* data, size_t size, size_t count, void* user) {
    auto* headers = static_cast<std::string*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        headers->clear();
    }
    if (line != "\r\n" && line != "\n") {
        headers->append(line);
    }
    return size * count;
}

// The extra authorities are libcurl's CA file, so that kept connections and resumed TLS sessions
// are matched against the trust they were verified with; the system's trust is added here (libcurl
// is built with no CA bundle of its own on Windows, and OpenSSL has no system trust there).
CURLcode addSystemAuthorities(CURL*, void* sslContext, void*) {
    addSystemTrust(SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext)));
    return CURLE_OK;
}

void configure(CURL* easy, const std::string& url, bool https, const std::string& agent,
               const HttpOptions& options, curl_slist* headers) {
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // A plain request does not follow a redirect to HTTPS, a secure one never drops to plain.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, options.noRedirect ? 0L : 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    // An empty proxy also keeps proxy settings of the environment out.
    curl_easy_setopt(easy, CURLOPT_PROXY, options.proxy.c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT,
                     static_cast<long>(options.connectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stallTimeout.count()));
    if (options.totalTimeout.count() > 0) {
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalTimeout.count()));
    }
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
#if LIBCURL_VERSION_NUM >= 0x075700
    // Every new connection builds its trust from this call's settings.
    curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
#endif
    if (!options.caFile.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, options.caFile.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &addSystemAuthorities);
}

void setMethod(CURL* easy, int method, const std::string& body) {
    switch (method) {
        case 0:
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
            return;
        case 2:
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
            return;
        default:
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
            if (method != 1) {
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST,
                                 std::string(methodText(method)).c_str());
            }
            return;
    }
}

// curl_easy_perform, except that a set cancel flag ends the transfer within kCancelCheck: the
// transfer runs on the handle's multi handle, which waits for the network at most that long at a
// time and keeps the handle's connections between calls. A transfer ended early leaves its
// connection closed, never half-read in the cache.
CURLcode perform(LentHandle& handle, const std::atomic<bool>* cancel) {
    CURL* easy = handle.get();
    if (cancel == nullptr) {
        return curl_easy_perform(easy);
    }
    if (cancel->load()) {
        return CURLE_ABORTED_BY_CALLBACK;
    }
    CURLM* multi = handle.multi();
    if (multi == nullptr || curl_multi_add_handle(multi, easy) != CURLM_OK) {
        return CURLE_OUT_OF_MEMORY;
    }
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int left = 0;
            while (const CURLMsg* message = curl_multi_info_read(multi, &left)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                    result = message->data.result;
                }
            }
            break;
        }
        if (cancel->load()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(kCancelCheck.count()), nullptr);
    }
    curl_multi_remove_handle(multi, easy);
    return result;
}

HttpFailure classify(CURLcode result) {
    switch (result) {
        case CURLE_OK:
            return HttpFailure::None;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return HttpFailure::Dns;
        case CURLE_COULDNT_CONNECT:
        case CURLE_INTERFACE_FAILED:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return HttpFailure::Network;
        case CURLE_PEER_FAILED_VERIFICATION:  // also CURLE_SSL_CACERT: an unknown issuer
        case CURLE_SSL_CACERT_BADFILE:        // the trusted authorities could not be read
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
            return HttpFailure::Certificate;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_USE_SSL_FAILED:
            return HttpFailure::TlsHandshake;
        case CURLE_OPERATION_TIMEDOUT:
            return HttpFailure::Timeout;
        case CURLE_ABORTED_BY_CALLBACK:
            return HttpFailure::Cancelled;
        default:
            return HttpFailure::Other;
    }
}

void fail(HttpResponse& response, HttpFailure failure, std::string detail) {
    response.failure = failure;
    response.failureDetail = std::move(detail);
}

}  // namespace

HttpResponse httpRequest(std::string_view url, const HttpOptions& options) {
    HttpResponse response;
    std::string scheme(url.substr(0, 8));
    for (char& c : scheme) {
        c = asciiLower(c);
    }
    const bool https = scheme == "https://";
    if (!https && !scheme.starts_with("http://")) {
        fail(response, HttpFailure::Other, "only http and https addresses are requested");
        return response;
    }
    const int method = normaliseMethod(options.method);
    const std::string agent = userAgentFor(options.extraHeaders);

    std::string headers = options.extraHeaders;
    if (options.completeHeaders) {
        headers = completeRequestHeaders(std::move(headers), url, method);
    }
    headers = normaliseRequestHeaders(headers);
    response.extraHeaders = headers;
    if (options.requestCookies && !options.requestCookies->empty()) {
        const std::string& cookies = *options.requestCookies;
        headers.append("\r\n");
        if (cookies.find("Cookie:") == std::string::npos) {
            headers.append("Cookie: ");
        }
        headers.append(cookies);
    }

    const bool hasBody = method != 0 && method != 2;
    const std::string body = !options.postBytes.empty() ? options.postBytes : options.postText;
    HeaderList headerList;
    if (!buildHeaderList(headers, hasBody, headerList)) {
        fail(response, HttpFailure::Other, "out of memory");
        return response;
    }

    const bool automaticCookies = !options.requestCookies.has_value();
    LentHandle handle(automaticCookies);
    CURL* easy = handle.get();
    if (easy == nullptr) {
        fail(response, HttpFailure::Other, "no transfer handle");
        return response;
    }
    curl_easy_reset(easy);
    const std::string urlText(url);
    configure(easy, urlText, https, agent, options, headerList.get());
    setMethod(easy, method, body);
    curl_easy_setopt(easy, CURLOPT_SHARE, CurlShare::get(automaticCookies));
    if (automaticCookies) {
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // the cookie engine, without a file
    }
    if (!options.reuseConnection) {
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    }
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &appendHeaderLine);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &response.responseHeaders);
    std::array<char, CURL_ERROR_SIZE> errorText{};
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText.data());

    const CURLcode result = perform(handle, options.cancel);
    response.completed = result == CURLE_OK;
    if (!response.completed) {
        // The buffer names the cause (the address, the certificate problem); the code's generic
        // text stands in when libcurl left it empty.
        const std::string detail(errorText.data());
        fail(response, classify(result), detail.empty() ? curl_easy_strerror(result) : detail);
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    long connects = 0;
    curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
    response.newConnection = connects > 0;
    if (automaticCookies) {
        // Clears the cookie file list, which curl_easy_reset of libcurl 7.88 would leak; the
        // cookies themselves stay in the share.
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, static_cast<char*>(nullptr));
    }
    // Nothing of this call may be reached through the handle once the call has returned.
    curl_easy_reset(easy);

    response.responseCookies = parseSetCookies(response.responseHeaders);
    if (options.mergeCookies && options.requestCookies) {
        response.responseCookies = mergeCookies(*options.requestCookies, response.responseCookies);
    }
    return response;
}

}  // namespace velmora
