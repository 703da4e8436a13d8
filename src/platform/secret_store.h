// The system's own store of secrets (the Keychain on macOS, Credential Manager on Windows, the
// Secret Service elsewhere), behind a seam so that tests can put a store of their own in its
// place. Nothing here ever writes a secret to a file of its own, in clear text or otherwise.
#pragma once

#include <memory>
#include <string>

namespace platform {

enum class SecretAnswer {
    done,        // read, written or removed
    absent,      // nothing is kept under that key
    unavailable, // no store could be had, or it refused; problem says why
};

struct SecretResult {
    SecretAnswer answer = SecretAnswer::unavailable;
    std::string secret;  // what read found
    std::string problem; // for unavailable: the store's own words, never a secret
};

class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual SecretResult read(const std::string& key) = 0;
    virtual SecretResult write(const std::string& key, const std::string& secret) = 0;
    virtual SecretResult remove(const std::string& key) = 0;
};

// The system's store. Its calls wait for the store's answer in an event loop of their own
// that takes no user input, so a window keeps painting but cannot be used meanwhile; they need
// a Qt application object and belong on the thread that runs it.
std::unique_ptr<SecretStore> system_secret_store();

} // namespace platform
