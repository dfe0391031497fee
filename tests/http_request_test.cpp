/*
 * Checks the HTTP client in two stages: first the text helpers for URLs, headers and cookies, fed
 * with literal strings, then whole calls through httpRequest to a simulated service on this
 * machine. The wire tests share one simulator, one set of test certificates and one temporary
 * folder, built once for the suite. They compare what httpRequest returned with what the simulator
 * recorded as received. Cookies and connections outlive a single call, so the cookie tests work
 * under paths of their own ("/jar", "/own"). Tests that need a wrong certificate or a dead port
 * start a second simulator.
 */
#include "service/http_request.h"
#include "service/cookies.h"
#include "service/http_headers.h"
#include "service/url_parts.h"

#include "pki.h"
#include "service_sim.h"

#include "platform/path_text.h"
#include "support/temp_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

using sim::HttpAnswer;
using sim::HttpHeader;
using sim::RecordedRequest;

// ---- Rules without the network ----

TEST(UrlParts, HostPortAndPath) {
    struct Case {
        std::string url, host, hostWithPort;
        int port;
        std::string path;
    };
    // The host comes back in lower case, while path and query keep their case and escapes (%E4
    // stays as it is). A missing port follows the scheme, 443 or 80, and is then left out of
    // hostWithPort. An empty path becomes "/". The last row shows that the helpers also take a URL
    // without a scheme.
    const std::vector<Case> cases = {
        {"https://Svc.Example.COM:8443/a/B?x=1&y=%E4", "svc.example.com", "svc.example.com:8443",
         8443, "/a/B?x=1&y=%E4"},
        {"https://svc.example.com", "svc.example.com", "svc.example.com", 443, "/"},
        {"HTTPS://svc.example.com/p", "svc.example.com", "svc.example.com", 443, "/p"},
        {"http://svc.example.com/p/q", "svc.example.com", "svc.example.com", 80, "/p/q"},
        {"svc.example.com:81/p?q", "svc.example.com", "svc.example.com:81", 81, "/p?q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(urlHost(c.url), c.host);
        EXPECT_EQ(urlHost(c.url, true), c.hostWithPort);
        EXPECT_EQ(urlPort(c.url), c.port);
        EXPECT_EQ(urlPath(c.url), c.path);
    }
}

TEST(HttpHeaders, MethodTableFallsBackToGet) {
    const std::vector<std::string_view> names = {"GET",     "POST",   "HEAD",  "PUT",
                                                 "OPTIONS", "DELETE", "TRACE", "CONNECT"};
    // The index is the number callers put in HttpOptions::method, so the order of the table
    // matters: 0 is GET, 1 is POST, 3 is PUT.
    for (int m = 0; m < 8; ++m) {
        EXPECT_EQ(methodText(m), names[static_cast<std::size_t>(m)]);
    }
    // Numbers outside 0 to 7 must not index past the table, on either side.
    EXPECT_EQ(methodText(9), "GET");
    EXPECT_EQ(methodText(-1), "GET");
}

TEST(HttpHeaders, UserAgent) {
    EXPECT_EQ(userAgentFor(""), kDefaultUserAgent);
    // A block with a colon but no user agent still gives the default, so the looser match further
    // down does not pick up just any header.
    EXPECT_EQ(userAgentFor("Accept: */*"), kDefaultUserAgent);
    // The value ends at its own line and loses the blanks around it: "  Probe/1.0 " becomes
    // "Probe/1.0".
    EXPECT_EQ(userAgentFor("Accept: */*\r\nUser-Agent:  Probe/1.0 \r\nX-A: b"), "Probe/1.0");
    // Not found with its case: the text after the first ":", kept to its own line.
    EXPECT_EQ(userAgentFor("user-agent:Probe/2\r\nAccept: */*"), "Probe/2");
}

TEST(HttpHeaders, CompletionAddsOnlyWhatIsMissing) {
    const std::string url = "https://svc.example.com/proxy/login?phone=1";
    // The additions come in a fixed order, joined by CRLF with none at the end. The Referer is the
    // requested URL itself, query included.
    EXPECT_EQ(completeRequestHeaders("", url, 1),
              "Accept: */*\r\nReferer: " + url +
                  "\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded");
    // Content-Type is for POST only; method 9 counts as GET.
    EXPECT_EQ(completeRequestHeaders("", url, 9),
              "Accept: */*\r\nReferer: " + url + "\r\nAccept-Language: zh-cn");
    // Present in any case: not added again.
    EXPECT_EQ(completeRequestHeaders("content-type: text/plain\r\nACCEPT: a/b", url, 1),
              "content-type: text/plain\r\nACCEPT: a/b\r\nReferer: " + url +
                  "\r\nAccept-Language: zh-cn");
}

TEST(HttpHeaders, NormalisationSpellsNamesAndDropsLinesWithoutColonBlank) {
    EXPECT_EQ(normaliseRequestHeaders("content-type: text/plain\r\naccept-language: en"),
              "Content-Type: text/plain\r\nAccept-Language: en");
    // Of these five lines two survive: "x-dropped:2" has no blank after its colon, "no colon" has
    // none at all, and the empty line goes too. The rest are joined again without gaps.
    EXPECT_EQ(normaliseRequestHeaders("X-Kept: 1\r\nx-dropped:2\r\nno colon\r\n\r\nx-y-z: 3"),
              "X-Kept: 1\r\nX-Y-Z: 3");
    // A value holding ": " is lost; the name stays with an empty value.
    EXPECT_EQ(normaliseRequestHeaders("x-note: a: b"), "X-Note: ");
    // Only the first letter of each piece changes.
    EXPECT_EQ(normaliseRequestHeaders("x-mIxEd: v"), "X-MIxEd: v");
}

TEST(Cookies, SetCookieLinesParsed) {
    // Each cookie is cut at its first ";", so Path and HttpOnly are not carried over, and the
    // blanks around "lang=zh" are trimmed. The last line is there to be skipped.
    const std::string headers =
        "HTTP/1.1 200 OK\r\nSet-Cookie: sid=abc; Path=/; HttpOnly\r\n"
        "Content-Type: text/plain\r\nSet-Cookie:  lang=zh \r\nset-cookie: lower=1\r\n";
    // The name is matched with its case, as the header block spells it.
    EXPECT_EQ(parseSetCookies(headers), "sid=abc; lang=zh");
    // Without a matching line the result is empty, with no stray separator.
    EXPECT_EQ(parseSetCookies("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n"), "");
}

TEST(Cookies, Merge) {
    struct Case {
        std::string oldCookies, newCookies, merged;
    };
    // Old entries keep their place: in the first row b=2 turns into b=3 where it stood, and c=4,
    // not known before, goes to the end. An entry without "=", such as "b", passes through.
    const std::vector<Case> cases = {
        {"a=1; b=2", "b=3; c=4", "a=1; b=3; c=4"},
        {"a=1; sid=x", "sid=deleted", "a=1"},  // replaced, then left out
        {"", "a = 1", "a=1"},                  // blanks removed
        {"a=1; a=1; b", "", "a=1; b"},         // repeated entries once
        {"Sid=1", "sid=2", "Sid=1; sid=2"},    // names match with their case
        {"a=1", "", "a=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oldCookies + " + " + c.newCookies);
        EXPECT_EQ(mergeCookies(c.oldCookies, c.newCookies), c.merged);
    }
}

TEST(HttpRequest, OnlyWebAddressesAreRequested) {
    // The last address has no scheme: the URL helpers can split such text, but httpRequest wants
    // http or https spelled out.
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "", "127.0.0.1/x"}) {
        const HttpResponse r = httpRequest(url);
        EXPECT_TRUE(r.body.empty()) << url;
        // Status 0 stands for "no HTTP answer came"; the certificate and connection tests below
        // rely on the same rule.
        EXPECT_EQ(r.status, 0) << url;
        EXPECT_EQ(r.failure, HttpFailure::Other) << url;
    }
}

// ---- On the wire, against the service simulator ----

class HttpWire : public ::testing::Test {
protected:
    // Runs once, before the first wire test. The CA certificate has to be on disk before a call
    // made with trusting() can name it, and the simulator is built from *pki_, so the keys come
    // first. A failed ASSERT returns at once and leaves sim_ null.
    static void SetUpTestSuite() {
        pki_ = std::make_unique<sim::Pki>(sim::makeTestPki());
        dir_ = testing::uniqueTempPath("velmora-http-test-");
        std::filesystem::create_directories(dir_);
        ASSERT_TRUE(sim::writePem(dir_ / "ca.pem", pki_->caCertPem));
        sim_ = std::make_unique<sim::ServiceSim>(*pki_);
    }
    // Takes things down in reverse: the simulator was built from *pki_, so it goes first. The
    // error_code overload keeps a folder that cannot be removed from throwing out of the teardown.
    static void TearDownTestSuite() {
        sim_.reset();
        pki_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // The usual starting point for a wire call: POST unless told otherwise, with the suite's CA
    // file so that the simulator's certificate can be verified. Tests change single fields of the
    // copy they get.
    static HttpOptions trusting(int method = 1) {
        HttpOptions options;
        options.method = method;
        options.caFile = pathText(dir_ / "ca.pem");
        return options;
    }
    static std::string url(const std::string& pathAndQuery) {
        return sim_->baseUrl() + pathAndQuery;
    }
    // Waits up to ten seconds for the n-th request to a path, given without its query. If none
    // comes it returns an empty record, so a comparison with an expected value fails instead of an
    // empty optional being dereferenced.
    static RecordedRequest received(const std::string& path, std::size_t n = 1) {
        const auto request = sim_->waitForRequest(path, n, std::chrono::seconds(10));
        return request ? *request : RecordedRequest{};
    }
    static std::string host() { return "127.0.0.1:" + std::to_string(sim_->port()); }

    // Static because GoogleTest makes a new fixture object for each test, while these must last
    // for the whole suite.
    static std::unique_ptr<sim::Pki> pki_;
    static std::filesystem::path dir_;
    static std::unique_ptr<sim::ServiceSim> sim_;
};

std::unique_ptr<sim::Pki> HttpWire::pki_;
std::filesystem::path HttpWire::dir_;
std::unique_ptr<sim::ServiceSim> HttpWire::sim_;

TEST_F(HttpWire, DefaultServiceCallSendsExactlyTheListedHeaders) {
    sim_->setHandler("/wire/default", [](const RecordedRequest&) {
        HttpAnswer answer;
        answer.body = R"({"code":0})";
        return answer;
    });
    // The escapes must reach the wire as written, and the same text, query included, is expected
    // back in the Referer.
    const std::string target = url("/wire/default?phone=13800000000&password=%E5%AF%86");
    const HttpResponse response = httpRequest(target, trusting());

    EXPECT_TRUE(response.completed);
    EXPECT_EQ(response.failure, HttpFailure::None);
    EXPECT_EQ(response.failureDetail, "");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, R"({"code":0})");
    const RecordedRequest request = received("/wire/default");
    EXPECT_EQ(request.requestLine,
              "POST /wire/default?phone=13800000000&password=%E5%AF%86 HTTP/1.1");
    // Comparing the whole list fixes the order as well and fails on any extra line, such as a
    // header libcurl might add on its own. Content-Length is 0 because a POST without a body still
    // states its length.
    const std::vector<HttpHeader> expected = {
        {"Host", host()},
        {"User-Agent", std::string(kDefaultUserAgent)},
        {"Accept", "*/*"},
        {"Referer", target},
        {"Accept-Language", "zh-cn"},
        {"Content-Type", "application/x-www-form-urlencoded"},
        {"Content-Length", "0"},
    };
    EXPECT_EQ(request.headers, expected);
    EXPECT_EQ(request.body, "");
    // The headers given back are those sent, without the user agent.
    EXPECT_EQ(response.extraHeaders, "Accept: */*\r\nReferer: " + target +
                                         "\r\nAccept-Language: zh-cn\r\nContent-Type: "
                                         "application/x-www-form-urlencoded");
}

TEST_F(HttpWire, ExtraHeadersAreCompletedAndNormalised) {
    HttpOptions options = trusting();
    // The first line is respelled and keeps the default Content-Type from being added, the second
    // is lost for want of a blank after the colon, and the third replaces the default user agent.
    options.extraHeaders = "content-type: text/plain\r\nx-dropped:1\r\nuser-agent: Probe/3";
    httpRequest(url("/wire/extra"), options);

    const RecordedRequest request = received("/wire/extra");
    std::vector<std::string> names;
    for (const HttpHeader& header : request.headers) {
        names.push_back(header.name);
    }
    // The caller's headers come first, in the caller's order, and the completed ones follow. The
    // user agent therefore stands after Content-Type here, not right after Host as in a default
    // call.
    EXPECT_EQ(names, (std::vector<std::string>{"Host", "Content-Type", "User-Agent", "Accept",
                                               "Referer", "Accept-Language", "Content-Length"}));
    EXPECT_EQ(request.header("Content-Type"), "text/plain");
    EXPECT_EQ(request.header("User-Agent"), "Probe/3");
    EXPECT_EQ(request.header("X-Dropped"), "");
}

TEST_F(HttpWire, MethodNineIsSentAsGetWithoutBodyHeaders) {
    // 9 is outside the method table, so it falls back to GET, which gets neither a completed
    // Content-Type nor a length.
    httpRequest(url("/wire/nine?a=1"), trusting(9));
    const RecordedRequest request = received("/wire/nine");
    EXPECT_EQ(request.requestLine, "GET /wire/nine?a=1 HTTP/1.1");
    EXPECT_EQ(request.header("Content-Type"), "");
    EXPECT_EQ(request.header("Content-Length"), "");
}

TEST_F(HttpWire, BodiesAndOtherMethods) {
    HttpOptions put = trusting(3);
    put.postText = "text body";
    // The explicit length keeps the zero byte; built from the literal alone, the string would end
    // after "by".
    put.postBytes = std::string("by\0tes", 6);
    httpRequest(url("/wire/put"), put);
    const RecordedRequest request = received("/wire/put");
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.body, std::string("by\0tes", 6));  // the bytes win over the text
    // 6 counts the zero byte too. The nine characters of postText would give 9.
    EXPECT_EQ(request.header("Content-Length"), "6");
    EXPECT_EQ(request.header("Content-Type"), "");  // completed for POST only

    // With postBytes left empty, postText becomes the body.
    HttpOptions post = trusting(1);
    post.postText = "a=1&b=2";
    httpRequest(url("/wire/post"), post);
    EXPECT_EQ(received("/wire/post").body, "a=1&b=2");
}

TEST_F(HttpWire, ExplicitPortAndPathSentUnchanged) {
    // libcurl by default resolves "." and ".." in a path, which would turn "/b/../c" into "/c".
    // The double slash, the lower-case "%2b", the "&&" and the empty "k=" must survive as well.
    const std::string pathAndQuery = "/wire/raw/./a//b/../c?x=%41%2b&y=z+1&&k=";
    httpRequest(url(pathAndQuery), trusting());
    const RecordedRequest request = received("/wire/raw/./a//b/../c");
    EXPECT_EQ(request.target, pathAndQuery);
    EXPECT_EQ(request.header("Host"), host());
}

TEST_F(HttpWire, CookiesSetByOneCallAreSentOnTheNextFromAnyThread) {
    sim_->setHandler("/jar/set", [](const RecordedRequest&) {
        HttpAnswer answer;
        // The second cookie names no path, so it takes the folder of the request, "/jar". Both
        // therefore match "/jar/next" and neither matches "/wire/elsewhere".
        answer.headers = {{"Set-Cookie", "sid=abc123; Path=/jar; HttpOnly"},
                          {"Set-Cookie", "lang=zh"}};
        return answer;
    });
    const HttpResponse set = httpRequest(url("/jar/set"), trusting());
    EXPECT_EQ(set.responseCookies, "sid=abc123; lang=zh");
    EXPECT_NE(set.responseHeaders.find("HTTP/1.1 200"), std::string::npos);

    // Before the cookies were set nothing was sent; afterwards every thread sends them.
    EXPECT_EQ(received("/jar/set").header("Cookie"), "");
    std::thread other([] { httpRequest(url("/jar/next"), trusting()); });
    other.join();
    // The two cookies are looked for one by one, so their order in the header is left open.
    const std::string cookie = received("/jar/next").header("Cookie");
    EXPECT_NE(cookie.find("sid=abc123"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("lang=zh"), std::string::npos) << cookie;
    // Cookies stay with the paths they were set for.
    httpRequest(url("/wire/elsewhere"), trusting());
    EXPECT_EQ(received("/wire/elsewhere").header("Cookie"), "");
}

TEST_F(HttpWire, RequestCookiesReplaceTheStoreAndAreMerged) {
    sim_->setHandler("/own/set", [](const RecordedRequest&) {
        HttpAnswer answer;
        answer.headers = {{"Set-Cookie", "sid=new; Path=/own"}, {"Set-Cookie", "gone=deleted"}};
        return answer;
    });
    httpRequest(url("/own/set"), trusting());  // fills the store for /own

    HttpOptions own = trusting();
    own.requestCookies = "sid=old; keep=1; gone=1";
    // Merging starts from the cookies sent: sid=old becomes sid=new, keep=1 stays, and gone=1 is
    // dropped because the answer set it to "deleted".
    const HttpResponse response = httpRequest(url("/own/set"), own);
    EXPECT_EQ(response.responseCookies, "sid=new; keep=1");
    // The second request to this path; the first one only filled the store.
    const RecordedRequest request = received("/own/set", 2);
    EXPECT_EQ(request.header("Cookie"), "sid=old; keep=1; gone=1");
    // header() gives a single value, so the lines are counted to show that the store did not add a
    // Cookie line of its own.
    std::size_t cookieLines = 0;
    for (const HttpHeader& header : request.headers) {
        cookieLines += header.name == "Cookie" ? 1 : 0;
    }
    EXPECT_EQ(cookieLines, 1u);

    // Without merging, only the cookies of the answer come back, "deleted" included and keep=1
    // missing.
    own.mergeCookies = false;
    EXPECT_EQ(httpRequest(url("/own/set"), own).responseCookies, "sid=new; gone=deleted");
}

TEST_F(HttpWire, RedirectsFollowedUnlessSwitchedOff) {
    // The echo page answers with the request it got, so a body that starts with this request line
    // proves the second hop was made, and as a GET.
    const HttpResponse followed = httpRequest(url(std::string(sim::kRedirectPath)), trusting(0));
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.body.rfind("GET /test/echo HTTP/1.1", 0), 0u) << followed.body;

    // Counted after the followed redirect, so the later comparison holds whatever number of echo
    // requests came before.
    const std::size_t echoes = sim_->requestCount(sim::kEchoPath);
    HttpOptions stay = trusting(0);
    stay.noRedirect = true;
    const HttpResponse kept = httpRequest(url(std::string(sim::kRedirectPath)), stay);
    EXPECT_EQ(kept.status, 302);
    EXPECT_NE(kept.responseHeaders.find("Location: /test/echo"), std::string::npos);
    EXPECT_EQ(sim_->requestCount(sim::kEchoPath), echoes);
}

TEST_F(HttpWire, ConnectionKeptForLaterCallsFromAnyThreadUnlessAFreshOneIsAsked) {
    // Only warms the connection. Its own newConnection is not checked, since an earlier test may
    // have left one open.
    httpRequest(url("/wire/keep"), trusting());
    EXPECT_FALSE(httpRequest(url("/wire/keep"), trusting()).newConnection);
    // A thread that has never called (a new pool worker) still finds the connection warm.
    bool newOnOtherThread = true;
    // The flag starts as true, so the check passes only if the thread really stored false; join()
    // comes before the read.
    std::thread([&] {
        newOnOtherThread = httpRequest(url("/wire/keep"), trusting()).newConnection;
    }).join();
    EXPECT_FALSE(newOnOtherThread);
    HttpOptions fresh = trusting();
    fresh.reuseConnection = false;
    EXPECT_TRUE(httpRequest(url("/wire/keep"), fresh).newConnection);
    // Asked twice, to show that a fresh connection is not handed to the next call that wants one
    // of its own.
    EXPECT_TRUE(httpRequest(url("/wire/keep"), fresh).newConnection);
}

// The CA file's folder has a name no narrow code page of Windows holds in full: the file is found
// only when its UTF-8 path reaches OpenSSL as it is.
TEST_F(HttpWire, TrustsACaFileWhosePathIsNotAscii) {
    const std::filesystem::path folder = dir_ / utf8Path("证书 ключ");
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(dir_ / "ca.pem", folder / "ca.pem",
                               std::filesystem::copy_options::overwrite_existing);
    HttpOptions options = trusting();
    options.caFile = pathText(folder / "ca.pem");
    // Forces a new TLS handshake: over a connection kept from an earlier test the call could
    // succeed without this CA file being needed.
    options.reuseConnection = false;
    const HttpResponse response = httpRequest(url("/wire/utf8-ca"), options);
    EXPECT_TRUE(response.completed) << response.failureDetail;
}

TEST_F(HttpWire, UntrustedCertificateRefused) {
    // A second set of keys with its own CA, which the suite's ca.pem does not vouch for.
    const sim::Pki other = sim::makeTestPki();
    sim::ServiceSim impostor(other);
    // The certificate must be refused both with the suite's CA file and with default options,
    // where no CA file is named.
    for (const bool withOurCa : {true, false}) {
        HttpOptions options = withOurCa ? trusting() : HttpOptions{};
        options.method = 1;
        const HttpResponse response = httpRequest(impostor.baseUrl() + "/proxy/login", options);
        EXPECT_FALSE(response.completed);
        EXPECT_EQ(response.status, 0);
        EXPECT_EQ(response.body, "");
        EXPECT_EQ(response.failure, HttpFailure::Certificate);
        // libcurl's own words for this transfer, not only the generic text of its result code.
        EXPECT_NE(response.failureDetail.find("certificate problem"), std::string::npos)
            << response.failureDetail;
    }
    // The refusal falls in the handshake, before any request is sent, so the impostor never sees
    // the login path.
    EXPECT_EQ(impostor.requestCount("/proxy/login"), 0u);
}

// A certificate from the trusted CA that names only "other.invalid": refused whether the service
// is addressed by name or by address.
TEST_F(HttpWire, TrustedCertificateForAnotherHostRefused) {
    const sim::Pki otherName = sim::withServerName(*pki_, "other.invalid");
    sim::ServiceSim impostor(otherName);
    // An address is checked against the address entries of a certificate and a name against its
    // host names, so the two take different routes through the check.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        const HttpResponse response = httpRequest(
            "https://" + std::string(host) + ":" + std::to_string(impostor.port()) + "/proxy/login",
            trusting());
        EXPECT_FALSE(response.completed) << host;
        EXPECT_EQ(response.status, 0) << host;
        EXPECT_EQ(response.body, "") << host;
    }
    EXPECT_EQ(impostor.requestCount("/proxy/login"), 0u);
}

TEST_F(HttpWire, SilentServerEndsTheTransfer) {
    sim::EndpointBehaviour stall;
    // Four seconds of silence against a stall limit of one, so the client gives up well before the
    // answer is due.
    stall.delay = std::chrono::seconds(4);
    sim_->setBehaviour("/wire/stall", stall);
    HttpOptions options = trusting();
    options.stallTimeout = std::chrono::seconds(1);
    const HttpResponse response = httpRequest(url("/wire/stall"), options);
    EXPECT_FALSE(response.completed);
    EXPECT_EQ(response.body, "");
    EXPECT_EQ(response.failure, HttpFailure::Timeout);
    sim_->clearBehaviour("/wire/stall");
}

// A service that trickles its answer keeps the transfer alive, so only an overall limit ends it.
TEST_F(HttpWire, TricklingServerIsCutOffByTheOverallLimit) {
    sim::EndpointBehaviour trickle = sim::EndpointBehaviour::raw(std::string(100, 'x'));
    trickle.trickle = std::chrono::milliseconds(100);  // 10 s for the whole body
    sim_->setBehaviour("/wire/trickle", trickle);
    HttpOptions options = trusting();
    options.stallTimeout = std::chrono::seconds(1);  // never reached: a byte comes every 100 ms
    // At one byte per 100 ms, about 15 of the 100 bytes can arrive before this limit.
    options.totalTimeout = std::chrono::milliseconds(1500);
    const HttpResponse response = httpRequest(url("/wire/trickle"), options);
    EXPECT_FALSE(response.completed);
    EXPECT_EQ(response.failure, HttpFailure::Timeout);
    // The status line had already come, so status is 200 although the call failed: completed, not
    // status, tells whether an answer is whole.
    EXPECT_EQ(response.status, 200);
    EXPECT_LT(response.body.size(), 100u) << "the part that came is kept";
    sim_->clearBehaviour("/wire/trickle");
}

TEST_F(HttpWire, UnreachableServerSaysWhy) {
    std::string refusingUrl;  // a port that was just free: nothing listens there any more
    {
        sim::ServiceSim gone(*pki_);
        refusingUrl = gone.baseUrl();
    }
    // Lives outside the loop so that it is still listening when the second case runs.
    const sim::SilentListener silent;  // connects, then never says a word

    // detailHas: libcurl's words for this transfer (its error buffer), which the generic text of
    // the result code lacks: the address refused, the stage that hung.
    struct Case {
        std::string name;
        std::string url;
        HttpFailure failure;
        std::string detailHas;
    };
    // The refused port fails at once and counts as Network. The silent one accepts the connection
    // but never answers the TLS handshake, so it runs into a limit and counts as Timeout.
    const std::vector<Case> cases = {
        {"refused", refusingUrl + "/proxy/login", HttpFailure::Network, "127.0.0.1"},
        {"silent", silent.baseUrl() + "/proxy/login", HttpFailure::Timeout, "SSL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpOptions options = trusting();
        // libcurl counts the TLS handshake as part of connecting, so this limit covers the silent
        // case and keeps it short.
        options.connectTimeout = std::chrono::seconds(1);
        options.stallTimeout = std::chrono::seconds(1);
        const HttpResponse response = httpRequest(c.url, options);
        EXPECT_FALSE(response.completed);
        EXPECT_EQ(response.status, 0);
        EXPECT_EQ(response.failure, c.failure);
        EXPECT_NE(response.failureDetail.find(c.detailHas), std::string::npos)
            << response.failureDetail;
    }
}

}  // namespace
}  // namespace velmora
