#pragma once

#include <string>

/// A key and its certificate, as PEM files.
struct TestCertificate {
    std::string key;
    std::string certificate;
};

/// A certificate authority of the test's own, made with openssl in `folder` as `name`.key and
/// `name`.crt (P-256 keys: quick to make). Throws std::runtime_error when openssl fails.
TestCertificate makeTestAuthority(const std::string& folder, const std::string& name);

/// A server certificate for the names in `subjectAltName` ("IP:127.0.0.1,DNS:localhost"),
/// signed by `authority`.
TestCertificate makeServerCertificate(const std::string& folder, const std::string& name,
                                      const std::string& subjectAltName,
                                      const TestCertificate& authority);
