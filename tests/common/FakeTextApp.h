#pragma once

#include "platform/KeyEvents.h"
#include "platform/Pasteboard.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeKeyEvents.h"
#include "platform/fake/FakePasteboard.h"

#include <QList>
#include <QString>

// A text field in another application, reacting to our presses as a real one would: a copy
// lands on the clipboard copyDelayMs later (nothing when nothing is selected), a paste replaces
// the selection pasteDelayMs later. A terminal copies and pastes only with Ctrl+Shift.
struct FakeTextApp {
    FakeClock &clock;
    FakePasteboard &pasteboard;
    FakeKeyEvents &keys;
    QString text;
    int selStart = 0;
    int selLen = 0;
    QString html; // offered beside the plain copy when not empty
    qint64 copyDelayMs = 20;
    qint64 pasteDelayMs = 20;
    bool terminal = false;
    bool interrupted = false;
    // Copies the current line with its line end when nothing is selected (some code editors).
    bool copiesLineWithoutSelection = false;
    // Learns that it lost the clipboard only this long after, by asking the new owner for its
    // formats; a copy before then goes nowhere, a paste pastes its own copy (-1: knows at once).
    qint64 ownerCheckDelayMs = -1;
    bool believesOwner = false;
    QList<qint64> pressTimes;

    void attach()
    {
        keys.onPress = [this](const FakeKeyEvents::Press &p) { onPress(p); };
        QObject::connect(&pasteboard, &Pasteboard::changed, [this] {
            if (!believesOwner || ownerCheckDelayMs < 0) {
                believesOwner = false;
                return;
            }
            clock.schedule(std::chrono::milliseconds(ownerCheckDelayMs), nullptr, [this] {
                pasteboard.clientQueryFormats();
                believesOwner = false;
            });
        });
    }

    // A selection made by the user is also the PRIMARY selection.
    void select(int start, int len)
    {
        selStart = start;
        selLen = len;
        if (len > 0)
            pasteboard.primary = text.mid(start, len);
    }

    void onPress(const FakeKeyEvents::Press &p)
    {
        pressTimes << clock.monotonicMs();
        if (p.character == QLatin1String("delete")) {
            text.remove(selStart, selLen);
            select(selStart, 0);
            return;
        }
        if (p.character == QLatin1String("insert") && p.modifiers == KeyEvents::Shift) {
            // xterm's paste: PRIMARY at the cursor.
            clock.schedule(std::chrono::milliseconds(pasteDelayMs), nullptr, [this] {
                if (const auto s = pasteboard.clientPastePrimary())
                    text.insert(selStart + selLen, *s);
            });
            return;
        }
        if (!(p.modifiers & KeyEvents::Control))
            return;
        const bool shift = p.modifiers & KeyEvents::Shift;
        if (terminal && !shift) {
            interrupted = interrupted || p.character == QLatin1String("c");
            return;
        }
        if (p.character == QLatin1String("c")) {
            if (believesOwner && ownerCheckDelayMs >= 0)
                return; // copied to the clipboard it still believes its own: nothing reaches us
            QString sel = text.mid(selStart, selLen);
            if (sel.isEmpty() && copiesLineWithoutSelection)
                sel = text + QLatin1Char('\n');
            if (sel.isEmpty())
                return;
            Pasteboard::Items items{{Pasteboard::plainType, sel.toUtf8()}};
            if (!html.isEmpty())
                items.prepend({Pasteboard::htmlType, html.toUtf8()});
            clock.schedule(std::chrono::milliseconds(copyDelayMs), nullptr, [this, items] {
                pasteboard.externalCopy(items);
                believesOwner = true;
            });
        } else if ((p.character == QLatin1String("a") || p.character == QLatin1String("/")) && !terminal) {
            select(0, int(text.size()));
        } else if (p.character == QLatin1String("v")) {
            if (believesOwner) {
                // Pastes its own copy of the selection: nothing changes, nothing is fetched.
                select(selStart + selLen, 0);
                return;
            }
            clock.schedule(std::chrono::milliseconds(pasteDelayMs), nullptr, [this] {
                const auto s = pasteboard.clientPaste();
                if (!s)
                    return;
                text.replace(selStart, selLen, *s);
                select(selStart + int(s->size()), 0);
            });
        }
    }
};
