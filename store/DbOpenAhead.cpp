#include "store/DbOpenAhead.h"

#include "platform/Platform.h"
#include "store/MasterKey.h"

DbOpenAhead::~DbOpenAhead()
{
    Wait();
}

void DbOpenAhead::Start(const QString& path, const QString& password)
{
    // A file under a master password waits for the password; nothing can be derived ahead.
    if (Started() || platform::fileSize(path.toStdString()) <= 0 ||
        MasterKey::HasMark(MasterKey::ReadFileHead(path)))
        return;
    m_path = path;
    m_conn.SetDatabase(path);
    m_conn.SetPassword(password);
    m_thread = std::thread([this] {
        try {
            m_conn.OpenExisting();
            m_opened = true;
        } catch (...) {
            // Reported by the caller's own open.
        }
    });
}

void DbOpenAhead::Wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool DbOpenAhead::TakeOver(const QString& path, DbConnection& target)
{
    Wait();
    if (!m_opened || path != m_path)
        return false;
    m_opened = false;
    target.TakeOver(m_conn);
    return true;
}
