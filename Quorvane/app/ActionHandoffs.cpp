/*
 * Forwards player, reading and recording requests to shared services, keeping just a flag of its
 * own for whether the player was asked for.
 */
#include "ActionHandoffs.h"

#include "speech/stt/SimpleSTTService.h"
#include "speech/tts/TTSCoordinator.h"
#include "speech/tts/TTSPlayerWindowController.h"

void ReadAloudHandoff::showPlayer()
{
    m_playerBuilt = true;
    TTSPlayerWindowController::shared().show();
}

std::optional<QRect> ReadAloudHandoff::playerFrame() const
{
    // Testing the flag first avoids creating the shared window merely to learn that it has no
    // frame.
    return m_playerBuilt ? TTSPlayerWindowController::shared().shownFrame() : std::nullopt;
}

QCoro::Task<void> ReadAloudHandoff::speakSelectedText()
{
    TTSCoordinator::shared().speakSelectedText();
    co_return;
}

void SpeechToTextHandoff::start()
{
    SimpleSTTService::shared();
}

QCoro::Task<void> SpeechToTextHandoff::toggleRecording()
{
    co_await SimpleSTTService::shared().toggleRecording();
}
