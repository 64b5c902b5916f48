// A forked child process with a two-way channel, for tests of what crosses process boundaries.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

// The child's end or the parent's end of the channel.
class Channel {
public:
    Channel(int readFd, int writeFd) : readFd_(readFd), writeFd_(writeFd) {}
    void send(char signal) const;
    // '\0' when the other side has gone.
    char receive() const;
    void sendText(const std::string &text) const;
    // Empty when the other side has gone.
    std::string receiveText() const;

private:
    int readFd_;
    int writeFd_;
};

class ChildProcess {
public:
    // Forks; the child runs body and ends with _exit(body's result). Standard output is flushed first
    // so the child does not repeat the parent's buffered text.
    explicit ChildProcess(const std::function<int(const Channel &)> &body);
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    const Channel &channel() const { return channel_; }
    pid_t pid() const { return pid_; }
    // The exit status, or 128 + the signal that ended the child.
    int wait();
    void kill(int signal) const;

private:
    pid_t pid_ = -1;
    int toChild_[2] = {-1, -1};
    int toParent_[2] = {-1, -1};
    Channel channel_{-1, -1};
    bool waited_ = false;
    int status_ = -1;
};

// Runs body in a child and returns its exit status.
int runInChild(const std::function<int(const Channel &)> &body);

// Drops root for the nobody user (65534); false when that is not possible.
bool becomeNobody();
