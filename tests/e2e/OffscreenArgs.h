// The command line of an end-to-end driver with "-platform offscreen" put first, for QApplication:
// the drivers show no window of their own on the display the client uses.
#pragma once

#include <vector>

class OffscreenArgs
{
public:
    OffscreenArgs(int argc, char** argv) : m_args(argv, argv + argc)
    {
        m_args.insert(m_args.begin() + 1, {m_flag, m_value});
        m_argc = static_cast<int>(m_args.size());
        m_args.push_back(nullptr);
    }
    OffscreenArgs(const OffscreenArgs&) = delete;
    OffscreenArgs& operator=(const OffscreenArgs&) = delete;

    // QApplication keeps both: this object must outlive it.
    int& argc() { return m_argc; }
    char** argv() { return m_args.data(); }

private:
    char m_flag[10] = "-platform";
    char m_value[10] = "offscreen";
    std::vector<char*> m_args;
    int m_argc = 0;
};
