#include "store/BusyCursor.h"

namespace
{
BusyCursor::Hook g_hook = nullptr;
}

void BusyCursor::SetHook(Hook hook)
{
    g_hook = hook;
}

BusyCursor::BusyCursor() : m_hook(g_hook)
{
    if (m_hook)
        m_hook(true);
}

BusyCursor::~BusyCursor()
{
    if (m_hook)
        m_hook(false);
}
