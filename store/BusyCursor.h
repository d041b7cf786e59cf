// Marks the database layer busy for as long as it lives. What that looks like is the window
// layer's choice (the wait cursor), made through SetHook; without a hook nothing is shown.
#pragma once

class BusyCursor
{
public:
    // Called with true when a busy span begins and with false when it ends; spans may nest.
    using Hook = void (*)(bool busy);
    static void SetHook(Hook hook);

    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    Hook m_hook;
};
