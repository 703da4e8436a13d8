// The window's question about a server certificate that no trusted authority signed, or whose
// public key is not the one trusted for the server before. Asked during the run, before anything
// is sent to the server; the worker waits for the answer.
#pragma once

#include "engine/engine.h"

#include <QString>

class QWidget;

// The whole text: what is wrong, the certificate, and what trusting it means.
QString trust_question_text(const engine::TrustQuestion& question);

// Trust (or Replace, for a changed key) and Cancel; Cancel is the default, so that Return or
// Escape trusts nothing.
bool ask_to_trust(QWidget* window, const QString& question, bool replaces);
