#include "ActionHandoffs.h"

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
