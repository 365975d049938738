// The emulator as a program a newcomer runs: its arguments, its errors and
// what it says at start, run as a separate process.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "camera/IPCamCgiClient.h"
#include "platform/Socket.h"
#include "tests/camera/SessionTestKit.h"

// POSIX leaves this declaration to the program; Start passes the test's environment on to the
// child.
extern char** environ;

namespace {

// A started emulator: its pid and the reading ends of its output.
struct Program {
  // Tests check for pid > 0 before going on: given -1, kill would signal every process it may and
  // waitpid would take any child.
  pid_t pid = -1;
  int out = -1;
  int err = -1;
};

Program Start(const std::vector<std::string>& args) {
  int out[2], err[2];
  // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 lose the
  // flag and stay open as 1 and 2.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> argv;
  std::string program = IPCAM_EMULATOR_PROGRAM;
  argv.push_back(program.data());
  // argv needs writable strings, so the arguments are copied. The pointers go into these strings,
  // which must stay unchanged until the spawn call returns.
  std::vector<std::string> copies = args;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  Program started;
  if (posix_spawn(&started.pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) started.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // Were the parent to keep the write ends, Read would never see the end of the output.
  close(out[1]);
  close(err[1]);
  started.out = out[0];
  started.err = err[0];
  return started;
}

// Reads until the end of the output, or until it holds `lines` lines.
std::string Read(int fd, size_t lines = SIZE_MAX) {
  std::string text;
  // After five seconds Read returns what it has, without reporting a failure; the caller's checks
  // on the text have to notice.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  char buffer[1024];
  // Input comes in chunks, so the text may hold more lines than asked for.
  while (std::chrono::steady_clock::now() < deadline &&
         static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) < lines) {
    pollfd entry{fd, POLLIN, 0};
    // Waiting in slices of 100 ms lets the deadline be checked while the program says nothing.
    if (poll(&entry, 1, 100) <= 0) continue;
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

int Wait(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A death by signal is told apart from an exit as shells do it: SIGTERM, 15, gives 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Finished {
  int code;
  std::string out, err;
};

Finished RunToEnd(const std::vector<std::string>& args) {
  Program program = Start(args);
  EXPECT_GT(program.pid, 0);
  Finished finished;
  // For programs that end by themselves: standard output is read to its end before standard error,
  // so what goes to the latter has to fit in its pipe meanwhile.
  finished.out = Read(program.out);
  finished.err = Read(program.err);
  finished.code = Wait(program.pid);
  close(program.out);
  close(program.err);
  return finished;
}

// The port that the startup text names; 0 when it names none.
int StartupPort(const std::string& startup) {
  const size_t colon = startup.find("127.0.0.1:");
  return colon == std::string::npos ? 0 : std::atoi(startup.c_str() + colon + 10);
}

// The first 12 bytes of the answer to a request without credentials: the
// protocol and status ("HTTP/1.1 200"); empty when none came.
std::string AnswerStart(int port, const std::string& target) {
  int fd = platform::OpenTcpSocket();
  std::string head(12, '\0');
  if (platform::ConnectIpv4(fd, "127.0.0.1", static_cast<uint16_t>(port))) {
    const std::string request = "GET /" + target + " HTTP/1.1\r\n\r\n";
    platform::Send(fd, request.data(), request.size());
    if (platform::WaitReadable(fd, 5000) == platform::WaitResult::kReady) {
      const ssize_t n = platform::Receive(fd, head.data(), head.size());
      head.resize(n > 0 ? static_cast<size_t>(n) : 0);
    }
  }
  platform::CloseSocketFd(fd);
  return head.find('\0') == std::string::npos ? head : "";
}

TEST(EmulatorProgram, HelpPrintsTheUsageAndSucceeds) {
  Finished help = RunToEnd({"--help"});
  EXPECT_EQ(help.code, 0);
  for (const char* option : {"--myself", "--network", "--port", "--user", "--password", "--stream-auth"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  EXPECT_EQ(help.err, "");
}

TEST(EmulatorProgram, WrongArgumentsSayWhatIsWrong) {
  // Bad values are expected back in quotes, and 70000 lies above the largest port, 65535. The last
  // four rows are options that are valid but lack a companion.
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--bogus"}, "'--bogus'"},
      {{"--port", "abc"}, "'abc'"},
      {{"--port", "70000"}, "'70000'"},
      {{"--port"}, "--port needs a value"},
      {{"--password", "secret"}, "--password needs --user"},
      {{"--user", "admin"}, "--password"},
      {{"--stream-auth", "--user", "a", "--password", "b"}, "--myself"},
      {{"--myself", "--stream-auth"}, "--stream-auth needs --user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Finished run = RunToEnd(c.args);
    // Wrong usage exits with 2, while the port that cannot be opened in the next test exits with
    // 1.
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

TEST(EmulatorProgram, APortInUseIsNamedWithTheReason) {
  uint16_t taken = 0;
  // Port 0 lets the system pick a free one. The holder must stay open until the program has ended,
  // or the port would be free again.
  int holder = platform::ListenLoopback(0, &taken);
  ASSERT_GE(holder, 0);
  Finished run = RunToEnd({"--port", std::to_string(taken)});
  platform::CloseSocketFd(holder);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find(std::to_string(taken)), std::string::npos) << run.err;
  // Compared with the system's own text for the error, so no wording is fixed here.
  EXPECT_NE(run.err.find(std::strerror(EADDRINUSE)), std::string::npos) << run.err;
}

// What the startup lines name is there, and the device's own stream
// setting makes the picture stream ask for the credentials it reports.
TEST(EmulatorProgram, StartupNamesWhatToTryAndStreamAuthorizationGuardsThePictures) {
  for (bool streamAuth : {false, true}) {
    SCOPED_TRACE(streamAuth);
    std::vector<std::string> args = {"--myself", "--user", "admin", "--password", "secret"};
    if (streamAuth) args.push_back("--stream-auth");
    Program program = Start(args);
    ASSERT_GT(program.pid, 0);
    const std::string startup = Read(program.out, 3);
    const int port = StartupPort(startup);
    ASSERT_GT(port, 0) << startup;
    for (const char* named : {"GetMyself.cgi", "GetStatus.cgi", "GetData.cgi", "GetAudioData.cgi"})
      EXPECT_NE(startup.find(named), std::string::npos) << named;
    EXPECT_EQ(startup.find("secret"), std::string::npos) << "the password is not shown";

    IPCamCgiClient anyone;
    anyone.SetAddress("127.0.0.1", port);
    EXPECT_EQ(anyone.Get("GetStatus.cgi"), IPCAM_HTTP_UNAUTHORIZED_ER);
    IPCamCgiClient user;
    user.SetAddress("127.0.0.1", port);
    user.SetCredentials("admin", "secret");
    ASSERT_EQ(user.Get("GetStatus.cgi"), IPCAM_HTTP_OK);
    ASSERT_GT(std::strlen(user.Reply()), 294u);
    EXPECT_EQ(user.Reply()[294], streamAuth ? '1' : '0');

    // The picture stream's answer to a request without credentials.
    EXPECT_EQ(AnswerStart(port, "GetData.cgi"), streamAuth ? "HTTP/1.1 401" : "HTTP/1.1 200");

    kill(program.pid, SIGTERM);
    EXPECT_EQ(Wait(program.pid), 0);
    close(program.out);
    close(program.err);
  }
}

// Started with an account, the emulator answers the port table to a request
// without credentials, as the devices do (the library asks for it so), and
// keeps every other CGI and the streams behind the account; the library,
// logged in, gets its video.
class EmulatorWithAccount : public sessiontest::LibraryTest {};

TEST_F(EmulatorWithAccount, AnswersThePortTableOpenlyAndTheLoggedInLibraryGetsVideo) {
  Program program = ::Start({"--user", "admin", "--password", "secret"});
  ASSERT_GT(program.pid, 0);
  const std::string startup = Read(program.out, 1);
  const int port = StartupPort(startup);
  ASSERT_GT(port, 0) << startup;

  struct Case {
    const char* cgi;
    const char* user;
    const char* password;
    int result;
  } cases[] = {
      {"GetNetwork.cgi", "", "", IPCAM_HTTP_OK},
      {"GetNetwork.cgi", "admin", "wrong", IPCAM_HTTP_UNAUTHORIZED_ER},
      {"GetNetwork.cgi", "admin", "secret", IPCAM_HTTP_OK},
      {"GetVer.cgi", "", "", IPCAM_HTTP_UNAUTHORIZED_ER},
      {"GetVer.cgi", "admin", "wrong", IPCAM_HTTP_UNAUTHORIZED_ER},
      {"GetVer.cgi", "admin", "secret", IPCAM_HTTP_OK},
      {"GetMultimedia.cgi", "", "", IPCAM_HTTP_UNAUTHORIZED_ER},
      {"SetPTZ.cgi", "", "", IPCAM_HTTP_UNAUTHORIZED_ER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cgi) + " as '" + c.user + "'");
    IPCamCgiClient client;
    client.SetAddress("127.0.0.1", port);
    client.SetCredentials(c.user, c.password);
    EXPECT_EQ(client.Get(c.cgi), c.result);
  }
  // The stream over HTTP without credentials.
  EXPECT_EQ(AnswerStart(port, "GetStream.cgi?Video=0"), "HTTP/1.1 401");

  sessiontest::Recorder& recorder = NewRecorder();
  Start(static_cast<uint16_t>(port), IPCAM_PROTOCOL_AUTO, recorder, 0, "admin", "secret");
  EXPECT_TRUE(recorder.WaitFor(IPCAM_FRAME_I, 1)) << "no video from the emulator with an account";
  IPCamAllDelete();

  kill(program.pid, SIGTERM);
  EXPECT_EQ(Wait(program.pid), 0);
  close(program.out);
  close(program.err);
}

}  // namespace
