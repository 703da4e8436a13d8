/*
 * Decides whether a run may talk to a server, judging by its certificate, and leaves the key to
 * pin in the REST client's shared state. server_trusted puts the stored pin there first, has the
 * certificate checked, and then lets the run go on, refuses outright, or puts a TrustQuestion to
 * the user. A refusal goes through refused or not_trusted, which both write the log, end the
 * record's token check as failed and return false. A yes goes through trusted_now, which pins the
 * key and tries to store it.
 */
#include "engine/run/server_trust.h"

#include "engine/base/log_text.h"
#include "engine/record/run_record.h"
#include "engine/run/token_check_report.h"
#include "modules/url_requests.h"

#include <chrono>

namespace engine {

namespace {

using url_requests::CertificateCheck;
using url_requests::CertificateProblem;
using url_requests::ServerCertificate;

void say(LogSink* log_view, const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        log_text(log_view, line);
}

// A certificate refused as every run refuses it: the same words as the token check's.
bool refused(LogSink* log_view, RunRecord& record, const std::string& server_dns, const CertificateProblem& problem,
             const std::string& detail)
{
    // No token was checked at this point. The result is filled by hand just far enough for
    // token_check_report to choose its certificate wording, which reads the outcome, the detail
    // and the problem but not the status.
    url_requests::TokenCheckResult result;
    result.outcome = url_requests::TokenCheck::untrusted_certificate;
    result.detail = detail;
    result.certificate = problem;
    const TokenCheckReport report = token_check_report(result, server_dns);
    say(log_view, report.lines);
    record.end_token_check_failed(report.failure, 0, report.reason);
    return false;
}

// An expired certificate is refused even when its key is the one trusted: the pin stands for the
// key, not for a certificate past its time.
std::optional<CertificateProblem::Kind> outside_validity(const ServerCertificate& certificate)
{
    // The time is rounded down to whole seconds: 12:00:00.9 is compared as 12:00:00.
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    switch (url_requests::validity_at(certificate, now)) {
    case url_requests::CertificateValidity::expired:
        return CertificateProblem::Kind::expired;
    case url_requests::CertificateValidity::not_yet_valid:
        return CertificateProblem::Kind::not_yet_valid;
    case url_requests::CertificateValidity::current:
        break;
    }
    // Nothing means the dates are in order; callers refuse with whatever kind comes back
    // otherwise.
    return std::nullopt;
}

std::string fingerprint(const std::string& key_sha256)
{
    return fingerprint_text(key_sha256);
}

// The braces fill TrustQuestion in the order its fields are declared. Server and key are both
// plain strings, so swapping them in the struct would still compile and mix them up here.
TrustQuestion question_of(const std::string& server_dns, const ServerCertificate& certificate,
                          const std::optional<std::string>& pinned_sha256)
{
    return {server_dns, url_requests::certificate_lines(certificate), certificate.key_sha256, pinned_sha256};
}

// The certificate as the log shows it, before the user decides.
std::vector<std::string> shown_certificate(const TrustQuestion& question)
{
    // A pinned key in the question means the server was trusted before with another key. It
    // changes the heading and adds the old fingerprint at the end, so that old and new can be
    // compared in the log.
    std::vector<std::string> lines;
    if (question.pinned_sha256)
        lines.push_back("The certificate of the server " + question.server +
                        " has another public key than the one trusted for it before:");
    else
        lines.push_back("The certificate of the server " + question.server +
                        " is signed by no authority this computer trusts:");
    lines.insert(lines.end(), question.certificate_lines.begin(), question.certificate_lines.end());
    if (question.pinned_sha256)
        lines.push_back("    SHA-256 of the key trusted before: " + fingerprint(*question.pinned_sha256));
    return lines;
}

// Ends the check when neither the key given beforehand nor the user's answer accepted the
// certificate. The advice depends on two things: whether there was somebody to ask, and whether a
// key was trusted before.
bool not_trusted(LogSink* log_view, RunRecord& record, const TrustQuestion& question, const TrustChoice& choice)
{
    // The plain digits go into the command the user is to run again; everywhere else the key is
    // shown as a fingerprint.
    const std::string digits = question.key_sha256;
    std::vector<std::string> lines;
    // A key given beforehand that matched would have been accepted in server_trusted, so one that
    // is present here is known to differ.
    if (choice.trusted_key_sha256)
        lines.push_back("The key given with --trust-certificate (" + fingerprint(*choice.trusted_key_sha256) +
                        ") is not this certificate's.");
    lines.push_back("Nothing was sent to the server.");
    const std::string check =
        "Compare the SHA-256 above with the one the server's administrator gives for its certificate";
    if (choice.ask)
        lines.push_back(check + "; if they are the same, press Upload again and answer " +
                        (question.pinned_sha256 ? "Replace" : "Trust") + ".");
    else
        lines.push_back(check + "; if they are the same, run main_app again with --trust-certificate " + digits +
                        (question.pinned_sha256 ? " to replace the key trusted before" : " to trust it for this server") +
                        ".");
    if (!question.pinned_sha256)
        lines.push_back("Otherwise add the certificate authority that signed it to this computer's trusted certificates "
                        "(or name a PEM file that holds it in the SSL_CERT_FILE environment variable).");
    say(log_view, lines);
    // The old key is read below only when changed is true, because the optional is empty
    // otherwise.
    const bool changed = question.pinned_sha256.has_value();
    record.end_token_check_failed(changed ? "certificate key changed" : "certificate not trusted", 0,
                                  changed ? "the certificate of the server has another public key (SHA-256 " +
                                                fingerprint(digits) + ") than the one trusted for it (" +
                                                fingerprint(*question.pinned_sha256) + ")"
                                          : "the certificate of the server (public key SHA-256 " + fingerprint(digits) +
                                                ") is signed by no trusted authority and was not trusted");
    return false;
}

// Always returns true: the user's decision holds for this run even when the key cannot be stored.
bool trusted_now(LogSink* log_view, const TrustQuestion& question, const url_requests::PinnedKeys& keys)
{
    const std::string pin = url_requests::pinned_key_of(question.key_sha256);
    // Set before the write is tried, so this run's later requests use the new pin whatever becomes
    // of the write. It also replaces the old pin that server_trusted had put there.
    url_requests::state().pinned_key = pin;
    if (keys.write && keys.write(question.server, pin))
        log_text(log_view, "The certificate's key is now trusted for the server " + question.server + ".");
    else
        log_text(log_view, "The certificate's key is trusted for this run; it could not be kept in this program's "
                           "settings, so the next run asks again.");
    return true;
}

} // namespace

std::string fingerprint_text(const std::string& key_sha256)
{
    return url_requests::fingerprint_text(key_sha256);
}

std::optional<std::string> key_sha256_of_text(std::string_view text)
{
    return url_requests::key_sha256_of_text(text);
}

bool server_trusted(LogSink* log_view, RunRecord& record, const std::string& server_dns, const TrustChoice& choice,
                    const url_requests::PinnedKeys& keys)
{
    using Outcome = CertificateCheck::Outcome;
    // Either function in keys may be empty. Without read, the server counts as one that has no
    // pin.
    const std::optional<std::string> pin = keys.read ? keys.read(server_dns) : std::nullopt;
    // Assigned even when no pin is stored, so that one left in the shared state by an earlier run
    // does not stay in force. It must come before check_certificate, which takes no arguments and
    // finds its settings in that state.
    url_requests::state().pinned_key = pin.value_or("");
    const CertificateCheck check = url_requests::check_certificate();
    switch (check.outcome) {
    case Outcome::unreachable:
        return true;
    case Outcome::refused:
        return refused(log_view, record, server_dns, check.problem, check.detail);
    case Outcome::trusted:
        if (!pin)
            return true;
        // A pinned connection leaves the authority's checks out, the dates among them: they are
        // checked here, so a certificate whose dates cannot be read is not taken.
        if (!check.presented)
            return refused(log_view, record, server_dns, {}, "the certificate presented could not be read");
        // The detail is left empty, and the report then drops its brackets: the line reads "has
        // expired." with nothing after it.
        if (const auto kind = outside_validity(*check.presented))
            return refused(log_view, record, server_dns, {*kind}, {});
        return true;
    case Outcome::unknown_authority:
    case Outcome::key_differs:
        break;
    }
    // This relies on check_certificate handing over the certificate with both outcomes that get
    // here.
    const ServerCertificate& certificate = *check.presented;
    // Dates come before the question, so neither the user's answer nor a key given beforehand can
    // accept an expired certificate.
    if (const auto kind = outside_validity(certificate))
        return refused(log_view, record, server_dns, {*kind}, {});
    // Stays empty for an unknown authority, and the question is then worded as a first trust
    // rather than a replacement.
    const std::optional<std::string> pinned_sha256 =
        check.outcome == Outcome::key_differs && pin ? url_requests::key_sha256_of_pin(*pin) : std::nullopt;
    const TrustQuestion question = question_of(server_dns, certificate, pinned_sha256);
    say(log_view, shown_certificate(question));
    // A matching key given beforehand settles it without asking. An empty optional never equals a
    // string, so without such a key the decision falls to ask, and with no ask either the answer
    // is no. The comparison is exact, which is why the key must be in lower case.
    if (choice.trusted_key_sha256 == certificate.key_sha256 || (choice.ask && choice.ask(question)))
        return trusted_now(log_view, question, keys);
    return not_trusted(log_view, record, question, choice);
}

} // namespace engine
