// sha256.h - the SHA-256 digest of a source, for the manifest.
//
// Small and self-contained: the manifest needs only the digest of each file
// it lists, and the host takes no library for that.
#ifndef PLUMAR_HOST_SHA256_H
#define PLUMAR_HOST_SHA256_H

#include <stddef.h>
#include <stdint.h>

#include <string>

struct sha256_state {
    uint32_t h[8];
    uint64_t length; // bytes hashed so far
    unsigned char block[64];
    size_t filled;   // bytes of `block` in use
};

void sha256_start(sha256_state *s);
void sha256_add(sha256_state *s, const void *data, size_t size);
// The digest in lower-case hexadecimal; `s` is spent.
std::string sha256_finish(sha256_state *s);

#endif
