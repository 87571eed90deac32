/*
 * Sorts the application in front into personal, work, email or other by looking its identifier up
 * in fixed sets. detectCurrentContext() asks the active window for the identifier and hands it to
 * contextForApplicationId(), which does the lookups and can also be called directly with an
 * identifier. Each kind has a macOS set and a Linux set, and both are consulted on every platform.
 * The sets are const and filled by the constructor, so the answer for a given identifier does not
 * change during a run.
 */
#include "AppContextService.h"

#include "platform/ActiveWindow.h"
#include "platform/Platform.h"

// Fills the sets in the initialiser list because const members cannot be assigned later. The
// window pointer is kept as given and used on each detection, so the object behind it must outlive
// the service; null is allowed and makes detectCurrentContext() return `other`.
AppContextService::AppContextService(const ActiveWindow *activeWindow)
    : personalApps{
          QStringLiteral("com.apple.MobileSMS"),
          QStringLiteral("net.whatsapp.WhatsApp"),
          QStringLiteral("org.telegram.Telegram"),
          QStringLiteral("com.facebook.Messenger"),
          QStringLiteral("com.viber.osx"),
          QStringLiteral("com.tencent.xinWeChat"),
          QStringLiteral("im.riot.app"),
          QStringLiteral("com.hnc.Discord"),
      },
      workApps{
          QStringLiteral("com.tinyspeck.slackmacgap"),
          QStringLiteral("com.microsoft.teams"),
          QStringLiteral("com.microsoft.teams2"),
          QStringLiteral("us.zoom.xos"),
          QStringLiteral("com.atlassian.stride"),
          QStringLiteral("com.cisco.webexmeetingsapp"),
          QStringLiteral("com.skype.skype"),
          QStringLiteral("com.google.hangouts"),
          QStringLiteral("com.google.chat"),
      },
      emailApps{
          QStringLiteral("com.apple.mail"),
          QStringLiteral("com.google.Gmail"),
          QStringLiteral("com.microsoft.Outlook"),
          QStringLiteral("com.readdle.smartemail-Mac"),
          QStringLiteral("com.freron.MailMate"),
          QStringLiteral("com.superhuman.mail"),
          QStringLiteral("com.postbox-inc.postbox"),
          QStringLiteral("com.troupe.gitter.mac"),
          QStringLiteral("com.Airmail.Airmail3"),
          QStringLiteral("com.mimestream.Mimestream"),
      },
      // Only applications of the lists above that ship a Linux build; the rest are web-only or
      // macOS-only. Documented in docs/ARCHITECTURE.md.
      linuxPersonalApps{
          QStringLiteral("TelegramDesktop"),      // Telegram: WM_CLASS
          QStringLiteral("telegram-desktop"),     // executable
          QStringLiteral("org.telegram.desktop"), // desktop / Flatpak id
          QStringLiteral("ViberPC"),              // Viber: WM_CLASS
          QStringLiteral("Viber"),                // executable
          QStringLiteral("com.viber.Viber"),      // Flatpak id
          QStringLiteral("wechat"),               // WeChat: WM_CLASS, executable
          QStringLiteral("com.tencent.WeChat"),   // Flatpak id
          QStringLiteral("Element"),              // Element: WM_CLASS
          QStringLiteral("element-desktop"),      // executable, desktop id
          QStringLiteral("im.riot.Riot"),         // Flatpak id
          QStringLiteral("discord"),              // Discord: WM_CLASS
          QStringLiteral("Discord"),              // executable
          QStringLiteral("com.discordapp.Discord"), // Flatpak id
      },
      linuxWorkApps{
          QStringLiteral("Slack"),                     // Slack: WM_CLASS
          QStringLiteral("slack"),                     // executable
          QStringLiteral("com.slack.Slack"),           // Flatpak id
          QStringLiteral("Microsoft Teams - Preview"), // Teams: WM_CLASS
          QStringLiteral("teams"),                     // executable
          QStringLiteral("zoom"),                      // Zoom: WM_CLASS, executable
          QStringLiteral("us.zoom.Zoom"),              // Flatpak id
          QStringLiteral("CiscoCollabHost"),           // Webex: executable
          QStringLiteral("Skype"),                     // Skype: WM_CLASS
          QStringLiteral("skypeforlinux"),             // executable
          QStringLiteral("com.skype.Client"),          // Flatpak id
      },
      linuxEmailApps{},
      m_activeWindow(activeWindow)
{
}

AppContextService &AppContextService::shared()
{
    // Built on the first call, with the active window that the platform holds at that moment.
    // Replacing the platform's pointer afterwards has no effect on this instance.
    static AppContextService instance(Platform::current().activeWindow);
    return instance;
}

AppContext AppContextService::detectCurrentContext() const
{
    // A missing ActiveWindow and a desktop with no window in front both end up as nullopt, so one
    // check below covers them.
    const auto window = m_activeWindow ? m_activeWindow->current() : std::nullopt;
    if (!window)
        return AppContext::other;
    return contextForApplicationId(window->applicationId);
}

// The first matching kind wins, in the order personal, work, email, so an identifier added to two
// kinds would count as the earlier one. For example, "com.slack.Slack" misses both personal sets,
// is found in linuxWorkApps and gives `work`, while "com.slack.slack" differs in case, matches
// nothing and gives `other`.
AppContext AppContextService::contextForApplicationId(const QString &applicationId) const
{
    // A window can be in front without having an identifier; it is answered here without any
    // lookups.
    if (applicationId.isEmpty())
        return AppContext::other;
    if (personalApps.contains(applicationId) || linuxPersonalApps.contains(applicationId))
        return AppContext::personal;
    if (workApps.contains(applicationId) || linuxWorkApps.contains(applicationId))
        return AppContext::work;
    // linuxEmailApps is built empty, so `email` currently comes from the identifiers in emailApps
    // alone.
    if (emailApps.contains(applicationId) || linuxEmailApps.contains(applicationId))
        return AppContext::email;
    // Unlisted applications land here. To classify a new one, add every name it may report, since
    // there is no prefix or partial matching.
    return AppContext::other;
}
