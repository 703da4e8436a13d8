// The system's store through the real Secret Service: each test runs in a D-Bus session and a
// keyring of its own (support/with-secret-service.sh).
#include "platform/kept_secrets.h"
#include "platform/secret_store.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <memory>
#include <string>

namespace {

using platform::SecretAnswer;

// What another program of the session finds under the store's own attributes: proof that the
// secret went to the Secret Service and not somewhere of the program's own.
QString looked_up_by_another_program(const std::string& key)
{
    // Only standard output is returned, so what the tool prints on its error output never reaches
    // the comparison.
    QProcess lookup;
    lookup.start(QStringLiteral("secret-tool"),
                 {QStringLiteral("lookup"), QStringLiteral("user"), QString::fromStdString(key),
                  QStringLiteral("server"), QStringLiteral("Zenthora Uploader")});
    // Also reached when the tool cannot be started. The text is neither empty nor a value kept by
    // these tests, so the equality checks and the isEmpty() check alike fail on it.
    if (!lookup.waitForFinished(20000))
        return QStringLiteral("(secret-tool did not finish)");
    return QString::fromUtf8(lookup.readAllStandardOutput());
}

TEST(SystemSecretStore, WritesReadsAndRemovesThroughTheSecretService)
{
    const std::unique_ptr<platform::SecretStore> store = platform::system_secret_store();
    const std::string key = "Zenthora Uploader API token of admin on zt.example.org";
    // A two-byte UTF-8 letter, quotes and a trailing blank: the comparisons below fail if the
    // store or the lookup trims, escapes or re-encodes the value.
    const std::string secret = "tok \xC3\xA9 \"quoted\" ";

    EXPECT_EQ(store->read(key).answer, SecretAnswer::absent);
    const platform::SecretResult written = store->write(key, secret);
    // Stops here on failure, since the reads below mean nothing without a written secret.
    ASSERT_EQ(written.answer, SecretAnswer::done) << written.problem;
    const platform::SecretResult read = store->read(key);
    EXPECT_EQ(read.answer, SecretAnswer::done) << read.problem;
    EXPECT_EQ(read.secret, secret);
    EXPECT_EQ(looked_up_by_another_program(key).toStdString(), secret);

    EXPECT_EQ(store->remove(key).answer, SecretAnswer::done);
    EXPECT_EQ(store->read(key).answer, SecretAnswer::absent);
    EXPECT_TRUE(looked_up_by_another_program(key).isEmpty());
}

TEST(SystemSecretStore, KeptPairIsFoundForTheServerInAnyLetterCaseAndTheSameUserOnly)
{
    const std::unique_ptr<platform::SecretStore> store = platform::system_secret_store();
    // An empty string is the success result; otherwise it holds the problem. The server's mixed
    // case here is varied in each later call.
    ASSERT_EQ(platform::keep_secrets(*store, "ZT.Example.org", "Admin", {"the-token", "the-password"}), "");

    const platform::FoundSecrets same = platform::find_kept_secrets(*store, "zt.example.ORG", "Admin");
    ASSERT_TRUE(same.secrets.has_value()) << same.unavailable;
    EXPECT_EQ(same.secrets->api_token, "the-token");
    EXPECT_EQ(same.secrets->admin_password, "the-password");

    // Near misses, one difference each: the user's letter case, the last label of the server's
    // name, and a longer name that merely ends in the kept one.
    const struct {
        const char* server;
        const char* user;
    } others[] = {{"zt.example.org", "admin"}, {"zt.example.com", "Admin"}, {"other.zt.example.org", "Admin"}};
    for (const auto& other : others) {
        SCOPED_TRACE(std::string(other.server) + " " + other.user);
        const platform::FoundSecrets found = platform::find_kept_secrets(*store, other.server, other.user);
        EXPECT_FALSE(found.secrets.has_value());
        // Empty means the store did answer, so "nothing kept" is told apart from "could not look".
        EXPECT_EQ(found.unavailable, "");
    }

    const platform::FoundUser remembered = platform::find_kept_user(*store, "zt.EXAMPLE.org");
    EXPECT_EQ(remembered.admin_user.value_or("(none)"), "Admin") << remembered.unavailable;
    // The key built from the lower-case name finds the entry kept for "ZT.Example.org", so letter
    // case must not change the key.
    EXPECT_EQ(looked_up_by_another_program(platform::admin_user_key("zt.example.org")).toStdString(), "Admin");

    // One call must drop both the secrets and the remembered user, as the next two checks show.
    EXPECT_EQ(platform::forget_secrets(*store, "zt.example.org", "Admin"), "");
    EXPECT_FALSE(platform::find_kept_secrets(*store, "ZT.Example.org", "Admin").secrets.has_value());
    EXPECT_FALSE(platform::find_kept_user(*store, "zt.example.org").admin_user.has_value());
    // Forgetting again, with nothing kept, is no failure.
    EXPECT_EQ(platform::forget_secrets(*store, "zt.example.org", "Admin"), "");
}

} // namespace
