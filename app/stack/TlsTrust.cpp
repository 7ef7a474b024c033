/*
 * Chooses the CA bundle and certificate folder for TLS from two optional strings, where an empty
 * string counts as unset.
 */
#include "app/stack/TlsTrust.h"

#include <cstdlib>

TlsTrustSources ChooseTlsTrustSources(const char *certFileVariable, const char *certDirVariable)
{
    TlsTrustSources sources;
    const bool hasFile = certFileVariable && *certFileVariable;
    const bool hasDirectory = certDirVariable && *certDirVariable;
    if (hasFile)
        sources.caFile = certFileVariable;
    if (hasDirectory)
        sources.caDirectory = certDirVariable;
    // Either variable alone replaces the bundle: with just a directory given, caFile stays empty.
    if (!hasFile && !hasDirectory)
        sources.caFile = kSystemCaBundle;
    return sources;
}

TlsTrustSources TlsTrustSourcesFromEnvironment()
{
    return ChooseTlsTrustSources(std::getenv("SSL_CERT_FILE"), std::getenv("SSL_CERT_DIR"));
}
