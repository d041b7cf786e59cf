// What a reading thread needs from the one who started it: where to report progress, whether to
// stop, and whom to ask for the key of a list under its owner's password. Every call comes from
// the reading thread; the functions given must be safe to call from there.
#pragma once

#include <QString>
#include <atomic>
#include <functional>

class ImportHooks
{
public:
    // file: index of the file being read of `files`; entries done of `entries` in it (0 of 0 when
    // not known). False asks to stop.
    using Progress = std::function<bool(int file, int files, const QString& path, int entry, int entries)>;
    // The key of an mRemoteNG list that the default key does not open; wrongBefore: the key last
    // given did not open it either. False when the user gives none.
    using KeyPrompt = std::function<bool(const QString& path, bool wrongBefore, QString* key)>;

    ImportHooks() = default;
    ImportHooks(Progress progress, KeyPrompt askKey)
        : m_progress(std::move(progress)), m_askKey(std::move(askKey))
    {
    }
    ImportHooks(const ImportHooks&) = delete;
    ImportHooks& operator=(const ImportHooks&) = delete;

    // A new file begins. False (and stopped from then on) when asked to stop.
    bool File(int index, int count, const QString& path);
    // Entries of the current file. False (and stopped) when asked to stop.
    bool Entries(int done, int total);
    bool Stopped() const { return m_stopped.load(); }
    bool CanAskKey() const { return bool(m_askKey); }
    bool AskKey(const QString& path, bool wrongBefore, QString* key) const;

private:
    bool report(int entry, int entries);

    Progress m_progress;
    KeyPrompt m_askKey;
    std::atomic<bool> m_stopped{false};
    int m_file = 0;
    int m_files = 0;
    QString m_path;
};
