// The window's question about a certificate no trusted authority signed: what it shows, and that
// only its Trust (or Replace) button trusts, Cancel being the default.
#include "app/trust_question.h"
#include "support/window_run.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Builds the question for a key of 64 letters b. An empty pinned stands for a server met for the
// first time, a value for the key trusted earlier. The certificate lines are indented by four
// spaces, which the expected text no longer has.
engine::TrustQuestion question(std::optional<std::string> pinned)
{
    return {"zt.example.com",
            {"    Subject: CN = zt.example.com", "    Issuer: CN = zt.example.com",
             "    Valid from 2026-03-01 00:00:00 UTC until 2028-03-01 00:00:00 UTC",
             "    SHA-256 of its public key: BB:BB"},
            std::string(64, 'b'),
            std::move(pinned)};
}

TEST(TrustQuestion, FirstUse_ShowsTheCertificateAndWhatTrustMeans)
{
    const std::string text = trust_question_text(question(std::nullopt)).toStdString();
    EXPECT_NE(text.find("The certificate of the server zt.example.com is signed by no authority this computer "
                        "trusts.\n\nSubject: CN = zt.example.com\nIssuer: CN = zt.example.com\nValid from "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("SHA-256 of its public key: BB:BB"), std::string::npos);
    EXPECT_NE(text.find("Nothing has been sent to the server."), std::string::npos);
    // With no earlier key the text must not hint at one.
    EXPECT_EQ(text.find("trusted before"), std::string::npos);
}

TEST(TrustQuestion, ChangedKey_NamesBothKeys)
{
    // The earlier key is passed as 64 plain letters a and must come out as upper-case pairs joined
    // by colons, AA:AA:AA and so on.
    const std::string text = trust_question_text(question(std::string(64, 'a'))).toStdString();
    EXPECT_NE(text.find("has another public key than the one trusted for it before"), std::string::npos) << text;
    EXPECT_NE(text.find("SHA-256 of its public key: BB:BB"), std::string::npos);
    EXPECT_NE(text.find("SHA-256 of the key trusted before: AA:AA:AA"), std::string::npos);
}

TEST(TrustQuestion, OnlyTheTrustButtonTrusts_CancelIsTheDefault)
{
    struct Case {
        bool replaces;
        QString press; // empty: Return, which presses the default
        bool trusted;
    };
    // With replaces set, the button that trusts is labelled Replace instead of Trust. Return is
    // tried with both labels, since neither may be the default.
    for (const Case& c : {Case{false, QStringLiteral("Trust"), true}, Case{false, QStringLiteral("Cancel"), false},
                          Case{false, QString(), false}, Case{true, QStringLiteral("Replace"), true},
                          Case{true, QString(), false}}) {
        QString default_label;
        // Must exist before ask_to_trust is called, which does not return until the box has been
        // answered.
        const test_support::ModalBoxAnswer answer([&](QMessageBox& box) {
            default_label = box.defaultButton() ? box.defaultButton()->text() : QString();
            // Starts from the default button and changes to another one if its label matches. A
            // missing Trust or Replace button would thus end in Cancel, and the expected true
            // would fail.
            QAbstractButton* chosen = box.defaultButton();
            for (QAbstractButton* button : box.buttons())
                if (!c.press.isEmpty() && button->text() == c.press)
                    chosen = button;
            chosen->click();
        });
        EXPECT_EQ(ask_to_trust(nullptr, QStringLiteral("question"), c.replaces), c.trusted) << c.press.toStdString();
        EXPECT_EQ(default_label, QStringLiteral("Cancel"));
    }
}

} // namespace
