#include "exchange/ImportHooks.h"

bool ImportHooks::File(int index, int count, const QString& path)
{
    m_file = index;
    m_files = count;
    m_path = path;
    return report(0, 0);
}

bool ImportHooks::Entries(int done, int total)
{
    return report(done, total);
}

bool ImportHooks::AskKey(const QString& path, bool wrongBefore, QString* key) const
{
    return m_askKey && !Stopped() && m_askKey(path, wrongBefore, key);
}

bool ImportHooks::report(int entry, int entries)
{
    if (m_progress && !m_progress(m_file, m_files, m_path, entry, entries))
        m_stopped = true;
    return !Stopped();
}
