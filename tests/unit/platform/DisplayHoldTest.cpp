// Opening the display while an X server resets. Xvfb, like any X server, resets when its
// last client leaves and drops the connections made meanwhile; a program started before
// the window manager may be the display's only client. The test's server of its own has
// no other client, so every close below is such a reset.
#include "platform/WindowSystem.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <csignal>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

class BareServer : public testing::Test {
protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        FServer = fork();
        ASSERT_GE(FServer, 0);
        if (FServer == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                   "320x200x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes its display number once it listens; nothing when it failed.
        char number[16] = {};
        std::size_t got = 0;
        while (got + 1 < sizeof number) {
            const ssize_t n = read(fds[0], number + got, 1);
            if (n <= 0 || number[got] == '\n')
                break;
            got += static_cast<std::size_t>(n);
        }
        close(fds[0]);
        number[got] = '\0';
        if (got == 0)
            GTEST_SKIP() << "Xvfb did not start";
        FDisplay = std::string(":") + number;
    }

    void TearDown() override {
        if (FServer > 0) {
            kill(FServer, SIGTERM);
            waitpid(FServer, nullptr, 0);
        }
    }

    pid_t FServer = -1;
    std::string FDisplay;
};

TEST_F(BareServer, OpensThroughAResetAndKeepsTheNextOneAway) {
    for (int run = 0; run < 300; ++run) {
        // The previous run's two closes have just reset the server.
        const std::shared_ptr<void> held = lvplatform::HoldDisplay(FDisplay);
        ASSERT_TRUE(held) << "run " << run;
        // The toolkit connects next, while the held connection keeps the server up.
        xcb_connection_t* toolkit = xcb_connect(FDisplay.c_str(), nullptr);
        const int error = xcb_connection_has_error(toolkit);
        xcb_disconnect(toolkit);
        ASSERT_EQ(error, 0) << "run " << run;
    }
}

TEST(HoldDisplay, ADisplayThatIsNotThereGivesNothing) {
    // A display number no server uses here, and a name that cannot be parsed.
    for (const char* name : {":99999", "no display name"})
        EXPECT_FALSE(lvplatform::HoldDisplay(name)) << name;
}

} // namespace
