#pragma once

#include "platform/LoginItem.h"

#include <QString>

// Launch at login through an XDG autostart entry: $XDG_CONFIG_HOME/autostart/quorvane.desktop,
// written atomically. The state is read back from that file.
class XdgLoginItem : public LoginItem {
public:
    // Empty arguments: the standard autostart directory and the running binary.
    explicit XdgLoginItem(QString autostartDir = {}, QString binaryPath = {});

    void registerApp() override;
    void unregisterApp() override;
    bool isRegistered() const override;

    QString filePath() const;

private:
    QString m_dir;
    QString m_binary;
};
