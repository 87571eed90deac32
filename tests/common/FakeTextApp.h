#pragma once

#include "platform/KeyEvents.h"
#include "platform/Pasteboard.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeKeyEvents.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/fake/FakeWindowPing.h"

#include <QList>
#include <functional>
#include <QString>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cstdlib>
#include <optional>

// A text field in another application, reacting to our presses as a real one would: a copy
// lands on the clipboard copyDelayMs later (nothing when nothing is selected), a paste replaces
// the selection pasteDelayMs later; Shift+Right and Shift+Left move the selection's moving end by
// one character. A terminal copies and pastes only with Ctrl+Shift. It answers
// pings (when given one) answerDelayMs after the ask, and never before it is done with a copy
// that keeps its loop busy.
struct FakeTextApp {
    FakeClock &clock;
    FakePasteboard &pasteboard;
    FakeKeyEvents &keys;
    FakeWindowPing *ping = nullptr;
    quint64 window = 1; // its window's id, the owner of its PRIMARY
    QString text{};
    int selStart = 0;
    int selLen = 0;
    // The selection's moving end is its start (it was made upwards).
    bool selectedBackward = false;
    // Right-to-left text: Shift+Right moves towards the text's start.
    bool rightToLeft = false;
    // What a copy of the selection puts on the clipboard instead of its text (a picture selected).
    std::optional<Pasteboard::Items> copies{};
    QString html{}; // offered beside the plain copy when not empty
    qint64 copyDelayMs = 20;
    qint64 pasteDelayMs = 20;
    qint64 answerDelayMs = 2; // -1: never answers
    // False: the copy is made elsewhere (a browser's page process), the loop answers pings meanwhile.
    bool copyBlocksLoop = true;
    qint64 busyUntil = 0;
    // Its selections are the user's selection (PRIMARY) too; some programs leave keyboard ones out.
    bool selectionOnPrimary = true;
    bool terminal = false;
    bool interrupted = false;
    // Copies the current line with its line end when nothing is selected (some code editors).
    bool copiesLineWithoutSelection = false;
    // Learns that it lost the clipboard only this long after, by asking the new owner for its
    // formats; a copy before then goes nowhere, a paste pastes its own copy (-1: knows at once).
    qint64 ownerCheckDelayMs = -1;
    bool believesOwner = false;
    // Such a Ctrl+C takes the clipboard back with nothing on it, copyDelayMs later (LibreOffice).
    bool takesBackBare = false;
    // Takes its copy back (the clipboard, or PRIMARY for its selection) takeBackAfterMs after it
    // loses it (1: on the next turn of its loop; 0: before our take is through), when that is
    // within takeBackWithinMs of making it, this many times (Terminology: once).
    int takeBacks = 0;
    qint64 takeBackWithinMs = 200;
    qint64 takeBackAfterMs = 1;
    QList<qint64> pressTimes{};
    // Its own copy and selection, while it holds them.
    Pasteboard::Items copy{};
    qint64 copiedAt = -1;
    bool holdsCopy = false;
    bool copying = false;
    qint64 selectedAt = -1;
    bool holdsPrimary = false;

    void attach()
    {
        keys.onPress = [this](const FakeKeyEvents::Press &p) { onPress(p); };
        if (ping) {
            ping->onPing = [this](quint32 ask) {
                if (answerDelayMs < 0)
                    return;
                const qint64 at = std::max(clock.monotonicMs() + answerDelayMs, busyUntil);
                clock.schedule(std::chrono::milliseconds(at - clock.monotonicMs()), nullptr,
                               [this, ask] { ping->answer(ask); });
            };
        }
        QObject::connect(&pasteboard, &Pasteboard::changed, [this] {
            if (holdsCopy && !copying) {
                holdsCopy = false;
                takeBackLater(copiedAt, [this] { makeCopy(copy); });
            }
        });
        pasteboard.onSetSelection = [this] {
            if (!holdsPrimary)
                return;
            holdsPrimary = false;
            takeBackLater(selectedAt, [this] { select(selStart, selLen); });
        };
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

    // A selection made by the user is also the PRIMARY selection, when it puts them there.
    void select(int start, int len)
    {
        selStart = start;
        selLen = len;
        if (len > 0 && selectionOnPrimary) {
            pasteboard.primary = text.mid(start, len);
            pasteboard.primaryOwnerWindow = window;
            pasteboard.primaryOurs = false;
            holdsPrimary = true;
            selectedAt = clock.monotonicMs();
        }
    }

    void makeCopy(const Pasteboard::Items &items)
    {
        copying = true;
        pasteboard.externalCopy(items);
        copying = false;
        copy = items;
        holdsCopy = true;
    }

    // Pings asked now are answered after the next turn of its loop.
    void takeBackLater(qint64 madeAt, const std::function<void()> &takeBack)
    {
        if (takeBacks <= 0 || clock.monotonicMs() - madeAt >= takeBackWithinMs)
            return;
        --takeBacks;
        if (takeBackAfterMs == 0) {
            takeBack();
            return;
        }
        busyUntil = std::max(busyUntil, clock.monotonicMs() + 1);
        clock.schedule(std::chrono::milliseconds(takeBackAfterMs), nullptr, takeBack);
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
        if ((p.character == QLatin1String("right") || p.character == QLatin1String("left"))
            && p.modifiers == KeyEvents::Shift && !terminal) {
            const int anchor = selectedBackward ? selStart + selLen : selStart;
            int moving = selectedBackward ? selStart : selStart + selLen;
            QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
            characters.setPosition(moving);
            const qsizetype to = (p.character == QLatin1String("right")) != rightToLeft ? characters.toNextBoundary()
                                                                                        : characters.toPreviousBoundary();
            if (to >= 0)
                moving = int(to);
            selectedBackward = moving < anchor;
            select(std::min(anchor, moving), std::abs(moving - anchor));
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
            if (believesOwner && ownerCheckDelayMs >= 0) {
                // Copied to the clipboard it still believes its own: nothing reaches us.
                if (takesBackBare) {
                    // Its own take: from then on it does hold the clipboard.
                    clock.schedule(std::chrono::milliseconds(copyDelayMs), nullptr, [this] {
                        believesOwner = false;
                        pasteboard.externalCopy({});
                    });
                }
                return;
            }
            QString sel = text.mid(selStart, selLen);
            if (sel.isEmpty() && copiesLineWithoutSelection) {
                const qsizetype from = selStart > 0 ? text.lastIndexOf(u'\n', selStart - 1) + 1 : 0;
                const qsizetype to = text.indexOf(u'\n', selStart);
                sel = text.mid(from, to < 0 ? -1 : to - from) + QLatin1Char('\n');
            }
            if (sel.isEmpty())
                return;
            Pasteboard::Items items{{Pasteboard::plainType, sel.toUtf8()}};
            if (!html.isEmpty())
                items.prepend({Pasteboard::htmlType, html.toUtf8()});
            if (copies && selLen > 0)
                items = *copies;
            if (copyBlocksLoop)
                busyUntil = std::max(busyUntil, clock.monotonicMs() + copyDelayMs);
            clock.schedule(std::chrono::milliseconds(copyDelayMs), nullptr, [this, items] {
                makeCopy(items);
                copiedAt = clock.monotonicMs();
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
