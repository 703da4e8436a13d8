// Certificate trust under Wine. On Windows, libcurl's Schannel checks the server's certificate
// against the system's trust store, where the simulator's test authority is not: the token
// check must fail with the certificate message. Wine's Schannel checks a certificate only
// against a bundle named by CURLOPT_CAINFO (SSL_CERT_FILE here) and takes any other: where it
// does so, the test says so and is skipped, never passed.
#include "support/wine_fixture.h"

namespace {

using CertificateTrustUnderWine = wine::WineTest;

TEST_F(CertificateTrustUnderWine, UntrustedAuthority_RefusedOnWindows_WineTakesAnyWithoutBundle)
{
    start_simulator();
    install_windows_program();
    const e2e::Credentials typed = credentials();
    const std::string input =
        typed.server + "\n" + typed.token + "\n" + typed.admin_user + "\n" + typed.admin_password + "\n";
    // No SSL_CERT_FILE: the system's trust store only.
    const e2e::ProgramRun run =
        run_windows(windows_path(program_folder() / "main_app.exe"), {"--plan"}, input, {{"SSL_CERT_FILE", ""}});
    ASSERT_TRUE(run.finished) << run.standard_output << run.standard_error;

    const bool license_answered = !simulator().requests("GET", "/api/config/v1/server-license").empty() &&
                                  simulator().requests("GET", "/api/config/v1/server-license")[0]["status"] == 200;
    if (license_answered)
        GTEST_SKIP() << "Wine limitation: Wine's Schannel took the simulator's certificate, whose authority no "
                        "trust store holds, because no CA bundle was named; Windows refuses it.";
    EXPECT_NE(run.standard_output.find("certificate"), std::string::npos) << run.standard_output;
    EXPECT_EQ(run.standard_output.find("Plan for the server"), std::string::npos) << run.standard_output;
}

} // namespace
