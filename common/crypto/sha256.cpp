/*
 * Computes SHA-256 through OpenSSL's EVP interface, either in one call over bytes already in
 * memory or piece by piece through an object that owns a digest context. The object starts its
 * digest on construction, takes any number of updates, and is finished by a single hex_digest.
 * Splitting the input differently does not change the result, so both routes give the same text
 * for the same bytes.
 */
#include "common/crypto/sha256.hpp"

#include <openssl/evp.h>

#include "common/text/text.hpp"

namespace vx::crypto {

std::string sha256_hex(std::string_view bytes) {
    // The buffer has room for the largest digest EVP can produce. SHA-256 sets length to 32, and
    // only those bytes are turned into the 64 digits.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    return text::to_hex({reinterpret_cast<const char*>(digest), length});
}

}  // namespace vx::crypto

namespace vx::crypto {

// Owns the OpenSSL context for as long as the hasher lives. Copying is deleted because two owners
// would free the same context twice.
struct Sha256::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) { EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr); }

// Defaulted here rather than in the header because unique_ptr can only delete State where the type
// is complete.
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) { EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()); }

std::string Sha256::hex_digest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Finalising ends the context's digest, which would have to be initialised again before it
    // could take more data.
    EVP_DigestFinal_ex(state_->context, digest, &length);
    return text::to_hex({reinterpret_cast<const char*>(digest), length});
}

}  // namespace vx::crypto
