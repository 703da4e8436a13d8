/*
 * Words the question about a server's certificate and puts it in a modal box. The two steps are
 * separate: ask_to_trust gets the finished text and can't tell which case it describes, so its
 * replaces flag must agree with whether the question had a pinned_sha256.
 */
#include "app/trust_question.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

// Ends every line with a newline, so "  a" and "b" become "a\nb\n" and the text that follows
// starts on a new row.
std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        // The log's indent means nothing in a dialog.
        const std::size_t start = line.find_first_not_of(' ');
        // A line of spaces alone is kept whole: find_first_not_of gives npos for it, and substr
        // would throw.
        text += (start == std::string::npos ? line : line.substr(start)) + "\n";
    }
    return text;
}

} // namespace

QString trust_question_text(const engine::TrustQuestion& question)
{
    std::string text;
    // A key pinned earlier means the server's key has changed, so both fingerprints are shown for
    // comparison.
    if (question.pinned_sha256)
        text = "The certificate of the server " + question.server +
               " has another public key than the one trusted for it before.\n\n" + joined(question.certificate_lines) +
               "SHA-256 of the key trusted before: " + engine::fingerprint_text(*question.pinned_sha256) +
               "\n\nThe server may have a new certificate, or something between this computer and the server may "
               "pose as it. Replace the trusted key only when the server's administrator confirms the new SHA-256. "
               "Nothing has been sent to the server.";
    else
        text = "The certificate of the server " + question.server +
               " is signed by no authority this computer trusts.\n\n" + joined(question.certificate_lines) +
               "\nTrust it only when this SHA-256 is the one the server's administrator gives for its certificate. "
               "Its key is then kept for this server, and later uploads go through without this question. Nothing "
               "has been sent to the server.";
    return QString::fromStdString(text);
}

bool ask_to_trust(QWidget* window, const QString& question, bool replaces)
{
    QMessageBox box(QMessageBox::Warning,
                    replaces ? QStringLiteral("Replace the trusted certificate?") : QStringLiteral("Trust this certificate?"),
                    question, QMessageBox::NoButton, window);
    QPushButton* trust = box.addButton(replaces ? QStringLiteral("Replace") : QStringLiteral("Trust"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    // The box's close button counts as the escape button too.
    box.setEscapeButton(cancel);
    box.exec();
    // True only for a click on the accepting button.
    return box.clickedButton() == trust;
}
