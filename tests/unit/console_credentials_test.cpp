// The console's credentials: the server first; then the remembered user and its pair from the
// store when it keeps both halves, otherwise the token, the user and the password from standard
// input, in that order.
#include "engine/run/console_credentials.h"
#include "modules/url_requests.h"
#include "modules/zenthora_admin.h"
#include "platform/kept_secrets.h"
#include "support/memory_secret_store.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <sstream>
#include <string>

namespace {

using test_support::CapturedStdout;
using test_support::MemorySecretStore;

// The prompts follow each other without line breaks because the typed answers come from a string
// and are not echoed into the captured output.
constexpr const char* all_four_prompts = "Server DNS: Enter API Token: Zenthora Admin Username: Zenthora Admin password: ";
// One answer a line, in the order of the prompts: server, token, user, password.
constexpr const char* typed_four = "zt.example.org\ntyped-token\ntyped admin\ntyped password\n";

// What one reading gave: the credentials, the prompts it printed and the input it did not consume.
struct Read {
    engine::ConsoleCredentials credentials;
    std::string prompts;
    std::string left_unread;
};

// Runs the reading with typed in place of the keyboard. store may be null, which stands for having
// no store at all.
Read read_with(platform::SecretStore* store, const std::string& typed)
{
    // Both modules keep their state for the whole process; clearing it first means that what a
    // test finds there was set by this reading.
    url_requests::state() = url_requests::State();
    zenthora_admin::state() = zenthora_admin::State();
    std::istringstream input(typed);
    // std::cin borrows the buffer of input, a local, so the old buffer has to be put back before
    // this function returns. Each rdbuf call also clears the flags of std::cin, so input that
    // ended in one case does not stop the next.
    std::streambuf* keyboard = std::cin.rdbuf(input.rdbuf());
    Read read;
    {
        // The capture lasts only for this block, so its text is taken before the block ends.
        CapturedStdout out;
        read.credentials = engine::read_console_credentials(store);
        read.prompts = out.text();
    }
    std::cin.rdbuf(keyboard);
    // With a null character as the delimiter, getline takes everything left, line breaks included.
    // Reading through std::cin did not touch the flags of input, so this works after the input
    // ended too.
    std::getline(input, read.left_unread, '\0');
    return read;
}

// Checks that the typed answers were used and nothing came from a store; it fits only readings
// given typed_four.
void expect_typed(const Read& read)
{
    EXPECT_EQ(read.prompts, all_four_prompts);
    EXPECT_FALSE(read.credentials.from_store);
    EXPECT_EQ(read.credentials.missing, "");
    EXPECT_EQ(read.credentials.credentials.server_dns, "zt.example.org");
    EXPECT_EQ(read.credentials.credentials.api_token, "typed-token");
    EXPECT_EQ(read.credentials.credentials.admin_user, "typed admin");
    EXPECT_EQ(read.credentials.credentials.admin_password, "typed password");
    // The header holds the token alone, with no scheme word before it.
    EXPECT_EQ(url_requests::state().header_options.at("Authorization"), "typed-token");
}

TEST(ConsoleCredentials, UserRememberedWithAWholePair_NoPromptAfterTheServerAndTheRestLeftUnread)
{
    MemorySecretStore store;
    // keep_secrets returns an empty text on success. The server is kept here as "ZT.example.org"
    // and typed below as "zt.example.org", so the letters' case must not matter.
    ASSERT_EQ(platform::keep_secrets(store, "ZT.example.org", "first", {"first-token", "first password"}), "");
    ASSERT_EQ(platform::keep_secrets(store, "ZT.example.org", "admin", {"kept-token", "kept password"}), "");

    // The second line is bait: a reading that asked for anything after the server would consume
    // it.
    const Read read = read_with(&store, "zt.example.org\nnot read\n");

    EXPECT_EQ(read.prompts, "Server DNS: ");
    EXPECT_EQ(read.left_unread, "not read\n");
    EXPECT_TRUE(read.credentials.from_store);
    EXPECT_EQ(read.credentials.missing, "");
    EXPECT_EQ(read.credentials.store_unavailable, "");
    EXPECT_EQ(read.credentials.credentials.server_dns, "zt.example.org");
    // The user kept last for the server, with its own pair.
    EXPECT_EQ(read.credentials.credentials.admin_user, "admin");
    EXPECT_EQ(read.credentials.credentials.api_token, "kept-token");
    EXPECT_EQ(read.credentials.credentials.admin_password, "kept password");
    // What the requests and the Admin tool are given.
    EXPECT_EQ(url_requests::state().header_options.at("Authorization"), "kept-token");
    EXPECT_EQ(zenthora_admin::state().admin_user, "admin");
    EXPECT_EQ(zenthora_admin::state().admin_password, "kept password");
}

TEST(ConsoleCredentials, NothingKeptForThatServer_AllFourAskedTokenBeforeUser)
{
    MemorySecretStore empty;
    MemorySecretStore other_server;
    // The user kept here is the one that will be typed, so only the server's name tells the
    // entries apart; "t" or "p" in the result would mean the wrong server's pair was used.
    ASSERT_EQ(platform::keep_secrets(other_server, "other.example.org", "typed admin", {"t", "p"}), "");
    MemorySecretStore unavailable;
    unavailable.unavailable = true;
    const struct {
        const char* title;
        platform::SecretStore* store;
        std::string unavailable;
    } cases[] = {
        {"no store", nullptr, ""},
        {"nothing kept", &empty, ""},
        {"kept for another server", &other_server, ""},
        {"store cannot be had", &unavailable, "no keyring here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const Read read = read_with(c.store, typed_four);
        expect_typed(read);
        // Having no store is not reported as a problem; only a store that fails gives a reason,
        // and the questions are asked either way.
        EXPECT_EQ(read.credentials.store_unavailable, c.unavailable);
        EXPECT_EQ(read.left_unread, "");
    }
}

TEST(ConsoleCredentials, RememberedUserWithoutAWholePair_AllFourAsked)
{
    const std::string server = "zt.example.org";
    const struct {
        const char* title;
        // Damages one entry of a store that held a whole set, so each case differs from a working
        // store in a single point.
        std::function<void(MemorySecretStore&)> spoil;
        std::string unavailable;
    } cases[] = {
        {"token gone", [&](MemorySecretStore& s) { s.kept.erase(platform::api_token_key(server, "admin")); }, ""},
        {"password gone", [&](MemorySecretStore& s) { s.kept.erase(platform::admin_password_key(server, "admin")); },
         ""},
        {"remembered user has no pair", [&](MemorySecretStore& s) { s.kept[platform::admin_user_key(server)] = "other"; },
         ""},
        {"remembered user empty", [&](MemorySecretStore& s) { s.kept[platform::admin_user_key(server)] = ""; }, ""},
        {"pair cannot be read",
         [&](MemorySecretStore& s) { s.refused_reads.insert(platform::admin_password_key(server, "admin")); },
         "no keyring here"},
        {"remembered user cannot be read",
         [&](MemorySecretStore& s) { s.refused_reads.insert(platform::admin_user_key(server)); }, "no keyring here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        MemorySecretStore store;
        // In the case where "other" is remembered, the pair of "admin" stays in the store and
        // still must not be used.
        ASSERT_EQ(platform::keep_secrets(store, server, "admin", {"kept-token", "kept password"}), "");
        c.spoil(store);
        const Read read = read_with(&store, typed_four);
        expect_typed(read);
        // A missing or empty entry leaves this text empty; only an entry that could not be read
        // gives the store's reason.
        EXPECT_EQ(read.credentials.store_unavailable, c.unavailable);
    }
}

TEST(ConsoleCredentials, InputEnds_NamesTheAnswerNotGivenAndAsksNoFurther)
{
    // Each case gives one answer more than the one before. A prompt is printed before its answer
    // is read, so the last case shows all four prompts although the password never comes.
    const struct {
        std::string typed;
        std::string missing;
        std::string prompts;
    } cases[] = {
        {"", "the server address", "Server DNS: "},
        {"zt.example.org\n", "the API token", "Server DNS: Enter API Token: "},
        {"zt.example.org\ntoken\n", "the Zenthora Admin user name",
         "Server DNS: Enter API Token: Zenthora Admin Username: "},
        {"zt.example.org\ntoken\nadmin\n", "the Zenthora Admin password", all_four_prompts},
    };
    MemorySecretStore empty;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing);
        const Read read = read_with(&empty, c.typed);
        EXPECT_EQ(read.credentials.missing, c.missing);
        EXPECT_EQ(read.prompts, c.prompts);
    }
    // read_with clears the state only at its start, so the last reading's answers are removed
    // here, before other tests in the same process run.
    url_requests::state() = url_requests::State();
    zenthora_admin::state() = zenthora_admin::State();
}

} // namespace
