/*
 * Maps reading modes, playback speeds and errors to raw values and to the wording shown for them.
 * The two fromRawValue() functions search allCases() and compare rawValue(), so a case has to
 * appear in both to be found. TTSError chooses its texts by its case and fills in the message or
 * numbers it carries. Most switches name their cases without a default, which lets a compiler warn
 * when a new one is not handled; the return after such a switch serves values outside the enum.
 */
#include "TTSTypes.h"

namespace TTSModes {

// A mode left out here could still be turned into text, but fromRawValue() would no longer find
// it.
QList<TTSMode> allCases()
{
    return {TTSMode::full, TTSMode::summary, TTSMode::podcast};
}

// TTSPreprocessor sends these strings as the request's "mode", so changing one changes what the
// service receives.
QString rawValue(TTSMode mode)
{
    switch (mode) {
    case TTSMode::full: return QStringLiteral("full");
    case TTSMode::summary: return QStringLiteral("summary");
    case TTSMode::podcast: return QStringLiteral("podcast");
    }
    return {};
}

// The match is exact and respects case: "summary" gives the summary mode, while its label
// "Summary" gives none.
std::optional<TTSMode> fromRawValue(const QString &raw)
{
    for (TTSMode m : allCases()) {
        if (rawValue(m) == raw)
            return m;
    }
    return std::nullopt;
}

QString label(TTSMode mode)
{
    switch (mode) {
    case TTSMode::full: return QStringLiteral("Full Text");
    case TTSMode::summary: return QStringLiteral("Summary");
    case TTSMode::podcast: return QStringLiteral("Podcast");
    }
    return {};
}

QString symbol(TTSMode mode)
{
    switch (mode) {
    case TTSMode::full: return QStringLiteral("doc.text");
    case TTSMode::summary: return QStringLiteral("list.bullet.rectangle");
    case TTSMode::podcast: return QStringLiteral("mic.fill");
    }
    return {};
}

QString description(TTSMode mode)
{
    switch (mode) {
    case TTSMode::full: return QStringLiteral("Read the complete text as-is");
    case TTSMode::summary: return QStringLiteral("Listen to a concise summary with key points");
    case TTSMode::podcast: return QStringLiteral("Listen as a two-person podcast conversation");
    }
    return {};
}

} // namespace TTSModes

namespace TTSPlaybackSpeeds {

// Listed from slowest to fastest. The underscore in double_ is there because double is a C++
// keyword.
QList<TTSPlaybackSpeed> allCases()
{
    return {TTSPlaybackSpeed::slow, TTSPlaybackSpeed::normal, TTSPlaybackSpeed::fast, TTSPlaybackSpeed::faster,
            TTSPlaybackSpeed::double_};
}

// These five values are exact in binary floating point, and fromRawValue() depends on that.
float rawValue(TTSPlaybackSpeed speed)
{
    switch (speed) {
    case TTSPlaybackSpeed::slow: return 0.75f;
    case TTSPlaybackSpeed::normal: return 1.0f;
    case TTSPlaybackSpeed::fast: return 1.25f;
    case TTSPlaybackSpeed::faster: return 1.5f;
    case TTSPlaybackSpeed::double_: return 2.0f;
    }
    // A value outside the enum plays at normal speed; a zero would be no usable rate.
    return 1.0f;
}

std::optional<TTSPlaybackSpeed> fromRawValue(double raw)
{
    for (TTSPlaybackSpeed s : allCases()) {
        // The float is widened and compared exactly. That works for 1.25, which float and double
        // hold alike, but a speed of 1.1 would never match, since 1.1f widened to double differs
        // from the double 1.1. Values between the steps, such as 1.3, give none; there is no
        // rounding to the nearest speed.
        if (double(rawValue(s)) == raw)
            return s;
    }
    return std::nullopt;
}

// Written out by hand, not formatted from rawValue(), so a changed speed needs its label changed
// here too.
QString label(TTSPlaybackSpeed speed)
{
    switch (speed) {
    case TTSPlaybackSpeed::slow: return QStringLiteral("0.75x");
    case TTSPlaybackSpeed::normal: return QStringLiteral("1x");
    case TTSPlaybackSpeed::fast: return QStringLiteral("1.25x");
    case TTSPlaybackSpeed::faster: return QStringLiteral("1.5x");
    case TTSPlaybackSpeed::double_: return QStringLiteral("2x");
    }
    return {};
}

} // namespace TTSPlaybackSpeeds

// The payload fields change meaning with the case: m_number is a character count for textTooLong
// and a status code for synthesisApiFailed. Cases without a payload return a fixed sentence.
QString TTSError::errorDescription() const
{
    switch (m_case) {
    case textCaptureFailed: return QStringLiteral("Failed to capture text: ") + m_message;
    case textTooLong:
        // For 60000 characters against a limit of 50000 this reads "Text too long (60000
        // characters). Maximum is 50000."
        return QStringLiteral("Text too long (%1 characters). Maximum is %2.").arg(m_number).arg(m_limit);
    case preprocessingFailed: return QStringLiteral("Failed to process text: ") + m_message;
    case unsupportedLanguage: return QStringLiteral("Unsupported language: ") + m_message;
    // The message is appended after arg() has run, so a "%1" inside it is not taken for a
    // placeholder.
    case synthesisApiFailed: return QStringLiteral("Speech synthesis failed (%1): ").arg(m_number) + m_message;
    case synthesisNetworkError: return QStringLiteral("Network error: ") + m_message;
    case voiceNotAvailable: return QStringLiteral("Voice not available: ") + m_message;
    case audioEngineSetupFailed: return QStringLiteral("Audio setup failed: ") + m_message;
    // Shown without a prefix, so whoever raises this case must supply a complete sentence, as
    // TTSStateManager::transition() does.
    case unknown: return m_message;
    case emptyText: return QStringLiteral("No text to speak");
    case preprocessingTimeout: return QStringLiteral("Text processing timed out");
    case preprocessingUnauthorized: return QStringLiteral("Please log in to use text-to-speech");
    case podcastTextTooShort: return QStringLiteral("Text is too short for podcast format");
    case synthesisProviderUnavailable: return QStringLiteral("Speech synthesis service unavailable");
    case invalidAudioData: return QStringLiteral("Invalid audio data received");
    case playbackInterrupted: return QStringLiteral("Playback was interrupted");
    case invalidAudioFormat: return QStringLiteral("Invalid audio format");
    case cancelled: return QStringLiteral("Operation cancelled");
    case notAuthenticated: return QStringLiteral("Please log in to use text-to-speech");
    }
    return {};
}

// Advice depends on the case alone, not on the message or numbers. Callers must be ready for none,
// which is what a cancelled operation gives because there is nothing to recover from.
std::optional<QString> TTSError::recoverySuggestion() const
{
    const QString checkConnection = QStringLiteral("Check your internet connection and try again.");
    const QString tryAgain = QStringLiteral("Please try again.");
    const QString restart = QStringLiteral("Restart the app and try again.");
    const QString logIn = QStringLiteral("Log in to your account and try again.");
    switch (m_case) {
    case textCaptureFailed: return QStringLiteral("Make sure a text field is focused and try again.");
    case textTooLong: return QStringLiteral("Select a smaller portion of text.");
    case preprocessingFailed: return checkConnection;
    case unsupportedLanguage: return QStringLiteral("Try with text in a supported language.");
    case synthesisApiFailed: return QStringLiteral("Please try again. If the problem persists, contact support.");
    case synthesisNetworkError: return checkConnection;
    case voiceNotAvailable: return QStringLiteral("Try a different voice or language.");
    case audioEngineSetupFailed: return restart;
    case unknown: return tryAgain;
    case emptyText: return QStringLiteral("Select some text and try again.");
    case preprocessingTimeout: return checkConnection;
    case preprocessingUnauthorized: return logIn;
    case podcastTextTooShort:
        // The 150 here is only wording. In TTSPreprocessor this error comes from the service's
        // PODCAST_TEXT_TOO_SHORT reply, not from a word count of its own, so the two have to be
        // kept in step by hand.
        return QStringLiteral("Select more text (at least 150 words) for podcast format, or use Full Text mode.");
    case synthesisProviderUnavailable:
        return QStringLiteral("The speech service is temporarily unavailable. Please try again later.");
    case invalidAudioData: return tryAgain;
    case playbackInterrupted: return QStringLiteral("Press play to resume.");
    case invalidAudioFormat: return restart;
    case cancelled: return std::nullopt;
    case notAuthenticated: return logIn;
    }
    return std::nullopt;
}

// A short heading that leaves out the payload, so two errors of the same case share it even when
// their messages differ. preprocessingUnauthorized and notAuthenticated also read alike here, in
// the description and in the advice; debugName() is what tells them apart.
QString TTSError::title() const
{
    switch (m_case) {
    case textCaptureFailed: return QStringLiteral("Can't capture text");
    case textTooLong: return QStringLiteral("Text too long");
    case preprocessingFailed: return QStringLiteral("Processing failed");
    case unsupportedLanguage: return QStringLiteral("Unsupported language");
    case synthesisApiFailed: return QStringLiteral("Speech failed");
    case synthesisNetworkError: return QStringLiteral("Network error");
    case voiceNotAvailable: return QStringLiteral("Voice unavailable");
    case audioEngineSetupFailed: return QStringLiteral("Audio setup failed");
    case unknown: return QStringLiteral("Something went wrong");
    case emptyText: return QStringLiteral("No text selected");
    case preprocessingTimeout: return QStringLiteral("Processing timeout");
    case preprocessingUnauthorized: return QStringLiteral("Please log in");
    case podcastTextTooShort: return QStringLiteral("Text too short for podcast");
    case synthesisProviderUnavailable: return QStringLiteral("Service unavailable");
    case invalidAudioData: return QStringLiteral("Invalid audio");
    case playbackInterrupted: return QStringLiteral("Playback interrupted");
    case invalidAudioFormat: return QStringLiteral("Invalid format");
    case cancelled: return QStringLiteral("Cancelled");
    case notAuthenticated: return QStringLiteral("Please log in");
    }
    return {};
}

// The case name with its payload, for instance "textTooLong(characterCount: 60000, limit: 50000)".
// TTSState::name() builds on it, so the message can end up in the state's name as well.
QString TTSError::debugName() const
{
    // Indexed by m_case before the switch runs, so a new case needs its name at the matching
    // position; one inserted elsewhere would shift the names after it.
    static const char *const names[] = {
        "textCaptureFailed", "textTooLong", "preprocessingFailed", "unsupportedLanguage", "synthesisApiFailed",
        "synthesisNetworkError", "voiceNotAvailable", "audioEngineSetupFailed", "unknown", "emptyText",
        "preprocessingTimeout", "preprocessingUnauthorized", "podcastTextTooShort", "synthesisProviderUnavailable",
        "invalidAudioData", "playbackInterrupted", "invalidAudioFormat", "cancelled", "notAuthenticated"};
    const QString name = QString::fromLatin1(names[m_case]);
    switch (m_case) {
    case textTooLong: return QStringLiteral("%1(characterCount: %2, limit: %3)").arg(name).arg(m_number).arg(m_limit);
    // The message goes in last, so that placeholders inside it are not filled by a later arg().
    case synthesisApiFailed: return QStringLiteral("%1(statusCode: %2, message: %3)").arg(name).arg(m_number).arg(m_message);
    case textCaptureFailed:
    case preprocessingFailed:
    case unsupportedLanguage:
    case synthesisNetworkError:
    case voiceNotAvailable:
    case audioEngineSetupFailed:
    case unknown:
        // The two-argument arg() replaces both markers in one pass, so a "%2" within the message
        // stays as it is.
        return QStringLiteral("%1(%2)").arg(name, m_message);
    // Cases with no payload print as the bare name, such as "emptyText". A new case that carries a
    // message would land here and lose it unless it is listed above.
    default: return name;
    }
}
