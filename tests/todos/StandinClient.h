#pragma once

#include "FakeAccountServices.h"
#include "FakeTokenRefresher.h"
#include "StandinServer.h"
#include "platform/fake/FakeClock.h"
#include "todos/ToDoService.h"

#include <QJsonDocument>
#include <QJsonObject>

// One user's to-do service against the stand-in.
struct Client {
    FakeTokenRefresher tokens;
    FakeAccountService account;
    FakeClock clock{QDateTime::currentDateTimeUtc()};
    std::unique_ptr<ToDoService> service;

    Client(HttpTransport *transport, standin::Server &server, const std::string &email)
    {
        tokens.currentToken = QString::fromStdString(server.mintToken(email, std::chrono::hours(1)));
        // The middle of the token's dot-separated parts is its JSON payload in base64url; its
        // "sub" becomes the signed-in id, so account and token name one user.
        const QByteArray payload = QByteArray::fromBase64(tokens.currentToken->section('.', 1, 1).toLatin1(),
                                                          QByteArray::Base64UrlEncoding);
        User user;
        user.id = QJsonDocument::fromJson(payload).object().value("sub").toString().toUpper();
        account.signedInUser = user;
        ToDoService::Environment env;
        env.transport = transport;
        env.backendURL = QString::fromStdString(server.baseUrl());
        env.publicKey = QString::fromStdString(server.publicKey());
        env.tokens = &tokens;
        env.account = &account;
        env.clock = &clock;
        service = std::make_unique<ToDoService>(env);
    }
    QStringList texts() const
    {
        QStringList out;
        for (const ToDoItem &t : service->todos())
            out << t.text;
        return out;
    }
};

