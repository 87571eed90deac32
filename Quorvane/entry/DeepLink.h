#pragma once

#include <QString>

// A quorvane:// link as the application routes it. The scheme and host are compared exactly, on
// the text as it arrived (case-sensitive), before any URL normalisation.
struct DeepLink {
    enum class Kind {
        foreign,          // not our scheme: ignored without a word
        emailConfirmed,   // quorvane://email-confirmed
        resetPassword,    // quorvane://reset-password?token_hash=...
        missingTokenHash, // a reset link without a usable token_hash
        unknownHost,      // our scheme, any other host or none
    };
    Kind kind = Kind::foreign;
    QString host;      // as written; "nil" when there is none
    QString tokenHash; // the first "token_hash" value of a reset link
    // What may be logged: the scheme and host, never the query (it carries the token hash).
    QString loggable;
};

DeepLink parseDeepLink(const QString &text);
