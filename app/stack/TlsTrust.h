#pragma once
// Where the TLS transport finds the certificates it trusts.

#include <string>

// The system's bundle of trusted certificate authorities.
inline constexpr char kSystemCaBundle[] = "/etc/ssl/certs/ca-certificates.crt";

struct TlsTrustSources {
    std::string caFile;      // bundle file; empty = none
    std::string caDirectory; // hashed certificate folder; empty = none
};

// The system bundle, unless OpenSSL's usual SSL_CERT_FILE or SSL_CERT_DIR
// (given here, null when unset) name others.
TlsTrustSources ChooseTlsTrustSources(const char *certFileVariable, const char *certDirVariable);

// The same from this process's environment.
TlsTrustSources TlsTrustSourcesFromEnvironment();
