// The control socket's server over a socket in a test folder, on the headless
// toolkit with a panel of its own and services that record what they are asked.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "automation/server.h"
#include "automation/socket_path.h"
#include "panels/headless.h"
#include "script_client.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;
using automationtest::Script;
using testsupport::WaitFor;
using namespace std::chrono_literals;

// Runs a real server and real sockets against a small panel, with the rest of the program replaced
// by lambdas that count or answer at once. A test calls Start itself, so it can choose the limits
// first, and plays the device by calling ReplyLine and LineWritten.
class ServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(dir_);
        // The tests lean on these three: NUM starts at 5 and takes 0 to 100, DIM is dimmed and has
        // no limits of its own, GO can only be pressed.
        std::ofstream(dir_ / "TEST.UIR") << R"({"panels": [
  {"number": 1, "name": "MAIN", "title": "Main", "width": 400, "height": 300, "controls": [
    {"id": 1, "name": "NUM", "kind": "numeric", "type": "int", "default": 5, "min": 0, "max": 100},
    {"id": 2, "name": "DIM", "kind": "numeric", "type": "int", "default": 1, "dimmed": true},
    {"id": 3, "name": "GO", "kind": "command_button", "type": "int"}]}]})";
        ASSERT_EQ(tk::Init(std::make_unique<tk::HeadlessFrontEnd>(), dir_.string()), 0);
        // The file is written as TEST.UIR, so on a case-sensitive file system this works only if
        // the loader ignores case.
        panel_ = tk::LoadPanel(0, "test.uir", 1);
        ASSERT_GT(panel_, 0);
        num_ = tk::GetCtrlByName(panel_, "NUM");
        // Each change of the model goes to the server, which turns those of watched controls into
        // events.
        tk::SetChangeObserver([this](const tk::Change& c) { server_.ControlChanged(c); });

        automation::Services s;
        s.status = [this] {
            automation::StatusFacts f;
            f.connected = connected_.load();
            // The space is there on purpose: the status reply has to escape it as \s to keep its
            // fields apart.
            f.port = "/dev/tty USB0";
            f.product = "QNL-Multi";
            f.code = 1;
            f.panel = "TEST.UIR";
            f.firmware = "106";
            return f;
        };
        // The 0 is no panel handle from LoadPanel, which gave a positive one; the server has to
        // pass over it, and the control list still counts 3.
        s.boundPanels = [this] { return std::vector<int>{panel_, 0}; };
        // Carried out where it is asked for: the fakes below touch nothing but the model.
        s.onUi = [](std::function<void()> fn) {
            fn();
            return true;
        };
        // Scripts switched off are noted as -1 and otherwise the count is kept. shown_ starts at
        // -2, so "never told" differs from both.
        s.showState = [this](bool on, int count) { shown_.store(on ? count : -1); };
        // Counts the calls, so a test can prove that a refused SET never got this far. std::get
        // throws for any other type, which is enough here because the settable control is an int.
        s.setValue = [this](int panel, int control, const tk::Value& v) {
            ++sets_;
            tk::SetCtrlVal(panel, control, std::get<long long>(v));
        };
        s.press = [this](int, int) { ++presses_; };
        // Every control belongs to the letter P, so a waiting SET is released by a written line
        // such as "P:450" and not by "Y:0".
        s.commandLetter = [](int, int) { return 'P'; };
        s.dark = [](std::function<void(bool)> done) { done(true); };
        s.logStart = [](const std::string& name, std::string&) { return "/data/" + name; };
        server_.SetServices(std::move(s));
    }
    // The server stops first, while the panel and the lambdas it calls still exist. The observer
    // is cleared next, since it holds a pointer to this fixture.
    void TearDown() override {
        server_.Stop("the test ends");
        tk::SetChangeObserver(nullptr);
        tk::Close();
    }

    // The path is always overwritten, so a test fills in only the limits it cares about.
    void Start(automation::ServerOptions options = {}) {
        options.path = path_;
        std::string error;
        ASSERT_TRUE(server_.Start(options, error)) << error;
    }
    long long Num() {
        long long v = 0;
        tk::GetCtrlVal(panel_, num_, v);
        return v;
    }

    // Process id and test name keep tests that run side by side out of each other's folders.
    fs::path dir_ = fs::temp_directory_path() /
                    ("qnl_scripts_" + std::to_string(::getpid()) + "_" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A short path: a local socket's path has room for about a hundred bytes.
    std::string folder_ = [] {
        std::string f = (fs::temp_directory_path() / "qnlsXXXXXX").string();
        return std::string(::mkdtemp(f.data()));
    }();
    // The qnl folder is not made here, so Start has to create it.
    std::string path_ = folder_ + "/qnl/control-test.sock";
    int panel_ = 0, num_ = 0;
    // Atomic because the server calls the services from its own side while the test's thread reads
    // these values.
    std::atomic<bool> connected_{true};
    std::atomic<int> sets_{0}, presses_{0}, shown_{-2};
    // Declared last and so destroyed first, while everything its services refer to is still alive.
    automation::Server server_;

  public:
    ~ServerTest() override {
        fs::remove_all(folder_);
        fs::remove_all(dir_);
    }
};

// Twelve requests go out in one piece, and the replies must come back in the same order, one for
// each, with the list as the last. Seven are refused in between, yet the connection stays open and
// the later ones are served.
TEST_F(ServerTest, AnswersEachRequestInOrderAndRefusalsChangeNothing) {
    Start();
    Script script(path_);
    ASSERT_TRUE(script.connected());
    // All at once, as a script that does not wait for its replies sends them.
    ASSERT_TRUE(script.Send("STATUS?\nSET NUM 50\nSET NUM 500\nSET NUM 2.5\nSET NOPE 1\n"
                            "SET DIM 1\nGET " + std::string(5000, 'N') + "\nSET NUM \x01\x02\n"
                            "SET NUM \xff\xfe\nPRESS GO\nGET NUM\nCONTROLS?\n"));
    EXPECT_EQ(script.Reply(), "OK connected=1 port=/dev/tty\\sUSB0 product=QNL-Multi code=1 "
                              "panel=TEST.UIR firmware=106");
    EXPECT_EQ(script.Reply(), "OK");
    const char* refusals[] = {"ERR range", "ERR range", "ERR unknown", "ERR dimmed",
                              "ERR toolong", "ERR encoding", "ERR encoding"};
    for (const char* code : refusals) EXPECT_EQ(script.Reply().rfind(code, 0), 0u) << code;
    EXPECT_EQ(script.Reply(), "OK");
    EXPECT_EQ(script.Reply(), "OK 50");
    // The list opens with the number of controls, then has one line for each and closes with END.
    EXPECT_EQ(script.Reply(), "OK 3");
    EXPECT_EQ(script.Reply(), "CONTROL name=NUM kind=numeric min=0 max=100 value=50 dimmed=0");
    // Without limits in the panel file, an int shows the limits of its type; the button below
    // shows none.
    EXPECT_EQ(script.Reply(), "CONTROL name=DIM kind=numeric min=-2147483648 max=2147483647 "
                              "value=1 dimmed=1");
    EXPECT_EQ(script.Reply(), "CONTROL name=GO kind=command_button min= max= value=0 dimmed=0");
    EXPECT_EQ(script.Reply(), "END");
    // Of the six SET requests only "SET NUM 50" reached the service.
    EXPECT_EQ(sets_.load(), 1);
    EXPECT_EQ(presses_.load(), 1);
}

TEST_F(ServerTest, WatchedControlsAndFollowedLettersBecomeEvents) {
    Start();
    Script script(path_);
    EXPECT_EQ(script.Ask("WATCH NOPE"), "ERR unknown No control NOPE on the panels.");
    EXPECT_EQ(script.Ask("WATCH NUM"), "OK");
    EXPECT_EQ(script.Ask("LINES DV"), "OK");
    tk::SetCtrlVal(panel_, num_, 7);
    EXPECT_EQ(script.Event(), "EVENT NUM 7");
    // Z is not among the letters followed, so the next event must be the D line. That one arrives
    // without its carriage return and with its spaces escaped.
    server_.ReplyLine("Z nothing for it\r");
    server_.ReplyLine("D 12, 5\r");
    EXPECT_EQ(script.Event(), "EVENT LINE D\\s12,\\s5");
    EXPECT_EQ(script.Ask("UNWATCH"), "OK");
    EXPECT_EQ(script.Ask("LINES OFF"), "OK");
    tk::SetCtrlVal(panel_, num_, 8);
    server_.ReplyLine("D 1\r");
    EXPECT_EQ(script.Ask("GET NUM"), "OK 8") << "no event came before the reply";
}

// While a SET waits, later requests of the same script wait behind it: GET NUM is already sent but
// gets its reply only after the OK.
TEST_F(ServerTest, SetWaitAnswersOnceItsLineIsWrittenOrTellsWhyNot) {
    Start();
    {
        Script script(path_);
        ASSERT_TRUE(script.Send("SET NUM 11 WAIT\nGET NUM\n"));
        EXPECT_EQ(script.Line(50ms), "") << "no answer before the line is written";
        server_.LineWritten("Y:0");
        EXPECT_EQ(script.Line(50ms), "") << "another letter's line is not the one";
        // Only the letter decides: 11 was set, and a line with 450 still releases the wait.
        server_.LineWritten("P:450");
        EXPECT_EQ(script.Reply(), "OK");
        EXPECT_EQ(script.Reply(), "OK 11");
    }
    server_.Stop("again");
    automation::ServerOptions options;
    // No line is reported as written from here on, so the wait has to run out, and 20 ms keeps
    // that short.
    options.waitLimit = std::chrono::milliseconds(20);
    Start(options);
    Script script(path_);
    EXPECT_EQ(script.Ask("SET NUM 12 WAIT").rfind("ERR timeout", 0), 0u);
    connected_.store(false);
    EXPECT_EQ(script.Ask("SET NUM 13 WAIT").rfind("ERR offline", 0), 0u);
    // Offline refuses only the waiting; the value 13 was set all the same.
    EXPECT_EQ(Num(), 13);
}

TEST_F(ServerTest, TheNinthScriptIsTurnedAwayAndTheCountIsShown) {
    Start();
    std::vector<std::unique_ptr<Script>> scripts;
    for (int i = 0; i < 8; ++i) {
        scripts.push_back(std::make_unique<Script>(path_));
        // The reply proves that this script has been taken in before the next one connects, so the
        // ninth is truly the ninth.
        EXPECT_EQ(scripts.back()->Ask("GET NUM"), "OK 5");
    }
    EXPECT_TRUE(WaitFor([&] { return shown_.load() == 8; }));
    Script ninth(path_);
    std::string rest;
    ASSERT_TRUE(ninth.Closed(rest));
    EXPECT_EQ(rest.rfind("ERR busy", 0), 0u) << rest;
    scripts.pop_back();
    // The server notices a closed script a little later. Connecting before the count is down to 7
    // could get the new one turned away as well.
    EXPECT_TRUE(WaitFor([&] { return shown_.load() == 7; }));
    Script again(path_);
    EXPECT_EQ(again.Ask("GET NUM"), "OK 5");
}

TEST_F(ServerTest, AScriptThatStopsReadingIsDroppedWhileTheOthersAreServed) {
    automation::ServerOptions options;
    // A small limit, so that replies nobody reads soon exceed it; each list here is five lines.
    options.outputLimit = 4096;
    Start(options);
    Script stuck(path_), busy(path_);
    std::string flood;
    for (int i = 0; i < 4000; ++i) flood += "CONTROLS?\n";
    ASSERT_TRUE(stuck.Send(flood));
    // Each of the twenty answers has to come within Ask's limit while the other script's replies
    // are stuck.
    for (int i = 0; i < 20; ++i) ASSERT_EQ(busy.Ask("SET NUM " + std::to_string(i)), "OK");
    EXPECT_EQ(Num(), 19);
    std::string rest;
    ASSERT_TRUE(stuck.Closed(rest, 8s)) << "dropped";
    // Cuts out the last line: the search skips the final line break and stops at the one before
    // it.
    const std::string last = rest.substr(rest.rfind('\n', rest.size() - 2) + 1);
    EXPECT_EQ(last.rfind("ERR overflow", 0), 0u) << last;
    EXPECT_EQ(busy.Ask("GET NUM"), "OK 19");
}

TEST_F(ServerTest, TheSocketIsPrivateAStaleOneIsReplacedAndItGoesWithTheServer) {
    fs::create_directories(fs::path(path_).parent_path());
    // Opened to everyone first, so the 0700 expected later proves that Start narrows a folder it
    // finds and not just one it makes.
    fs::permissions(fs::path(path_).parent_path(), fs::perms::all);
    {
        // A socket left behind by a program that is gone.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, path_.c_str());
        // bind creates the file, and closing the descriptor does not remove it. Nobody listens
        // there any more, which is how the server can tell it from one in use.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ::close(fd);
    }
    Start();
    struct stat folder {}, socket {};
    ASSERT_EQ(::stat(fs::path(path_).parent_path().c_str(), &folder), 0);
    ASSERT_EQ(::stat(path_.c_str(), &socket), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(socket.st_mode & 0777, 0600u);
    Script script(path_);
    EXPECT_EQ(script.Ask("GET NUM"), "OK 5");

    // While it listens, a second server on the same path is refused.
    automation::Server second;
    automation::ServerOptions options;
    options.path = path_;
    std::string error;
    // The refusal must leave the first server's socket alone; the script connected to it gets its
    // closing line below.
    EXPECT_FALSE(second.Start(options, error));
    EXPECT_NE(error.find("already listens"), std::string::npos) << error;

    server_.Stop("Scripts were turned off.");
    std::string rest;
    ASSERT_TRUE(script.Closed(rest));
    // The reason handed to Stop is passed on word for word as the script's last line.
    EXPECT_EQ(rest, "ERR closing Scripts were turned off.\n");
    EXPECT_FALSE(fs::exists(path_));

    // Anything that is no socket is not the server's to remove.
    std::ofstream(path_) << "notes";
    // An ordinary file at the path makes Start fail, and the file has to survive that.
    EXPECT_FALSE(second.Start(options, error));
    EXPECT_TRUE(fs::exists(path_));
}

TEST_F(ServerTest, APeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    Start();
    // Reachable for the other user for this test only.
    ::chmod(folder_.c_str(), 0711);
    ::chmod(fs::path(path_).parent_path().c_str(), 0711);
    ::chmod(path_.c_str(), 0666);
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // Carries what the child was told back to this process, where the checks are made.
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    // The child gets a copy of this thread alone, so it talks to the server that goes on running
    // in the parent.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        // The group changes first, because after setuid the process no longer has the right to
        // change it.
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(3);
        Script script(path_);
        std::string rest;
        script.Send("SET NUM 99\n");
        script.Closed(rest);
        // The child then leaves through _exit, which skips the fixture's destructor; that would
        // delete the folders the parent still uses.
        [[maybe_unused]] const ssize_t n = ::write(pipe[1], rest.data(), rest.size());
        ::_exit(script.connected() ? 0 : 4);
    }
    ::close(pipe[1]);
    char said[256] = {};
    // Waits until the child has written or ended. The parent's own write end is closed above, or a
    // child that died silently would leave this waiting forever.
    const ssize_t n = ::read(pipe[0], said, sizeof said - 1);
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Status 3 means the ids could not be changed and 4 that the connection failed; in both cases
    // the answer would say nothing about the server.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // A failed read gives -1, which as a size would be enormous, so it counts as an empty answer.
    EXPECT_EQ(std::string(said, n > 0 ? static_cast<std::size_t>(n) : 0).rfind("ERR denied", 0),
              0u)
        << said;
    EXPECT_EQ(Num(), 5);
    EXPECT_EQ(sets_.load(), 0);
}

TEST(SocketPathTest, NamesTheSocketWithTheConfigurationsHash) {
    EXPECT_EQ(automation::Sha256Hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A thousand bytes fill more than one 64-byte block of SHA-256, which the short "abc" does
    // not.
    EXPECT_EQ(automation::Sha256Hex(std::string(1000, 'a')).substr(0, 16), "41edece42d63e8d9");
    // The file does not exist, so the name has to come from the path's text: the first 16 hex
    // digits of its hash.
    const std::string path = automation::ControlSocketPath("/no/such/QNL_Config.ini");
    EXPECT_EQ(fs::path(path).filename().string(),
              "control-" + automation::Sha256Hex("/no/such/QNL_Config.ini").substr(0, 16) +
                  ".sock");
}

}  // namespace
