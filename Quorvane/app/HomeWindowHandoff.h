#pragma once

// How the app model brings up the home window without knowing it (the window lives above app/).
class HomeWindowHandoff {
public:
    virtual ~HomeWindowHandoff() = default;
    // Shows the home window on the Tasks page: brought forward and switched when it is open,
    // built on that page when it is not.
    virtual void showTasks() = 0;
};
