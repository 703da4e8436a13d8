// The console's credentials: the server and the user first, then the token and the password from
// the store when it keeps both for them, otherwise from standard input.
#include "engine/run/console_credentials.h"
#include "modules/url_requests.h"
#include "modules/zenthora_admin.h"
#include "platform/kept_secrets.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace {

using test_support::CapturedStdout;

class MemoryStore : public platform::SecretStore {
public:
    std::map<std::string, std::string> kept;
    bool unavailable = false;

    platform::SecretResult read(const std::string& key) override
    {
        if (unavailable)
            return {platform::SecretAnswer::unavailable, {}, "no keyring here"};
        const auto found = kept.find(key);
        return found == kept.end() ? platform::SecretResult{platform::SecretAnswer::absent, {}, {}}
                                   : platform::SecretResult{platform::SecretAnswer::done, found->second, {}};
    }
    platform::SecretResult write(const std::string& key, const std::string& secret) override
    {
        kept[key] = secret;
        return {platform::SecretAnswer::done, {}, {}};
    }
    platform::SecretResult remove(const std::string& key) override
    {
        kept.erase(key);
        return {platform::SecretAnswer::done, {}, {}};
    }
};

struct Read {
    engine::ConsoleCredentials credentials;
    std::string prompts;
    std::string left_unread;
};

Read read_with(platform::SecretStore* store, const std::string& typed)
{
    url_requests::state() = url_requests::State();
    zenthora_admin::state() = zenthora_admin::State();
    std::istringstream input(typed);
    std::streambuf* keyboard = std::cin.rdbuf(input.rdbuf());
    Read read;
    {
        CapturedStdout out;
        read.credentials = engine::read_console_credentials(store);
        read.prompts = out.text();
    }
    std::cin.rdbuf(keyboard);
    std::getline(input, read.left_unread, '\0');
    return read;
}

TEST(ConsoleCredentials, PairKeptForServerAndUser_TakenFromTheStoreAndTheRestLeftUnread)
{
    MemoryStore store;
    ASSERT_EQ(platform::keep_secrets(store, "ZT.example.org", "admin", {"kept-token", "kept password"}), "");

    const Read read = read_with(&store, "zt.example.org\nadmin\nnot read\n");

    EXPECT_EQ(read.prompts, "Server DNS: Zenthora Admin Username: ");
    EXPECT_EQ(read.left_unread, "not read\n");
    EXPECT_TRUE(read.credentials.from_store);
    EXPECT_EQ(read.credentials.missing, "");
    EXPECT_EQ(read.credentials.credentials.server_dns, "zt.example.org");
    EXPECT_EQ(read.credentials.credentials.api_token, "kept-token");
    EXPECT_EQ(read.credentials.credentials.admin_password, "kept password");
    // What the requests and the Admin tool are given.
    EXPECT_EQ(url_requests::state().header_options.at("Authorization"), "kept-token");
    EXPECT_EQ(zenthora_admin::state().admin_password, "kept password");
}

TEST(ConsoleCredentials, NothingKeptOrNoStore_AllFourAskedInOrder)
{
    MemoryStore empty;
    MemoryStore other_user;
    ASSERT_EQ(platform::keep_secrets(other_user, "zt.example.org", "someone else", {"t", "p"}), "");
    MemoryStore unavailable;
    unavailable.unavailable = true;
    const struct {
        const char* title;
        platform::SecretStore* store;
        std::string unavailable;
    } cases[] = {
        {"no store", nullptr, ""},
        {"nothing kept", &empty, ""},
        {"kept for another user", &other_user, ""},
        {"store cannot be had", &unavailable, "no keyring here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const Read read = read_with(c.store, "zt.example.org\nadmin\ntyped-token\ntyped password\n");
        EXPECT_EQ(read.prompts, "Server DNS: Zenthora Admin Username: Enter API Token: Zenthora Admin password: ");
        EXPECT_FALSE(read.credentials.from_store);
        EXPECT_EQ(read.credentials.store_unavailable, c.unavailable);
        EXPECT_EQ(read.credentials.missing, "");
        EXPECT_EQ(read.credentials.credentials.api_token, "typed-token");
        EXPECT_EQ(read.credentials.credentials.admin_user, "admin");
        EXPECT_EQ(read.credentials.credentials.admin_password, "typed password");
    }
}

TEST(ConsoleCredentials, InputEnds_NamesTheAnswerNotGivenAndAsksNoFurther)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", "the server address"},
        {"zt.example.org\n", "the Zenthora Admin user name"},
        {"zt.example.org\nadmin\n", "the API token"},
        {"zt.example.org\nadmin\ntoken\n", "the Zenthora Admin password"},
    };
    MemoryStore empty;
    for (const auto& [typed, missing] : cases) {
        SCOPED_TRACE(missing);
        EXPECT_EQ(read_with(&empty, typed).credentials.missing, missing);
    }
    url_requests::state() = url_requests::State();
    zenthora_admin::state() = zenthora_admin::State();
}

} // namespace
