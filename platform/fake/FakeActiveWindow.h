/*
 * Reports whatever is in the public info field, or nothing while it is unset.
 */
#pragma once

#include "platform/ActiveWindow.h"

class FakeActiveWindow : public ActiveWindow {
public:
    std::optional<Info> current() const override { return info; }
    std::optional<Info> info;
};
