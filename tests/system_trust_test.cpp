#include "platform/system_trust.h"

#include <gtest/gtest.h>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <string>
#include <vector>

namespace velmora {
namespace {

struct StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};

std::vector<std::string> subjectsIn(X509_STORE* store) {
    std::vector<std::string> subjects;
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
        if (X509* certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i))) {
            char line[512];
            X509_NAME_oneline(X509_get_subject_name(certificate), line, sizeof line);
            subjects.emplace_back(line);
        }
    }
    return subjects;
}

// The authorities the system trusts reach OpenSSL's store: without them no public service could be
// reached on Windows, where OpenSSL loads nothing by itself. The machine's authorities include a
// widely used root, whose presence shows they are the system's and not some stray certificate.
TEST(SystemTrust, TheSystemsAuthoritiesReachOpenSsl) {
    const std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    ASSERT_TRUE(store);
    EXPECT_TRUE(subjectsIn(store.get()).empty());
    addSystemTrust(store.get());
    const std::vector<std::string> subjects = subjectsIn(store.get());
    EXPECT_GT(subjects.size(), 10u);
    bool found = false;
    for (const std::string& subject : subjects) {
        found = found || subject.find("CN=ISRG Root X1") != std::string::npos;
    }
    EXPECT_TRUE(found) << "no ISRG Root X1 among " << subjects.size() << " authorities";

    // A second store gets them as well (they are read once, handed out each time).
    const std::unique_ptr<X509_STORE, StoreFree> second(X509_STORE_new());
    addSystemTrust(second.get());
    EXPECT_EQ(subjectsIn(second.get()).size(), subjects.size());
    addSystemTrust(nullptr);  // no store: nothing happens
}

}  // namespace
}  // namespace velmora
