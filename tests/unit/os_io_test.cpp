// Atomic file replacement, host:port splitting and the socket time-outs of the OS layer.
#include "os_test_env.h"
#include "platform/os/os_io.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

TEST(AtomicFile, AbortedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    ostest::TempFolder dir;
    dir.Write("record.db", "old");
    {
        os::AtomicFile file;
        ASSERT_TRUE(file.Open(dir.File("record.db")));
        ASSERT_TRUE(file.Write("new content"));
        // destroyed without Commit: an interrupted copy
    }
    EXPECT_EQ(ostest::ReadWholeFile(dir.File("record.db")), "old");
    // One name left means no temporary file remains after an uncommitted write.
    EXPECT_EQ(os::FolderNames(dir.path()).size(), 1u);

    ASSERT_TRUE(os::WriteFileAtomic(dir.File("record.db"), "new content"));
    EXPECT_EQ(ostest::ReadWholeFile(dir.File("record.db")), "new content");
    EXPECT_EQ(os::FolderNames(dir.path()).size(), 1u);
}

TEST(AtomicFile, UnwritableFolderFails) {
    EXPECT_FALSE(os::WriteFileAtomic("/nonexistent-folder/x", "data"));
}

TEST(MakeFolders, CreatesEveryMissingParent) {
    ostest::TempFolder dir;
    EXPECT_TRUE(os::MakeFolders(dir.File("a/b/c")));
    EXPECT_TRUE(os::IsFolder(dir.File("a/b/c")));
    dir.Write("file", "x");
    // A path component that is a regular file makes creation below it fail.
    EXPECT_FALSE(os::MakeFolders(dir.File("file/sub")));
}

TEST(RemoveTree, TakesLinksAwayWithoutFollowingThem) {
    ostest::TempFolder dir;
    dir.Write("outside/kept.txt", "kept");
    dir.Write("tree/a/b.txt", "b");
    // Links inside the tree point out of it, one to a folder and one to a file.
    ASSERT_EQ(symlink(dir.File("outside").c_str(), dir.File("tree/a/link").c_str()), 0);
    ASSERT_EQ(symlink(dir.File("outside/kept.txt").c_str(), dir.File("tree/file-link").c_str()), 0);
    EXPECT_FALSE(os::IsRealFolder(dir.File("tree/a/link")));
    EXPECT_FALSE(os::IsRealFile(dir.File("tree/file-link")));
    EXPECT_TRUE(os::RemoveTree(dir.File("tree")));
    EXPECT_FALSE(os::PathExists(dir.File("tree")));
    EXPECT_EQ(ostest::ReadWholeFile(dir.File("outside/kept.txt")), "kept");
    EXPECT_TRUE(os::RemoveTree(dir.File("tree"))); // nothing there: nothing left
    EXPECT_TRUE(os::MakeFolder(dir.File("tree")));
    // MakeFolder returns false when the folder already exists.
    EXPECT_FALSE(os::MakeFolder(dir.File("tree"))); // only the call that created it
}

TEST(CopyFile, WholeCopyOrTheOldFile) {
    ostest::TempFolder dir;
    dir.Write("from.bin", std::string(200000, 'x'));
    dir.Write("to.bin", "old");
    ASSERT_TRUE(os::CopyFile(dir.File("from.bin"), dir.File("to.bin")));
    EXPECT_EQ(ostest::ReadWholeFile(dir.File("to.bin")), std::string(200000, 'x'));
    // Failed copies, from a missing source or a folder, leave the target at its earlier 200000
    // bytes. The two names left show that no temporary file stayed behind.
    EXPECT_FALSE(os::CopyFile(dir.File("missing"), dir.File("to.bin")));
    EXPECT_FALSE(os::CopyFile(dir.path(), dir.File("to.bin"))); // a folder reads as an error
    EXPECT_EQ(ostest::ReadWholeFile(dir.File("to.bin")).size(), 200000u);
    EXPECT_EQ(os::FolderNames(dir.path()).size(), 2u);
}

TEST(ReadFileHead, AtMostTheSizeAsked) {
    ostest::TempFolder dir;
    dir.Write("f", "abcdef");
    std::string head;
    ASSERT_TRUE(os::ReadFileHead(dir.File("f"), head, 4));
    EXPECT_EQ(head, "abcd");
    // Asking for more than the file holds returns the whole file.
    ASSERT_TRUE(os::ReadFileHead(dir.File("f"), head, 100));
    EXPECT_EQ(head, "abcdef");
    EXPECT_FALSE(os::ReadFileHead(dir.File("none"), head, 4));
    // A failed read also clears the output string.
    EXPECT_TRUE(head.empty());
}

TEST(SplitHostPort, Forms) {
    struct Case {
        const char *text;
        bool ok;
        const char *host;
        int port;
    } cases[] = {
        {"192.168.0.1", true, "192.168.0.1", 80},
        {"127.0.0.1:8080", true, "127.0.0.1", 8080},
        {"[::1]:81", true, "::1", 81},
        {"host:0", false, "host", 80},
        {"host:99999", false, "host", 80},
        {"host:8a", false, "host", 80},
        {"", false, "", 80},
    };
    for (const auto &c : cases) {
        std::string host;
        int port = 0;
        EXPECT_EQ(os::SplitHostPort(c.text, host, port), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}

// A listener that accepts and never answers.
struct SilentServer {
    int fd = -1;
    int port = 0;
    // Binding port 0 lets the kernel choose a free port, which getsockname reads back. The listen
    // backlog lets connects complete without any accept.
    SilentServer() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(fd, 4);
        socklen_t len = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &len);
        port = ntohs(address.sin_port);
    }
    // Closing the listener leaves its port refusing connections, which the closed-port test relies
    // on.
    ~SilentServer() { ::close(fd); }
};

TEST(TcpSocket, SilentPeerTimesOutAndStopFlagEndsTheWait) {
    SilentServer server;
    os::TcpSocket socket;
    ASSERT_EQ(socket.Connect("127.0.0.1", server.port, 2000), os::kSocketOk);
    char buffer[16];
    // The server never sends, so a 200 ms receive times out.
    EXPECT_EQ(socket.Receive(buffer, sizeof buffer, 200), os::kSocketTimeout);
    std::atomic<int32_t> stop{1};
    // With the flag already nonzero, the 60-second receive reports kSocketStopped.
    socket.SetStopFlag(&stop);
    EXPECT_EQ(socket.Receive(buffer, sizeof buffer, 60000), os::kSocketStopped);
}

TEST(TcpSocket, ClosedPortFailsAndSendAfterPeerCloseDoesNotKillTheProcess) {
    int port = 0;
    {
        SilentServer gone;
        // The port is taken from a server that is then closed, so nothing listens on it.
        port = gone.port;
    }
    os::TcpSocket socket;
    EXPECT_EQ(socket.Connect("127.0.0.1", port, 2000), os::kSocketFailed);

    SilentServer server;
    ASSERT_EQ(socket.Connect("127.0.0.1", server.port, 2000), os::kSocketOk);
    // Accepting and closing the connection closes the peer's end.
    int accepted = ::accept(server.fd, nullptr, nullptr);
    ::close(accepted);
    std::string block(1 << 20, 'x');
    int outcome = os::kSocketOk;
    // Up to 20 sends of 1 MiB are needed because early ones can fit in socket buffers before the
    // closed peer is noticed. The loop stops at the first outcome that is not ok.
    for (int i = 0; i < 20 && outcome == os::kSocketOk; ++i)
        outcome = socket.SendAll(block, 2000);
    EXPECT_EQ(outcome, os::kSocketFailed); // EPIPE, not SIGPIPE
}

} // namespace
