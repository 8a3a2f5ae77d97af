#include "platform/crypto/GostEngine.h"

#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/crypto.h>

#include "platform/crypto/OpenSslError.h"

namespace dh::crypto {
namespace {

// Holds the engine for the life of the process. Its destructor runs before OpenSSL's own
// exit handler (registered earlier, during the library's initialisation), and finishes
// only what this object initialised.
struct EngineHolder {
    ENGINE* engine = nullptr;
    bool initialised = false;

    bool Load(std::string* error) {
        if (initialised) return true;
        ERR_clear_error();
        if (!engine) engine = ENGINE_by_id("gost");
        if (!engine) {
            SetError(error, "GOST engine not found");
            return false;
        }
        if (!ENGINE_init(engine)) {
            SetError(error, "GOST engine cannot be initialised");
            ENGINE_free(engine);
            engine = nullptr;
            return false;
        }
        initialised = true;
        if (!ENGINE_set_default(engine, ENGINE_METHOD_ALL)) {
            SetError(error, "GOST engine cannot be made the default");
            ENGINE_finish(engine);
            ENGINE_free(engine);
            engine = nullptr;
            initialised = false;
            return false;
        }
        return true;
    }

    ~EngineHolder() {
        if (engine) {
            if (initialised) ENGINE_finish(engine);
            ENGINE_free(engine);
        }
    }
};

EngineHolder& Holder() {
    // Initialise the library first, so its exit handler is registered before the holder's
    // destructor and therefore runs after it.
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    static EngineHolder holder;
    return holder;
}

} // namespace

bool EnsureGostEngine(std::string* error) {
    return Holder().Load(error);
}

} // namespace dh::crypto
