#include "ActionHandoffs.h"

#include "platform/Log.h"
#include "speech/stt/SimpleSTTService.h"
#include "speech/tts/TTSCoordinator.h"
#include "speech/tts/TTSPlayerWindowController.h"

void ReadAloudHandoff::showPlayer()
{
    TTSPlayerWindowController::shared().show();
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

void UnavailableHandoffs::showPlayer()
{
}

QCoro::Task<void> UnavailableHandoffs::speakSelectedText()
{
    qCInfo(lcGeneral, "Text-to-speech is not available in this build");
    co_return;
}

QCoro::Task<void> UnavailableHandoffs::toggleRecording()
{
    qCInfo(lcGeneral, "Speech-to-text is not available in this build");
    co_return;
}

QCoro::Task<bool> UnavailableHandoffs::extractTodos(CancelToken::Ptr)
{
    qCInfo(lcGeneral, "Extract to-dos is not available in this build");
    co_return false;
}
