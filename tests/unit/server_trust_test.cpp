// The trust step before anything is sent, against a stand-in transport: which certificates go
// through, which are asked about, what is pinned, and how a refusal ends the run.
#include "engine/engine.h"
#include "modules/url_requests.h"
#include "support/recorded_log.h"

#include <gtest/gtest.h>

#include <algorithm>

using url_requests::CertificateProblem;
using url_requests::HttpAttempt;
using url_requests::HttpRequest;
using url_requests::ServerCertificate;

namespace {

using Failure = HttpAttempt::Failure;

// The key of every certificate made below; old_key is one trusted earlier. Both must stay above
// current and expired, since objects in a file are initialised in order and certificate() copies
// new_key while those two are built.
const std::string new_key(64, 'b');
const std::string old_key(64, 'a');

// Both times are offsets from now, negative for the past: -48 and -24 hours give a certificate
// that ended a day ago.
ServerCertificate certificate(std::chrono::hours starts, std::chrono::hours ends)
{
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    return {"CN = zt.example", "CN = zt.example", now + starts, now + ends, new_key};
}
// A day of room on either side keeps this certificate valid however slowly the tests run.
const ServerCertificate current = certificate(std::chrono::hours(-24), std::chrono::hours(24));
const ServerCertificate expired = certificate(std::chrono::hours(-48), std::chrono::hours(-24));

// Called without a certificate, it gives a handshake that succeeds but shows none. That is fine
// for a trusted authority, while with a pinned key the run must stop, as the expiry cannot be
// checked.
HttpAttempt handshake_ok(std::optional<ServerCertificate> presented = std::nullopt)
{
    HttpAttempt attempt;
    attempt.presented = std::move(presented);
    return attempt;
}

// The failure is the same for each kind, so only the kind can lead to different outcomes: another
// name is refused outright, an unknown issuer or a changed key can still be accepted.
HttpAttempt certificate_failure(CertificateProblem::Kind kind)
{
    HttpAttempt attempt;
    attempt.failure = Failure::untrusted_certificate;
    attempt.error = "SSL certificate problem";
    attempt.certificate.kind = kind;
    return attempt;
}

// No certificate problem, so the trust step lets the run go on and leaves the report to later
// checks.
HttpAttempt unreachable()
{
    HttpAttempt attempt;
    attempt.failure = Failure::connection;
    attempt.error = "Connection refused";
    return attempt;
}

struct Case {
    const char* name;
    std::optional<std::string> pinned;    // the key kept for the server before the run
    HttpAttempt handshake;                // the verified (or pinned) handshake
    HttpAttempt fetched;                  // the look at the certificate, when one is made
    std::optional<std::string> option;    // --trust-certificate
    std::optional<bool> answer;           // the window's answer; none: nobody to ask
    bool goes_on;
    // Left empty where no new key is expected, even if an earlier one stays pinned, as in
    // pinned_key_kept.
    std::optional<std::string> written;   // the key kept after the run
    std::string end_failure;              // the record's end when the run does not go on
    std::string line;                     // a line the log must hold
    bool asked_about_a_changed_key = false;
};

class ServerTrustTest : public ::testing::TestWithParam<Case> {};

TEST_P(ServerTrustTest, DecidesBeforeAnythingIsSent)
{
    const Case& c = GetParam();
    // This state is shared by the whole program, so it is reset first; otherwise a key pinned in
    // one case would still hold in the next.
    url_requests::state() = url_requests::State();
    url_requests::state().server_dns = "zt.example";
    std::vector<HttpRequest> sent;
    url_requests::state().transport = [&](const HttpRequest& request) {
        sent.push_back(request);
        // The request itself tells the two steps apart: a look at the certificate gets fetched,
        // any other handshake gets the first result.
        return request.fetch_certificate ? c.fetched : c.handshake;
    };
    // The table holds plain key digests, the store their pinned form, so each is converted before
    // it is stored or compared.
    std::optional<std::string> kept = c.pinned ? std::optional(url_requests::pinned_key_of(*c.pinned)) : std::nullopt;
    // Reading and writing share one variable in place of a real store, so the test can see
    // afterwards what was written.
    const url_requests::PinnedKeys keys{[&kept](const std::string&) { return kept; },
                                        [&kept](const std::string& server, const std::string& pin) {
                                            EXPECT_EQ(server, "zt.example");
                                            kept = pin;
                                            return true;
                                        }};
    std::vector<engine::TrustQuestion> questions;
    engine::TrustChoice choice;
    choice.trusted_key_sha256 = c.option;
    // With no answer in the case, ask stays empty, which is how the console run with nobody to ask
    // is set up.
    if (c.answer)
        choice.ask = [&](const engine::TrustQuestion& question) {
            questions.push_back(question);
            return *c.answer;
        };
    test_support::RecordedLog log;
    engine::RunRecord record;

    const bool goes_on = engine::server_trusted(&log, record, "zt.example", choice, keys);

    EXPECT_EQ(goes_on, c.goes_on);
    // Nothing but handshakes, never a header.
    for (const HttpRequest& request : sent) {
        EXPECT_TRUE(request.connect_only);
        EXPECT_TRUE(request.headers.empty());
    }
    // With nothing pinned before and nothing expected, the store must still be empty: a refusal
    // may not leave a key behind. A key pinned before must not vanish either.
    EXPECT_EQ(kept.has_value(), c.written.has_value() || c.pinned.has_value());
    if (c.written) {
        // An accepted key has to reach both the store, for later runs, and the shared state of
        // this one.
        EXPECT_EQ(kept, url_requests::pinned_key_of(*c.written));
        EXPECT_EQ(url_requests::state().pinned_key, url_requests::pinned_key_of(*c.written));
    }
    if (!c.goes_on) {
        EXPECT_EQ(record.ending().value("failure", ""), c.end_failure);
    }
    // An empty line in the table means that the log is not checked for that case.
    if (!c.line.empty()) {
        EXPECT_TRUE(std::any_of(log.lines.begin(), log.lines.end(),
                                [&c](const std::string& line) { return line.find(c.line) != std::string::npos; }))
            << c.line;
    }
    if (c.asked_about_a_changed_key) {
        // Ends the test unless there was exactly one question, which also keeps the reads of
        // questions[0] in range.
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0].pinned_sha256, old_key);
        EXPECT_EQ(questions[0].key_sha256, new_key);
    }
}

using Kind = CertificateProblem::Kind;

// Values follow the order of the members of Case. In unknown_authority_option_matches the
// handshake fails on the issuer, the look finds new_key, the option names the same key, and so it
// is written and the run goes on. In unknown_authority_expired_never_asked the answer would be
// yes, yet the run stops. The names become test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerTrustTest,
    ::testing::Values(
        Case{"trusted_authority", {}, handshake_ok(), {}, {}, {}, true, {}, "", ""},
        Case{"unreachable_goes_on_for_the_checks_after", {}, unreachable(), {}, {}, {}, true, {}, "", ""},
        Case{"unknown_authority_console_stops", {}, certificate_failure(Kind::issuer_not_trusted), handshake_ok(current),
             {}, {}, false, {}, "certificate not trusted", "--trust-certificate " + new_key + " to trust it"},
        Case{"unknown_authority_option_matches", {}, certificate_failure(Kind::issuer_not_trusted),
             handshake_ok(current), new_key, {}, true, new_key, "", "now trusted for the server zt.example"},
        Case{"unknown_authority_option_differs", {}, certificate_failure(Kind::issuer_not_trusted),
             handshake_ok(current), old_key, {}, false, {}, "certificate not trusted", "is not this certificate's"},
        Case{"unknown_authority_window_trusts", {}, certificate_failure(Kind::issuer_not_trusted),
             handshake_ok(current), {}, true, true, new_key, "", ""},
        Case{"unknown_authority_window_cancels", {}, certificate_failure(Kind::issuer_not_trusted),
             handshake_ok(current), {}, false, false, {}, "certificate not trusted", "answer Trust"},
        Case{"unknown_authority_expired_never_asked", {}, certificate_failure(Kind::issuer_not_trusted),
             handshake_ok(expired), {}, true, false, {}, "certificate expired", "has expired"},
        Case{"unknown_authority_for_another_name", {}, certificate_failure(Kind::issuer_not_trusted),
             certificate_failure(Kind::other_name), {}, true, false, {}, "certificate for another name", ""},
        Case{"pinned_key_kept", old_key, handshake_ok(current), {}, {}, {}, true, {}, "", ""},
        Case{"pinned_key_expired", old_key, handshake_ok(expired), {}, {}, {}, false, {}, "certificate expired", ""},
        Case{"pinned_key_certificate_unreadable", old_key, handshake_ok(), {}, {}, {}, false, {},
             "certificate issuer not trusted", ""},
        Case{"pinned_key_changed_console", old_key, certificate_failure(Kind::key_differs), handshake_ok(current), {},
             {}, false, {}, "certificate key changed", "to replace the key trusted before"},
        Case{"pinned_key_changed_window_replaces", old_key, certificate_failure(Kind::key_differs),
             handshake_ok(current), {}, true, true, new_key, "", "", true},
        Case{"other_name_refused_as_always", {}, certificate_failure(Kind::other_name), {}, {}, true, false, {},
             "certificate for another name", "is issued for another name"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
