/*
 * Checks how toolkit calls made on different threads are ordered and handed to the UI thread. The
 * thread running each test body plays that UI thread: work queued by workers runs there only while
 * the test pumps a loop, through the front end's runUntil or RunUserInterface. Callbacks leave
 * their arguments in a Seen record, while pop-ups take answers scripted beforehand.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "fixture.h"

using namespace tk;

namespace {

// Holds the arguments of the latest callback plus a running count. The fields are plain, not
// atomic, because callbacks write them on the thread that also reads them.
struct Seen {
    int panel = 0, control = 0, event = 0, d1 = 0;
    std::thread::id thread;
    int calls = 0;
};

// Expects `data` to point to a live Seen. The new record is built in full before the assignment,
// so the count grows from the old value, 0 to 1 on the first call.
int Record(int panel, int control, int event, void* data, int d1, int) {
    auto* s = static_cast<Seen*>(data);
    *s = {panel, control, event, d1, std::this_thread::get_id(), s->calls + 1};
    return 0;
}

TEST_F(ToolkitTest, WorkersSetValuesAndAttributesConcurrently) {
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                // Setting control 3 appends to its text, so 4 workers times 500 single characters
                // give the 2000 checked below.
                SetCtrlVal(panel_, 3, std::string(1, static_cast<char>('a' + t)));
                SetCtrlAttribute(panel_, 2, Attr::TextColor, static_cast<long long>(i));
                int v;
                GetCtrlVal(panel_, 4, v);
            }
        });
    for (auto& w : workers) w.join();
    EXPECT_EQ(GetCtrlValStringLength(panel_, 3), 2000);  // no append lost
}

TEST_F(ToolkitTest, OperatorInputFromATestThreadRunsCallbacksOnTheUiThread) {
    Seen seen;
    InstallCtrlCallback(panel_, 8, Record, &seen);
    // Joined before any loop runs, so the callback can only be waiting in the queue when the count
    // is checked.
    std::thread([&] {
        OperatorSetIndex(panel_, 8, 1);
    }).join();
    EXPECT_EQ(seen.calls, 0);  // queued, not run on the operator's thread
    ASSERT_TRUE(fe_->runUntil([&] { return seen.calls == 1; }, 2000));
    EXPECT_EQ(seen.event, EVENT_COMMIT);
    EXPECT_EQ(seen.thread, std::this_thread::get_id());
    std::string v;
    GetCtrlVal(panel_, 8, v);
    EXPECT_EQ(v, "Refresh");

    // Sent from the UI thread itself, so the callback has run by the time the call returns and no
    // loop is needed.
    OperatorKeyPress(panel_, 8, VKEY_F10);
    EXPECT_EQ(seen.event, EVENT_KEYPRESS);
    EXPECT_EQ(seen.d1 & KEY_VKEY_MASK, VKEY_F10);
    EXPECT_EQ(seen.d1 & KEY_MODIFIER_MASK, 0);

    Seen panelSeen;
    InstallPanelCallback(panel_, Record, &panelSeen);
    OperatorClosePanel(panel_);
    EXPECT_EQ(panelSeen.event, EVENT_CLOSE);
    EXPECT_EQ(panelSeen.control, 0);
    OperatorLostFocus(panel_);
    EXPECT_EQ(panelSeen.event, EVENT_LOST_FOCUS);
    // A key with no control focused is the panel's.
    OperatorKeyPress(panel_, 0, FunctionKey(2));
    EXPECT_EQ(panelSeen.event, EVENT_KEYPRESS);
    EXPECT_EQ(panelSeen.d1, FunctionKey(2));
}

TEST_F(ToolkitTest, APopupFromAWorkerWaitsForTheUiThreadsAnswer) {
    // Queued before the worker starts, so the answer is ready when the pop-up is served.
    fe_->pushAnswer({1, "", {}});
    std::atomic<int> answer{-5};
    std::thread worker([&] { answer = ConfirmPopup("Stop", "Stop the scan?"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(answer, -5);  // blocked until the UI thread serves the pop-up
    ASSERT_TRUE(fe_->runUntil([&] { return answer != -5; }, 2000));
    worker.join();
    EXPECT_EQ(answer, 1);
    ASSERT_EQ(fe_->shown().size(), 1u);
    EXPECT_EQ(fe_->shown()[0].title, "Stop");
    EXPECT_EQ(fe_->shown()[0].text, "Stop the scan?");
}

TEST_F(ToolkitTest, ScriptedDialogAnswers) {
    std::string path;
    EXPECT_EQ(FileSelectPopup("/tmp", "log.csv", "*.csv", "Log", FileDialog::Save, path),
              kNoFileSelected);
    fe_->pushAnswer({kNewFileSelected, "", {"/tmp/x.csv"}});
    EXPECT_EQ(FileSelectPopup("/tmp", "log.csv", "*.csv", "Log", FileDialog::Save, path),
              kNewFileSelected);
    EXPECT_EQ(path, "/tmp/x.csv");
    std::string text;
    // With no answer scripted the prompt returns a negative result.
    EXPECT_LT(PromptPopup("Irradiance", "Value:", text, 10), 0);
    // Twelve characters against a limit of 10: the last two are cut.
    fe_->pushAnswer({0, "123456789012", {}});
    EXPECT_EQ(PromptPopup("Irradiance", "Value:", text, 10), 0);
    EXPECT_EQ(text, "1234567890");
    fe_->setResponder([](const PopupRequest& r, PopupAnswer& a) {
        // Returning false declines the request; only the multi-file dialog is answered here.
        if (r.kind != PopupRequest::MultiFileSelect) return false;
        a = {kExistingFileSelected, "", {"a.txt", "b.txt"}};
        return true;
    });
    std::vector<std::string> files;
    EXPECT_EQ(MultiFileSelectPopup("", "", "*.txt", "Add", files), kExistingFileSelected);
    EXPECT_EQ(files.size(), 2u);
}

TEST_F(ToolkitTest, DeferredAndPoolCalls) {
    std::atomic<int> ran{0};
    std::thread::id where;
    ScheduleOnPool([&] {
        PostDeferredCall([&] {
            where = std::this_thread::get_id();
            ran = 1;
        });
    });
    ASSERT_TRUE(fe_->runUntil([&] { return ran == 1; }, 2000));
    EXPECT_EQ(where, MainThreadId());
    EXPECT_TRUE(IsUiThread());

    int value = 0;
    // Detached, since joining here would deadlock: the worker waits for this very thread to run
    // its call.
    std::thread([&] { RunOnUiThreadAndWait([&] { value = 7; }); }).detach();
    ASSERT_TRUE(fe_->runUntil([&] { return value == 7; }, 2000));
}

TEST_F(ToolkitTest, AfterTheLastLoopAWorkerWaitingForTheUiThreadGivesUp) {
    // A worker asks for the UI thread just as the program quits: no loop will run it, and
    // the shutdown joins that worker, so it must return instead of waiting for ever.
    std::atomic<bool> ran{false}, returned{false};
    std::thread worker([&] {
        RunOnUiThreadAndWait([&] { ran = true; });
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(returned.load()) << "waits while a loop may still come";
    // Releases the waiting worker, so it must precede the join.
    BeginClosing();
    worker.join();
    EXPECT_TRUE(returned.load());
    ProcessSystemEvents();  // the dropped call must not run late, on what the worker left
    EXPECT_FALSE(ran.load());
    // Later calls do not wait at all.
    std::thread([&] { RunOnUiThreadAndWait([&] { ran = true; }); }).join();
    EXPECT_FALSE(ran.load());
}

TEST_F(ToolkitTest, TheLoopRunsUntilQuitAndCallbacksNamedInDefinitionsAreBound) {
    // Queued before the loop starts; its argument 3 becomes the loop's return value.
    PostDeferredCall([] { QuitUserInterface(3); });
    EXPECT_EQ(RunUserInterface(), 3);

    static int called = 0;
    RegisterCallbackName("Named", [](int, int, int, void*, int, int) { return ++called, 0; });
    // The temporary stream closes at the end of this statement, so the file is complete before
    // loading. The load spells the name in lower case, so finding it must not depend on case.
    std::ofstream(dir_ / "NAMED.UIR") << R"({"panels":[{"number":1,"name":"P","controls":[
        {"id":1,"name":"EXIT_BUTTON","kind":"command_button","type":"int","callback":"Named"}]}]})";
    const int p = LoadPanel(0, "named.uir", 1);
    ASSERT_GT(p, 0);
    OperatorCommit(p, 1);
    EXPECT_EQ(called, 1);
}

}  // namespace
