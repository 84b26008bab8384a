// The firmware message list between threads, and the one pop-up slot.
#include <atomic>
#include <thread>

#include "link/port.h"
#include "menus_fixture.h"

namespace {

using menustest::DefinitionOf;
using menustest::MenusTest;

// One row of the dialog as read back: its label and the number stored behind it. The defaulted
// equality lets a test compare whole lists in one expectation.
struct Item {
    std::string label;
    long long value = 0;
    bool operator==(const Item&) const = default;
};

class MessageList : public MenusTest {
  protected:
    // Shows the list and reads what it shows, then closes it.
    std::vector<Item> Show() {
        // Opens the dialog through the real call and reads its rows back through the toolkit, so a
        // test sees what an operator would. The slot must be free beforehand, or the dialog found
        // in it would be a different one.
        app::ShowMessages(program_.messageList, program_.menu);
        const int dialog = OpenDialog();
        EXPECT_GT(dialog, 0);
        EXPECT_EQ(DefinitionOf(dialog), "ERRORDIALOG.UIR");
        EXPECT_EQ(tk::GetPanelParent(dialog), 0);
        const int box = tk::GetCtrlByName(dialog, "ERR_LIST");
        std::vector<Item> items;
        for (int i = 0; i < tk::GetNumListItems(dialog, box); ++i) {
            Item item;
            tk::Value value;
            tk::GetLabelFromIndex(dialog, box, i, item.label);
            tk::GetValueFromIndex(dialog, box, i, value);
            item.value = std::get<long long>(value);
            items.push_back(item);
        }
        // Committing the exit control closes the dialog and frees the slot. That is why the panel
        // number must read 0 afterwards and why Show() can be called repeatedly.
        tk::OperatorCommit(dialog, program_.menu.exitPageCtrl);
        EXPECT_EQ(OpenDialog(), 0);
        return items;
    }
};

// A live link for the status: identified on an open port.
struct LiveLink {
    // The two halves of a live link are set separately, so a test can have one without the other.
    // Port number 9 is the one the fixture attached, and -1 stands for no open port.
    LiveLink(app::Program& program, bool connected, bool open) : program_(program) {
        program_.context.connected.store(connected ? 1 : 0);
        program_.port.portNumber.store(open ? 9 : -1);
    }
    // Runs when the test body ends, early returns included, so neither value stays set for the
    // fixture's TearDown.
    ~LiveLink() {
        program_.context.connected.store(0);
        program_.port.portNumber.store(-1);
    }
    app::Program& program_;
};

TEST_F(MessageList, ShownInArrivalOrderThenEmptied) {
    LiveLink live(program_, true, true);
    for (const char* text : {"overheat", "fan stopped", "LED 2 open"})
        app::AddMessage(program_.messageList, text);
    // Each added message reports the status colour once, so three messages leave exactly three
    // entries.
    EXPECT_EQ(Colours(), (std::vector<int>{0x0000FF, 0x0000FF, 0x0000FF}));
    // The value behind each label is its position in arrival order, counted from 0.
    const std::vector<Item> shown{{"overheat", 0}, {"fan stopped", 1}, {"LED 2 open", 2}};
    EXPECT_EQ(Show(), shown);
    EXPECT_EQ(Colours().back(), 0x00FF00);
    // The first Show() took the messages out of the list, so a second one opens an empty dialog.
    EXPECT_TRUE(Show().empty());
}

// Reading the messages never shows "Connected" in green for a link that is down.
TEST_F(MessageList, ReadingThemTurnsTheStatusGreenOnALiveLinkOnly) {
    struct Case {
        bool connected, open, green;
    };
    // The recorded colours pile up across the four rounds. The message added in each round puts
    // 0x0000FF last again, so the green from the first round cannot be mistaken for a later
    // round's result.
    for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false},
                         Case{false, false, false}}) {
        SCOPED_TRACE(std::to_string(c.connected) + std::to_string(c.open));
        LiveLink live(program_, c.connected, c.open);
        app::AddMessage(program_.messageList, "overheat");
        Show();
        EXPECT_EQ(Colours().back() == 0x00FF00, c.green);
    }
}

TEST_F(MessageList, DeviceErrorRepliesAndTheMenuItemReachTheList) {
    // The leading Z marks the line as an error reply and is not part of the message: "Zoverheat"
    // is listed as "overheat".
    engine::DispatchLine(program_.context, "Zoverheat");
    const int bar = WireMenu("DEFAULTMENU.uir");
    Choose(bar, "EROR_FIRM");
    const int dialog = OpenDialog();
    ASSERT_GT(dialog, 0);
    const int box = tk::GetCtrlByName(dialog, "ERR_LIST");
    std::string label;
    ASSERT_EQ(tk::GetNumListItems(dialog, box), 1);
    tk::GetLabelFromIndex(dialog, box, 0, label);
    EXPECT_EQ(label, "overheat");
}

TEST_F(MessageList, MessagesWaitWhileAnotherDialogHoldsTheSlot) {
    // The About dialog takes the same slot the message list needs.
    ASSERT_GT(app::OpenDialogPanel(program_.menu, "AboutSoft.uir", app::DialogPlace::TopLevel), 0);
    const int about = OpenDialog();
    app::AddMessage(program_.messageList, "overheat");
    // With the slot taken, this call must leave both the open dialog and the waiting message
    // alone, and the status must not turn green, since nobody has read anything yet.
    app::ShowMessages(program_.messageList, program_.menu);
    EXPECT_EQ(OpenDialog(), about);
    EXPECT_EQ(Colours().back(), 0x0000FF);
    tk::OperatorClosePanel(about);
    EXPECT_EQ(Show(), (std::vector<Item>{{"overheat", 0}}));
}

TEST_F(MessageList, MessagesAddedByAnotherThreadAreEachShownOnce) {
    LiveLink live(program_, true, true);
    constexpr int kMessages = 300;
    std::atomic<int> shows{0};
    std::atomic<bool> done{false};
    // The output thread waits for a show now and then, so adding and showing interleave.
    std::thread output([&] {
        for (int i = 0; i < kMessages; ++i) {
            app::AddMessage(program_.messageList, "m" + std::to_string(i));
            // At i = 49 the thread waits for the first show, at i = 99 for the second, and at i =
            // 299 for the sixth.
            if (i % 50 == 49)
                while (shows.load() <= i / 50) std::this_thread::yield();
        }
        done = true;
    });
    std::vector<std::string> seen;
    while (true) {
        // The flag is read before the show, not after. Once it reads true every message has been
        // added, so this last show collects whatever is left. Read afterwards, it could miss
        // messages added between the show and the check.
        const bool last = done.load();
        for (const Item& item : Show()) seen.push_back(item.label);
        ++shows;
        if (last) break;
    }
    output.join();
    // The output thread finishes only after six shows (300 / 50), and one more follows once the
    // flag is seen, so at least seven are counted.
    EXPECT_GT(shows.load(), kMessages / 50);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kMessages));
    for (int i = 0; i < kMessages; ++i)
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], "m" + std::to_string(i));
    EXPECT_EQ(Colours().back(), 0x00FF00);
}

TEST_F(MessageList, AFloodOfMessagesIsCappedAndKeepsTheFirstOnes) {
    // Adds five messages more than the list holds. Numbering starts at 0, so the last one kept is
    // the limit minus one, and the five late ones are dropped.
    for (int i = 0; i < app::kMaxErrorMessages + 5; ++i)
        app::AddMessage(program_.messageList, std::to_string(i));
    const auto shown = Show();
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(app::kMaxErrorMessages));
    EXPECT_EQ(shown.back().label, std::to_string(app::kMaxErrorMessages - 1));
}

class PopUp : public MenusTest {};

TEST_F(PopUp, TheNoticeShowsModallyUntilItsOwnExitButton) {
    // The result is 1 when the notice is shown, 0 when the slot is taken and negative when the
    // panel cannot be loaded.
    ASSERT_EQ(app::OpenPopup("DialogLEDClose.uir", mainPanel_, program_.popup), 1);
    const int notice = program_.popup.panel;
    ASSERT_GT(notice, 0);
    EXPECT_EQ(program_.popup.open, 1);
    EXPECT_EQ(tk::GetPanelParent(notice), mainPanel_);
    const auto state = tk::SnapshotPanel(notice);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->popup);
    EXPECT_TRUE(state->visible);

    // One slot: a second notice is not shown over the first.
    const auto children = tk::ChildPanels(mainPanel_).size();
    // The count of child panels shows that the refused call leaves no stray panel behind, besides
    // not replacing the first.
    EXPECT_EQ(app::OpenPopup("DialogLEDClose.uir", mainPanel_, program_.popup), 0);
    EXPECT_EQ(tk::ChildPanels(mainPanel_).size(), children);
    EXPECT_EQ(program_.popup.panel, notice);

    // "Not show again" is bound through the slot's binding.
    tk::OperatorSetValue(notice, tk::GetCtrlByName(notice, "NT_SHOW_AGAIN"), 1LL);
    EXPECT_EQ(program_.context.ledClosedSuppressed.load(), 1);

    // The same button on another panel, or another event on its own, leaves it open.
    const int other = tk::LoadPanel(0, "DialogLEDClose.uir", 1);
    const int otherExit = tk::GetCtrlByName(other, "EXIT_DIALOG");
    // This panel was loaded directly, not through the slot, so the handler has to be installed by
    // hand.
    tk::InstallCtrlCallback(other, otherExit, app::PopupExitHandler, nullptr);
    tk::OperatorCommit(other, otherExit);
    const int exit = tk::GetCtrlByName(notice, "EXIT_DIALOG");
    // A key press reaches the same handler as a different event, and only a commit may close the
    // notice.
    tk::OperatorKeyPress(notice, exit, tk::VKEY_ENTER);
    EXPECT_EQ(program_.popup.open, 1);
    EXPECT_TRUE(tk::PanelExists(notice));
    EXPECT_TRUE(tk::PanelExists(other));

    tk::OperatorCommit(notice, exit);
    EXPECT_EQ(program_.popup.open, 0);
    EXPECT_FALSE(tk::PanelExists(notice));
    EXPECT_EQ(app::OpenPopup("DialogLEDClose.uir", mainPanel_, program_.popup), 1);
}

TEST_F(PopUp, AWorkerThreadsNoticeIsShownByTheUserInterfaceThread) {
    // -99 stands for "not returned yet", a value none of the expected results shares.
    std::atomic<int> result{-99};
    std::thread worker([&] { result = app::OpenPopup("DialogLEDClose.uir", mainPanel_, program_.popup); });
    // The test's thread is the user interface thread, so it has to keep running the loop while the
    // worker waits for its notice. Joining the worker first would leave nobody to show it.
    ASSERT_TRUE(fe_->runUntil([&] { return result.load() != -99; }, 5000));
    worker.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_TRUE(tk::PanelExists(program_.popup.panel));
}

TEST_F(PopUp, ANoticeThatCannotBeLoadedLeavesTheSlotFree) {
    // The failed load must not mark the slot as open, or the valid notice that follows would be
    // refused with 0.
    EXPECT_LT(app::OpenPopup("NoSuchNotice.uir", mainPanel_, program_.popup), 0);
    EXPECT_EQ(program_.popup.open, 0);
    EXPECT_EQ(app::OpenPopup("DialogLEDClose.uir", mainPanel_, program_.popup), 1);
}

}  // namespace
