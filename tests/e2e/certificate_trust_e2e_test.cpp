// Trust on first use against the simulator, whose certificate is signed by an authority the
// programs are not told of (SSL_CERT_FILE names the system's public authorities): the
// certificate is shown and nothing is sent; trusted by its key with --trust-certificate or the
// window's question, it is pinned in the user's settings, later runs go through without a
// question, and a new key (the simulator started again makes one) is refused until replaced.
#include "support/e2e_fixture.h"

#include "support/test_support.h"

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using e2e::EndToEndTest;
using e2e::Host;

const std::string public_authorities = "/etc/ssl/certs/ca-certificates.crt";

std::string colons_upper(const std::string& digits)
{
    std::string text;
    for (std::size_t index = 0; index < digits.size(); index += 2) {
        if (index > 0)
            text += ':';
        for (const char c : digits.substr(index, 2))
            text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

class CertificateTrustEndToEnd : public EndToEndTest {
protected:
    std::map<std::string, std::string> untrusting() const
    {
        return {{"SSL_CERT_FILE", public_authorities}, {"CURL_CA_BUNDLE", public_authorities}};
    }

    e2e::ProgramRun run_console(const std::vector<std::string>& arguments = {})
    {
        const e2e::Credentials given = credentials();
        const std::string input =
            given.server + "\n" + given.token + "\n" + given.admin_user + "\n" + given.admin_password + "\n";
        return run_program(program_folder() / "main_app", arguments, input, untrusting());
    }

    // The key the run showed, as the option it names takes it.
    static std::string shown_key(const std::string& output)
    {
        std::smatch found;
        if (!std::regex_search(output, found, std::regex("--trust-certificate ([0-9a-f]{64})")))
            return {};
        return found[1];
    }

    std::string settings_text() const
    {
        std::ifstream in(work_folder() / "user-config" / "Zenthora" / "Zenthora Uploader.conf");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static bool completed(const e2e::ProgramRun& run)
    {
        return run.standard_output.find(std::string(e2e::completion_line)) != std::string::npos;
    }
};

TEST_F(CertificateTrustEndToEnd, Console_FirstUseKeptChangedReplaced)
{
    ASSERT_TRUE(fs::exists(public_authorities));
    start_simulator();
    install_program(Host::macos);

    // First use: the certificate is shown and nothing at all reaches the server, the Admin
    // tool's account check included.
    const e2e::ProgramRun first = run_console();
    ASSERT_TRUE(first.finished);
    EXPECT_NE(first.standard_output.find("The certificate of the server localhost is signed by no authority this "
                                         "computer trusts:\n    Subject: "),
              std::string::npos)
        << first.standard_output;
    EXPECT_NE(first.standard_output.find("    Issuer: "), std::string::npos);
    EXPECT_NE(first.standard_output.find("    Valid from "), std::string::npos);
    const std::string key = shown_key(first.standard_output);
    ASSERT_EQ(key.size(), 64u) << first.standard_output;
    EXPECT_NE(first.standard_output.find("SHA-256 of its public key: " + colons_upper(key)), std::string::npos);
    EXPECT_TRUE(simulator().requests().empty());
    EXPECT_FALSE(completed(first));

    // Trusted by the option (colons and capitals as another program shows it): the run goes
    // through, and the key is kept in the user's settings, not in the base folder.
    const e2e::ProgramRun trusted = run_console({"--trust-certificate", colons_upper(key)});
    ASSERT_TRUE(trusted.finished);
    EXPECT_TRUE(completed(trusted)) << trusted.standard_output;
    EXPECT_NE(trusted.standard_output.find("The certificate's key is now trusted for the server localhost."),
              std::string::npos);
    EXPECT_NE(settings_text().find("PinnedKeys"), std::string::npos) << settings_text();
    const std::vector<Json> checks = simulator().requests("GET", "/api/config/v1/server-license");
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].value("authorization", ""), "valid");

    // Kept: no question, no option.
    const e2e::ProgramRun kept = run_console();
    ASSERT_TRUE(kept.finished);
    EXPECT_TRUE(completed(kept)) << kept.standard_output;
    EXPECT_EQ(kept.standard_output.find("signed by no authority"), std::string::npos);

    // Changed: a new simulator has a new key. Refused with both keys named, nothing sent.
    start_simulator();
    const e2e::ProgramRun changed = run_console();
    ASSERT_TRUE(changed.finished);
    const std::string new_key = shown_key(changed.standard_output);
    ASSERT_EQ(new_key.size(), 64u) << changed.standard_output;
    EXPECT_NE(new_key, key);
    EXPECT_NE(changed.standard_output.find("has another public key than the one trusted for it before:"),
              std::string::npos)
        << changed.standard_output;
    EXPECT_NE(changed.standard_output.find("SHA-256 of its public key: " + colons_upper(new_key)), std::string::npos);
    EXPECT_NE(changed.standard_output.find("SHA-256 of the key trusted before: " + colons_upper(key)),
              std::string::npos);
    EXPECT_NE(changed.standard_output.find("--trust-certificate " + new_key + " to replace the key trusted before"),
              std::string::npos);
    EXPECT_FALSE(completed(changed));
    EXPECT_TRUE(simulator().requests().empty());

    // The old key given again does not replace the new one.
    const e2e::ProgramRun old_key = run_console({"--trust-certificate", key});
    ASSERT_TRUE(old_key.finished);
    EXPECT_NE(old_key.standard_output.find("is not this certificate's."), std::string::npos) << old_key.standard_output;
    EXPECT_FALSE(completed(old_key));
    EXPECT_TRUE(simulator().requests().empty());

    // Replaced, then kept.
    const e2e::ProgramRun replaced = run_console({"--trust-certificate", new_key});
    ASSERT_TRUE(replaced.finished);
    EXPECT_TRUE(completed(replaced)) << replaced.standard_output;
    const e2e::ProgramRun after = run_console();
    EXPECT_TRUE(completed(after)) << after.standard_output;
}

TEST_F(CertificateTrustEndToEnd, Console_OptionThatIsNoSha256_IsAUsageError)
{
    install_program(Host::macos);
    for (const std::string& given : {std::string("12:34"), std::string(64, 'g'), std::string(66, 'a')}) {
        const e2e::ProgramRun run = run_program(program_folder() / "main_app", {"--trust-certificate", given});
        EXPECT_EQ(run.exit_code, 2) << given;
        EXPECT_NE(run.standard_error.find("--trust-certificate needs the SHA-256"), std::string::npos) << given;
    }
}

TEST_F(CertificateTrustEndToEnd, Window_TrustQuestion_AnsweredCancelThenTrust)
{
    start_simulator();
    install_program(Host::macos);
    const fs::path script = work_folder() / "trust.script";
    {
        std::ofstream out(script);
        // The run Cancel ends shows its end dialog, closed before the second Upload.
        out << fill_details_script() << "answer Cancel\nupload\nwait-idle\nanswer Close\npause 500\n"
            << "answer Trust\nupload\nwait-log " << e2e::completion_line << "\nwait-idle\nquit\n";
    }
    const e2e::ProgramRun run = run_program(program_folder() / "Zenthora Uploader", {"--script", script.string()},
                                            {}, untrusting());
    ASSERT_TRUE(run.finished) << run.standard_output << run.standard_error;
    EXPECT_EQ(run.exit_code, 0) << run.standard_output << run.standard_error;
    // The first answer sent nothing; the second let the run through, and the key is kept.
    const std::vector<Json> checks = simulator().requests("GET", "/api/config/v1/server-license");
    EXPECT_EQ(checks.size(), 1u);
    const std::string first_pin = settings_text();
    EXPECT_NE(first_pin.find("PinnedKeys"), std::string::npos);

    // A new key: the window asks to replace the one trusted before, and Replace lets the run through.
    start_simulator();
    {
        std::ofstream out(script);
        out << fill_details_script() << "answer Replace\nupload\nwait-log " << e2e::completion_line
            << "\nwait-idle\nquit\n";
    }
    const e2e::ProgramRun replaced = run_program(program_folder() / "Zenthora Uploader", {"--script", script.string()},
                                                 {}, untrusting());
    ASSERT_TRUE(replaced.finished) << replaced.standard_output << replaced.standard_error;
    EXPECT_EQ(replaced.exit_code, 0) << replaced.standard_output << replaced.standard_error;
    EXPECT_EQ(simulator().requests("GET", "/api/config/v1/server-license").size(), 1u);
    EXPECT_NE(settings_text(), first_pin);
}

} // namespace
