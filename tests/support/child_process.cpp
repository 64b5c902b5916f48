// Forked child processes for tests.
#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Loops because write may accept fewer bytes than asked; a zero or negative return ends with false
// and leaves the rest unsent.
bool writeAll(int fd, const void *data, size_t size)
{
    const auto *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n <= 0) {
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Once every write end of the pipe is closed, read returns 0, so a peer that has exited gives
// false rather than a short buffer.
bool readAll(int fd, void *data, size_t size)
{
    auto *bytes = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t n = read(fd, bytes, size);
        if (n <= 0) {
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

void Channel::send(char signal) const
{
    writeAll(writeFd_, &signal, 1);
}

char Channel::receive() const
{
    char signal = '\0';
    return readAll(readFd_, &signal, 1) ? signal : '\0';
}

void Channel::sendText(const std::string &text) const
{
    // Frames text as a 4-byte length in host byte order, then the bytes; receiveText reads the
    // same layout, and both ends run on the same machine after fork.
    const auto length = static_cast<std::uint32_t>(text.size());
    writeAll(writeFd_, &length, sizeof length);
    writeAll(writeFd_, text.data(), text.size());
}

std::string Channel::receiveText() const
{
    std::uint32_t length = 0;
    if (!readAll(readFd_, &length, sizeof length)) {
        return {};
    }
    // A received length of 5 sizes the string to 5 before the second read fills it; if that read
    // falls short, the result is empty.
    std::string text(length, '\0');
    return readAll(readFd_, text.data(), length) ? text : std::string();
}

ChildProcess::ChildProcess(const std::function<int(const Channel &)> &body)
{
    if (pipe(toChild_) != 0 || pipe(toParent_) != 0) {
        std::abort();
    }
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ < 0) {
        std::abort();
    }
    if (pid_ == 0) {
        // The child keeps only the read end of toChild_ and the write end of toParent_; otherwise
        // its own copies would keep a pipe open and the other side would never see end of file.
        close(toChild_[1]);
        close(toParent_[0]);
        const int result = body(Channel(toChild_[0], toParent_[1]));
        std::fflush(nullptr);
        // _exit skips atexit handlers and static destructors copied from the parent, so only the
        // parent runs them.
        _exit(result);
    }
    close(toChild_[0]);
    close(toParent_[1]);
    channel_ = Channel(toParent_[0], toChild_[1]);
}

ChildProcess::~ChildProcess()
{
    // An unwaited child is killed and reaped here, so no stray process or zombie outlives the
    // object.
    if (!waited_) {
        kill(SIGKILL);
        wait();
    }
    close(toChild_[1]);
    close(toParent_[0]);
}

int ChildProcess::wait()
{
    if (!waited_) {
        int status = 0;
        pid_t reaped = -1;
        do {
            reaped = waitpid(pid_, &status, 0);
        } while (reaped < 0 && errno == EINTR);
        // exit(3) gives 3, death by SIGKILL gives 128 + 9 = 137, and a failed waitpid gives -1.
        status_ = reaped < 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        waited_ = true;
    }
    return status_;
}

void ChildProcess::kill(int signal) const
{
    ::kill(pid_, signal);
}

int runInChild(const std::function<int(const Channel &)> &body)
{
    ChildProcess child(body);
    return child.wait();
}

bool becomeNobody()
{
    constexpr uid_t nobody = 65534;
    return setgid(nobody) == 0 && setuid(nobody) == 0 && geteuid() == nobody;
}
