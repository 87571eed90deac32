#pragma once

#include "ai/WritingStyle.h"

#include <QSet>
#include <QString>

class ActiveWindow;

// Classifies the application in front by its identifier (exact, case-sensitive match).
class AppContextService {
public:
    explicit AppContextService(const ActiveWindow *activeWindow);
    static AppContextService &shared();

    // macOS bundle identifiers of the applications of each kind.
    const QSet<QString> personalApps;
    const QSet<QString> workApps;
    const QSet<QString> emailApps;
    // The Linux builds of the same applications, as the active window names them: WM_CLASS class,
    // executable name, or desktop / Flatpak id.
    const QSet<QString> linuxPersonalApps;
    const QSet<QString> linuxWorkApps;
    const QSet<QString> linuxEmailApps;

    // The kind of the frontmost application; `other` when nothing is in front or it has no id.
    AppContext detectCurrentContext() const;
    AppContext contextForApplicationId(const QString &applicationId) const;

private:
    const ActiveWindow *m_activeWindow;
};
