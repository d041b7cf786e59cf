// Finding and starting outside programs on Linux: never through a shell, always as an argv list.
#include "platform/Platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform
{

std::intptr_t shellOpen(void* /*ownerWindow*/, const std::string& /*file*/, const std::string& /*parameters*/)
{
    return 0;
}

namespace
{

bool isExecutableFile(const std::string& path)
{
    struct stat st {
    };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Writes all bytes, or fails.
bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void reportAndExit(int fd, int error)
{
    const ssize_t ignored = ::write(fd, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

} // namespace

std::string findProgram(const std::string& name)
{
    if (name.empty())
        return std::string();
    if (name.find('/') != std::string::npos)
        return isExecutableFile(name) ? name : std::string();

    const char* env = std::getenv("PATH");
    const std::string path = env != nullptr ? env : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        std::string dir = path.substr(start, end - start);
        if (dir.empty())
            dir = ".";
        const std::string candidate = dir.back() == '/' ? dir + name : dir + "/" + name;
        if (isExecutableFile(candidate))
            return candidate;
        start = end + 1;
    }
    return std::string();
}

namespace
{

// Closes every descriptor from `from` upwards (after fork: async-signal-safe calls only).
void closeFrom(int from)
{
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, static_cast<unsigned>(from), ~0U, 0U) == 0)
        return;
#endif
    const long max = ::sysconf(_SC_OPEN_MAX);
    for (int fd = from; fd < (max > 0 ? max : 1024); ++fd)
        ::close(fd);
}

// The watcher's life after it has started the program: forwards the program's output until the
// program and every process that shares the pipe have closed it, then ends as the program ended.
[[noreturn]] void watch(pid_t child, int fromChild, int toParent)
{
    // Once we are gone our end is closed: the output then goes nowhere, and no signal ends the
    // watcher or the program for it.
    struct sigaction ignore {
    };
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, nullptr);
    char buffer[4096];
    bool forwarding = true;
    for (;;) {
        const ssize_t n = ::read(fromChild, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (forwarding && !writeAll(toParent, buffer, static_cast<std::size_t>(n)))
            forwarding = false;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(toParent);
    if (WIFSIGNALED(status)) {
        struct sigaction dfl {
        };
        dfl.sa_handler = SIG_DFL;
        ::sigaction(WTERMSIG(status), &dfl, nullptr);
        ::kill(::getpid(), WTERMSIG(status));
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 255);
}

bool spawn(const std::string& program, const std::vector<std::string>& args, const std::string& stdinData,
           WatchedProcess* watched, std::string* error)
{
    auto fail = [error](const std::string& what, int code) {
        if (error != nullptr)
            *error = what + ": " + std::strerror(code);
        return false;
    };

    // Everything the children need is prepared here: after fork only async-signal-safe calls.
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const bool searchPath = program.find('/') == std::string::npos;

    // Standard input: the data is put into the pipe before the child exists, so the parent never
    // blocks on a child that does not read and never gets SIGPIPE from one that has quit.
    int inPipe[2] = {-1, -1};
    if (!stdinData.empty()) {
        if (::pipe2(inPipe, O_CLOEXEC) != 0)
            return fail("pipe", errno);
        const int flags = ::fcntl(inPipe[1], F_GETFL);
        ::fcntl(inPipe[1], F_SETFL, flags | O_NONBLOCK);
        const bool written = writeAll(inPipe[1], stdinData.data(), stdinData.size());
        const int writeError = errno;
        ::close(inPipe[1]);
        if (!written) {
            ::close(inPipe[0]);
            return fail("standard input", writeError);
        }
    }

    // The program's output, when it is watched: from the program to the watcher, and from the
    // watcher to us.
    int outPipe[2] = {-1, -1};
    int watchPipe[2] = {-1, -1};
    auto closeAll = [&] {
        for (int fd : {inPipe[0], outPipe[0], outPipe[1], watchPipe[0], watchPipe[1]}) {
            if (fd >= 0)
                ::close(fd);
        }
    };
    if (watched != nullptr && (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(watchPipe, O_CLOEXEC) != 0)) {
        const int e = errno;
        closeAll();
        return fail("pipe", e);
    }

    // Reports exec failures: closed on a successful exec, so EOF means started.
    int errPipe[2];
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        const int e = errno;
        closeAll();
        return fail("pipe", e);
    }

    const pid_t middle = ::fork();
    if (middle < 0) {
        const int e = errno;
        ::close(errPipe[0]);
        ::close(errPipe[1]);
        closeAll();
        return fail("fork", e);
    }

    if (middle == 0) {
        // A session of its own, then a grandchild that the init process adopts: the client
        // outlives us and is never a zombie of ours.
        ::close(errPipe[0]);
        if (::setsid() < 0)
            reportAndExit(errPipe[1], errno);
        const pid_t child = ::fork();
        if (child < 0)
            reportAndExit(errPipe[1], errno);
        if (child > 0) {
            if (watched == nullptr)
                ::_exit(0);
            // The watcher keeps only its two pipe ends: nothing else of ours (the display
            // connection, the database) stays open for as long as the program runs.
            const int from = ::fcntl(outPipe[0], F_DUPFD, 10);
            const int to = ::fcntl(watchPipe[1], F_DUPFD, 10);
            if (from < 0 || to < 0 || ::dup2(from, 3) < 0 || ::dup2(to, 4) < 0)
                ::_exit(255);
            closeFrom(5);
            watch(child, 3, 4);
        }

        const int inFd = inPipe[0] >= 0 ? inPipe[0] : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (inFd < 0 || ::dup2(inFd, STDIN_FILENO) < 0)
            reportAndExit(errPipe[1], errno);
        // FreeRDP echoes settings of the file it does not use, the protected password among
        // them: its output never reaches our terminal or session log.
        // Watched, it goes to the watcher instead, which hands it to us to read.
        const int outFd = watched != nullptr ? outPipe[1] : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (outFd < 0 || ::dup2(outFd, STDOUT_FILENO) < 0 || ::dup2(outFd, STDERR_FILENO) < 0)
            reportAndExit(errPipe[1], errno);

        struct sigaction dfl {
        };
        dfl.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &dfl, nullptr);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
#ifdef SYS_close_range
        // Descriptors of ours that lack close-on-exec do not leak into the client.
        ::syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */);
#endif
        if (searchPath)
            ::execvp(argv[0], argv.data());
        else
            ::execv(argv[0], argv.data());
        reportAndExit(errPipe[1], errno);
    }

    ::close(errPipe[1]);
    if (inPipe[0] >= 0)
        ::close(inPipe[0]);
    if (watched != nullptr) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        ::close(watchPipe[1]);
    }

    int childError = 0;
    ssize_t n;
    do {
        n = ::read(errPipe[0], &childError, sizeof childError);
    } while (n < 0 && errno == EINTR);
    ::close(errPipe[0]);

    if (watched == nullptr) {
        int status = 0;
        while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
        }
    }

    if (n == static_cast<ssize_t>(sizeof childError)) {
        if (watched != nullptr) {
            ::close(watchPipe[0]);
            int status = 0;
            while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
            }
        }
        return fail(program, childError);
    }
    if (watched != nullptr) {
        ::fcntl(watchPipe[0], F_SETFL, ::fcntl(watchPipe[0], F_GETFL) | O_NONBLOCK);
        watched->pid = middle;
        watched->outputFd = watchPipe[0];
    }
    return true;
}

} // namespace

bool spawnDetached(const std::string& program, const std::vector<std::string>& args,
                   const std::string& stdinData, std::string* error)
{
    return spawn(program, args, stdinData, nullptr, error);
}

bool spawnWatched(const std::string& program, const std::vector<std::string>& args,
                  const std::string& stdinData, WatchedProcess* watched, std::string* error)
{
    return spawn(program, args, stdinData, watched, error);
}

bool readAvailable(int fd, std::string* out)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out->append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

void closeDescriptor(int fd)
{
    ::close(fd);
}

bool reapWatcher(int pid, int* exitCode)
{
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0)
        return false;
    if (r < 0) {
        *exitCode = 255; // already reaped elsewhere: nothing more to learn
        return true;
    }
    *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return true;
}

} // namespace platform
