// The window's "Remember the token and password on this computer": filled from the store for the
// server and user in the form, kept after a run passed the credential checks, forgotten by Forget
// or by unticking; a store that cannot be had is said once. The store here is the test's own; the
// system's is tested in keyring/ and through the window program in e2e/.
#include "app/main_window.h"
#include "app/remembered_details.h"
#include "app/upload.h"
#include "engine/base/workspace.h"
#include "platform/kept_secrets.h"
#include "support/window_run.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace {

// Keeps the secrets in memory; unavailable makes every call fail as a store that cannot be had.
class MemoryStore : public platform::SecretStore {
public:
    std::map<std::string, std::string> kept;
    bool unavailable = false;
    int calls = 0;

    platform::SecretResult read(const std::string& key) override
    {
        ++calls;
        if (unavailable)
            return refusal();
        const auto found = kept.find(key);
        if (found == kept.end())
            return {platform::SecretAnswer::absent, {}, {}};
        return {platform::SecretAnswer::done, found->second, {}};
    }
    platform::SecretResult write(const std::string& key, const std::string& secret) override
    {
        ++calls;
        if (unavailable)
            return refusal();
        kept[key] = secret;
        return {platform::SecretAnswer::done, {}, {}};
    }
    platform::SecretResult remove(const std::string& key) override
    {
        ++calls;
        if (unavailable)
            return refusal();
        return {kept.erase(key) ? platform::SecretAnswer::done : platform::SecretAnswer::absent, {}, {}};
    }

private:
    static platform::SecretResult refusal() { return {platform::SecretAnswer::unavailable, {}, "no keyring here"}; }
};

const Json two_servers = Json::parse(R"([
  {"rsAddr": "first.example.org", "rsName": "one", "rsPort": 443},
  {"rsAddr": "second.example.org", "rsName": "two", "rsPort": 443}])");

class RememberedDetailsTest : public ::testing::Test {
protected:
    // A window over the test's store, whose pairs are set before it opens.
    std::unique_ptr<MainWindow> open_window(const std::vector<Json>& recent_servers = {})
    {
        auto owned = std::make_unique<MemoryStore>(store_before_opening);
        store = owned.get();
        auto window = std::make_unique<MainWindow>(PackLists{}, recent_servers, nullptr, std::move(owned));
        window->upload_action().set_run_function([this, w = window.get()](LogSink*) -> std::optional<std::string> {
            ++runs;
            if (accept_credentials)
                w->upload_action().note_credentials_accepted();
            return std::nullopt;
        });
        return window;
    }

    static std::string log_of(const MainWindow& window) { return window.log_view()->toPlainText().toStdString(); }

    static void type_server_and_user(MainWindow& window, const QString& server, const QString& user)
    {
        window.server_dns_entry()->setText(server);
        window.admin_entry()->setText(user);
        Q_EMIT window.admin_entry()->editingFinished();
    }

    static void keep(MemoryStore& in, const std::string& server, const std::string& user, const std::string& token,
                     const std::string& password)
    {
        ASSERT_EQ(platform::keep_secrets(in, server, user, {token, password}), "");
    }

    test_support::WindowWorkspace workspace_;
    MemoryStore store_before_opening;
    MemoryStore* store = nullptr;
    bool accept_credentials = true;
    int runs = 0;
};

TEST_F(RememberedDetailsTest, Opening_BoxOffAndNothingKeptOrSaid)
{
    const auto window = open_window(two_servers.get<std::vector<Json>>());
    EXPECT_EQ(window->remember_box()->text(), RememberedDetails::remember_label);
    EXPECT_FALSE(window->remember_box()->isChecked());
    EXPECT_EQ(window->forget_button()->text(), RememberedDetails::forget_label);
    EXPECT_TRUE(window->password_entry()->text().isEmpty());
    EXPECT_TRUE(store->kept.empty());
    EXPECT_EQ(log_of(*window).find("token and password"), std::string::npos);
}

TEST_F(RememberedDetailsTest, RunPassedTheChecksWithTheBoxTicked_KeepsBothForServerAndUser)
{
    const auto window = open_window();
    test_support::fill_details(*window, "ZT.Example.org");
    window->remember_box()->click();
    window->upload_button()->click();
    ASSERT_TRUE(test_support::wait_for_run_end(*window));

    const platform::FoundSecrets found = platform::find_kept_secrets(*store, "zt.example.org", "admin");
    ASSERT_TRUE(found.secrets.has_value());
    EXPECT_EQ(found.secrets->api_token, "token");
    EXPECT_EQ(found.secrets->admin_password, "secret");
    EXPECT_EQ(store->kept.size(), 3u); // the pair and the user remembered for the server
    const std::string log = log_of(*window);
    EXPECT_NE(log.find("The token and password for admin on ZT.Example.org are kept"), std::string::npos) << log;
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
}

TEST_F(RememberedDetailsTest, RunNotKept_BoxOffOrChecksNotPassed)
{
    for (const bool ticked : {false, true}) {
        SCOPED_TRACE(ticked ? "box ticked, checks failed" : "box off, checks passed");
        accept_credentials = !ticked;
        const auto window = open_window();
        test_support::fill_details(*window);
        if (ticked)
            window->remember_box()->click();
        window->upload_button()->click();
        ASSERT_TRUE(test_support::wait_for_run_end(*window));
        EXPECT_EQ(runs, 1);
        EXPECT_TRUE(store->kept.empty());
        runs = 0;
    }
}

TEST_F(RememberedDetailsTest, KeptPair_FillsTheFormWhenItsServerAndUserArePickedOrTyped)
{
    keep(store_before_opening, "second.example.org", "two", "kept-token", "kept-password");
    const auto window = open_window(two_servers.get<std::vector<Json>>());
    EXPECT_TRUE(window->password_entry()->text().isEmpty()); // the first server keeps nothing

    window->recent_servers()->setCurrentIndex(1);
    Q_EMIT window->recent_servers()->activated(1);
    EXPECT_EQ(window->password_entry()->text().toStdString(), "kept-password");
    EXPECT_EQ(window->token_entry()->text().toStdString(), "kept-token");
    EXPECT_TRUE(window->remember_box()->isChecked());
    const std::string log = log_of(*window);
    EXPECT_NE(log.find("The token and password kept on this computer for two on second.example.org are filled in."),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("kept-"), std::string::npos) << log;

    // Typed, the server's letter case aside; the user as kept.
    window->password_entry()->clear();
    window->token_entry()->clear();
    type_server_and_user(*window, QStringLiteral("first.example.org"), QStringLiteral("two"));
    type_server_and_user(*window, QStringLiteral("SECOND.example.org"), QStringLiteral("two"));
    EXPECT_EQ(window->password_entry()->text().toStdString(), "kept-password");
}

TEST_F(RememberedDetailsTest, AnotherServerOrUser_FilledSecretsTakenOutTypedOnesLeft)
{
    keep(store_before_opening, "first.example.org", "one", "kept-token", "kept-password");
    const struct {
        const char* title;
        QString server;
        QString user;
    } others[] = {
        {"another server", QStringLiteral("second.example.org"), QStringLiteral("one")},
        {"another user", QStringLiteral("first.example.org"), QStringLiteral("One")},
    };
    for (const auto& other : others) {
        SCOPED_TRACE(other.title);
        const auto window = open_window(two_servers.get<std::vector<Json>>());
        ASSERT_EQ(window->token_entry()->text().toStdString(), "kept-token");

        type_server_and_user(*window, other.server, other.user);
        EXPECT_TRUE(window->password_entry()->text().isEmpty());
        EXPECT_TRUE(window->token_entry()->text().isEmpty());

        // Filled again, then typed over: what the user typed stays.
        type_server_and_user(*window, QStringLiteral("first.example.org"), QStringLiteral("one"));
        window->password_entry()->setText(QStringLiteral("typed-password"));
        type_server_and_user(*window, other.server, other.user);
        EXPECT_EQ(window->password_entry()->text().toStdString(), "typed-password");
        EXPECT_TRUE(window->token_entry()->text().isEmpty());
    }
}

TEST_F(RememberedDetailsTest, ForgetOrUntick_RemovesThePairOfTheFormOnly)
{
    for (const bool by_button : {true, false}) {
        SCOPED_TRACE(by_button ? "Forget" : "unticked");
        store_before_opening = MemoryStore();
        keep(store_before_opening, "first.example.org", "one", "t1", "p1");
        keep(store_before_opening, "second.example.org", "two", "t2", "p2");
        const auto window = open_window(two_servers.get<std::vector<Json>>());
        ASSERT_TRUE(window->remember_box()->isChecked());

        if (by_button)
            window->forget_button()->click();
        else
            window->remember_box()->click();

        EXPECT_FALSE(window->remember_box()->isChecked());
        EXPECT_FALSE(platform::find_kept_secrets(*store, "first.example.org", "one").secrets.has_value());
        EXPECT_TRUE(platform::find_kept_secrets(*store, "second.example.org", "two").secrets.has_value());
        const std::string log = log_of(*window);
        EXPECT_NE(log.find("This computer no longer keeps a token and password for one on first.example.org."),
                  std::string::npos)
            << log;
    }
}

TEST_F(RememberedDetailsTest, StoreCannotBeHad_SaidOnceAndTheRunGoesOn)
{
    store_before_opening.unavailable = true;
    const auto window = open_window(two_servers.get<std::vector<Json>>());
    // Looking up at opening says nothing: the user has asked for nothing yet.
    EXPECT_EQ(log_of(*window).find("secure store"), std::string::npos);

    test_support::fill_details(*window);
    window->remember_box()->click();
    for (int run = 0; run < 2; ++run) {
        window->upload_button()->click();
        ASSERT_TRUE(test_support::wait_for_run_end(*window));
    }
    window->forget_button()->click();

    EXPECT_EQ(runs, 2);
    const std::string log = log_of(*window);
    const std::string said = "The token and password cannot be remembered: this computer's secure store could not be "
                             "used (no keyring here). Type them for each run.";
    const std::size_t first = log.find(said);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(said, first + 1), std::string::npos) << log;
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
}

} // namespace
