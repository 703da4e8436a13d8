// A system's store of the test's own: the secrets in memory; a call the test names is refused as
// a store that cannot be had refuses it.
#pragma once

#include "platform/secret_store.h"

#include <map>
#include <set>
#include <string>

namespace test_support {

class MemorySecretStore : public platform::SecretStore {
public:
    std::map<std::string, std::string> kept;
    bool unavailable = false; // every call is refused
    std::set<std::string> refused_reads;
    std::set<std::string> refused_writes;
    std::set<std::string> refused_removes;

    platform::SecretResult read(const std::string& key) override
    {
        if (unavailable || refused_reads.count(key) != 0)
            return refusal();
        const auto found = kept.find(key);
        if (found == kept.end())
            return {platform::SecretAnswer::absent, {}, {}};
        return {platform::SecretAnswer::done, found->second, {}};
    }
    platform::SecretResult write(const std::string& key, const std::string& secret) override
    {
        if (unavailable || refused_writes.count(key) != 0)
            return refusal();
        kept[key] = secret;
        return {platform::SecretAnswer::done, {}, {}};
    }
    platform::SecretResult remove(const std::string& key) override
    {
        if (unavailable || refused_removes.count(key) != 0)
            return refusal();
        return {kept.erase(key) ? platform::SecretAnswer::done : platform::SecretAnswer::absent, {}, {}};
    }

private:
    static platform::SecretResult refusal() { return {platform::SecretAnswer::unavailable, {}, "no keyring here"}; }
};

} // namespace test_support
