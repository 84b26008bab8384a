// Waiting for an unplugged device to come back, told by the kernel.
#include "link/device_watch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::WaitFor;

class DeviceWatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qnl_watch_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::ofstream(dir_ / "node").flush();
    }
    void TearDown() override {
        watch_.Stop();
        fs::remove_all(dir_);
    }
    bool Watch(const fs::path& path) {
        return watch_.Watch(
            path.string(), [this] { ++calls_; }, 100ms);
    }

    fs::path dir_;
    serial::DeviceWatch watch_;
    std::atomic<int> calls_{0};
};

// The simulator's link and /dev/serial/by-id: a link made again, possibly in
// a folder that went away with the device.
TEST_F(DeviceWatchTest, CallsWhenTheLinkComesBackEvenInAFolderThatCameBackFirst) {
    for (const fs::path& link : {dir_ / "ttyQNL", dir_ / "serial" / "by-id" / "usb-unit"}) {
        SCOPED_TRACE(link.string());
        calls_ = 0;
        ASSERT_TRUE(Watch(link));
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(calls_.load(), 0);
        fs::create_directories(link.parent_path());
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(calls_.load(), 0);
        fs::create_symlink(dir_ / "node", link);
        EXPECT_TRUE(WaitFor([&] { return calls_.load() > 0; }, 5s));
        watch_.Stop();
    }
}

// A hand-made link stays as it is while the device behind it comes and goes in
// another folder (the simulator's terminal, /dev): nothing changes in the
// link's own folder, so the target's folder must be watched too, through every
// link on the way.
TEST_F(DeviceWatchTest, CallsWhenTheTargetOfAnUnchangedLinkComesBackInAnotherFolder) {
    fs::create_directories(dir_ / "links");
    fs::create_directories(dir_ / "devices");
    fs::create_directories(dir_ / "nodes");
    const fs::path link = dir_ / "links" / "ttyLab";
    fs::create_symlink(dir_ / "devices" / "ttyQNL", link);
    ASSERT_TRUE(Watch(link));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(calls_.load(), 0);
    // The device's own link comes, still leading nowhere, then its node.
    fs::create_symlink(dir_ / "nodes" / "pts7", dir_ / "devices" / "ttyQNL");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(calls_.load(), 0);
    std::ofstream(dir_ / "nodes" / "pts7").flush();
    EXPECT_TRUE(WaitFor([&] { return calls_.load() > 0; }, 5s));
}

// A link that leads nowhere is no device; the watch keeps calling while the
// device is there and not taken, and not at all once stopped.
TEST_F(DeviceWatchTest, ADanglingLinkIsNoDeviceAndStopEndsTheCalls) {
    const fs::path link = dir_ / "ttyQNL";
    fs::create_symlink(dir_ / "missing", link);
    ASSERT_TRUE(Watch(link));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(calls_.load(), 0);
    std::ofstream(dir_ / "missing").flush();
    EXPECT_TRUE(WaitFor([&] { return calls_.load() >= 3; }, 5s));
    watch_.Stop();
    EXPECT_FALSE(watch_.Watching());
    const int after = calls_.load();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(calls_.load(), after);
}

}  // namespace
