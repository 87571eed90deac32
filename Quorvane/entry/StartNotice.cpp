/*
 * Builds a one-button warning whose text is the notice, unchanged.
 */
#include "StartNotice.h"

Alert StartNotice::settingsUnreadable(const QString &notice)
{
    return Alert{Alert::Style::warning, QStringLiteral("Settings Could Not Be Read"), notice,
                 {QStringLiteral("OK")}};
}
