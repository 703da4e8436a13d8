// The pair kept for a server and user, and the user remembered for the server: what keeping and
// forgetting leave in the store, and that a store failing halfway never lets a lookup by the
// remembered user find a token and a password that were not kept together.
#include "platform/kept_secrets.h"
#include "support/memory_secret_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using platform::admin_password_key;
using platform::admin_user_key;
using platform::api_token_key;
using test_support::MemorySecretStore;

const std::string server = "zt.example.org";

// The pair a lookup by the server alone finds, as "token/password", or "" when none.
std::string found_by_server(MemorySecretStore& store, const std::string& asked = server)
{
    const platform::FoundUser user = platform::find_kept_user(store, asked);
    if (!user.admin_user)
        return "";
    const platform::FoundSecrets found = platform::find_kept_secrets(store, asked, *user.admin_user);
    return found.secrets ? *user.admin_user + ":" + found.secrets->api_token + "/" + found.secrets->admin_password : "";
}

TEST(KeptSecrets, Kept_TheUserIsRememberedForTheServerInAnyLetterCase)
{
    MemorySecretStore store;
    ASSERT_EQ(platform::keep_secrets(store, "ZT.Example.org", "Admin", {"token", "password"}), "");

    EXPECT_EQ(store.kept.size(), 3u);
    EXPECT_EQ(store.kept.at("Zenthora Uploader Admin user on zt.example.org"), "Admin");
    EXPECT_EQ(found_by_server(store, "zt.EXAMPLE.org"), "Admin:token/password");
    EXPECT_FALSE(platform::find_kept_user(store, "other.example.org").admin_user.has_value());
}

TEST(KeptSecrets, SecondUserKept_RemembersTheLastAndTheFirstPairStays)
{
    MemorySecretStore store;
    ASSERT_EQ(platform::keep_secrets(store, server, "first", {"t1", "p1"}), "");
    ASSERT_EQ(platform::keep_secrets(store, server, "second", {"t2", "p2"}), "");

    EXPECT_EQ(found_by_server(store), "second:t2/p2");
    EXPECT_TRUE(platform::find_kept_secrets(store, server, "first").secrets.has_value());
}

TEST(KeptSecrets, Forgotten_TheRememberedUserGoesOnlyWhenItIsThatUser)
{
    MemorySecretStore store;
    ASSERT_EQ(platform::keep_secrets(store, server, "first", {"t1", "p1"}), "");
    ASSERT_EQ(platform::keep_secrets(store, server, "second", {"t2", "p2"}), "");

    ASSERT_EQ(platform::forget_secrets(store, server, "first"), "");
    EXPECT_FALSE(platform::find_kept_secrets(store, server, "first").secrets.has_value());
    EXPECT_EQ(found_by_server(store), "second:t2/p2");

    ASSERT_EQ(platform::forget_secrets(store, "ZT.EXAMPLE.ORG", "second"), "");
    EXPECT_TRUE(store.kept.empty());
    EXPECT_EQ(platform::forget_secrets(store, server, "never kept"), "");
}

TEST(KeptSecrets, StoreFailsWhileAPairIsRewritten_NoLookupByServerGivesAMixedPair)
{
    const struct {
        const char* title;
        std::function<void(MemorySecretStore&)> refuse;
        bool old_pair_found; // by the server alone: the store failed before anything changed
    } cases[] = {
        {"token refused", [](MemorySecretStore& s) { s.refused_writes.insert(api_token_key(server, "admin")); }, false},
        {"password refused", [](MemorySecretStore& s) { s.refused_writes.insert(admin_password_key(server, "admin")); },
         false},
        {"password refused and the new token cannot be removed",
         [](MemorySecretStore& s) {
             s.refused_writes.insert(admin_password_key(server, "admin"));
             s.refused_removes.insert(api_token_key(server, "admin"));
         },
         false},
        {"user refused", [](MemorySecretStore& s) { s.refused_writes.insert(admin_user_key(server)); }, false},
        {"remembered user cannot be read", [](MemorySecretStore& s) { s.refused_reads.insert(admin_user_key(server)); },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        MemorySecretStore store;
        ASSERT_EQ(platform::keep_secrets(store, server, "admin", {"old-token", "old password"}), "");
        c.refuse(store);

        EXPECT_EQ(platform::keep_secrets(store, server, "admin", {"new-token", "new password"}), "no keyring here");

        store.refused_reads.clear();
        store.refused_writes.clear();
        store.refused_removes.clear();
        EXPECT_EQ(found_by_server(store), c.old_pair_found ? "admin:old-token/old password" : "");
    }
}

TEST(KeptSecrets, StoreCannotBeAsked_SaysWhyAndFindsNothing)
{
    MemorySecretStore store;
    ASSERT_EQ(platform::keep_secrets(store, server, "admin", {"t", "p"}), "");
    store.unavailable = true;

    const platform::FoundUser user = platform::find_kept_user(store, server);
    EXPECT_FALSE(user.admin_user.has_value());
    EXPECT_EQ(user.unavailable, "no keyring here");
    EXPECT_EQ(platform::forget_secrets(store, server, "admin"), "no keyring here");
}

} // namespace
