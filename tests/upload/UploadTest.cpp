#include <gtest/gtest.h>

#include <filesystem>

#include "tests/upload/TransferFixture.h"

namespace qs {
namespace {

using test::TransferRig;

// --- size, checksum, header, date stamp ---

TEST(FileChecksum, SizeAndSixteenBitSumOfEveryByte) {
    struct Case {
        std::string bytes;
        int32_t size;
        uint16_t checksum;
        const char* header;
        const char* shown;
    };
    const Case cases[] = {
        {"", 0, 0, "LF 8000 0 0 V1\r", "0"},
        {std::string(300, '\xff'), 300, 10964, "LF 8000 300 2ad4 V1\r", "2AD4"},
        {std::string(1, '\x80') + "\x01", 2, 0x81, "LF 8000 2 81 V1\r", "81"},
        // 257 x 255 = 65535: the largest sum below the wrap; one more byte of 1 wraps to 0.
        {std::string(257, '\xff'), 257, 0xffff, "LF 8000 257 ffff V1\r", "FFFF"},
        {std::string(257, '\xff') + "\x01", 258, 0, "LF 8000 258 0 V1\r", "0"},
    };
    for (const auto& c : cases) {
        TransferRig rig;
        rig.prepare(rig.dir.write("f.bin", c.bytes));
        SCOPED_TRACE(c.header);
        EXPECT_EQ(rig.s.LoadSize, c.size);
        EXPECT_EQ(rig.s.LoadChecksum, c.checksum);
        EXPECT_EQ(load_header(rig.s.LoadAddress, rig.s.LoadSize, rig.s.LoadChecksum, "V1"),
                  c.header);
        EXPECT_EQ(checksum_text(rig.s.LoadChecksum), c.shown);
        EXPECT_TRUE(rig.host.messages.empty());
    }
}

TEST(FileChecksum, UnreadableFileKeepsTheOldFigures) {
    TransferRig rig;
    rig.s.LoadSize = 77;
    rig.s.LoadChecksum = 0x1234;
    rig.s.LoadFilePath = rig.dir.path("missing.bin");
    EXPECT_EQ(rig.transfer.get_file_checksum(), 0);
    EXPECT_EQ(rig.s.LoadSize, 77);
    EXPECT_EQ(rig.s.LoadChecksum, 0x1234);
    ASSERT_EQ(rig.host.messages.size(), 1u);
    EXPECT_EQ(rig.host.messages[0],
              "Error opening file " + rig.s.LoadFilePath + ". Unable to get file checksum");
}

TEST(LoadHeader, TextsPassUnchanged) {
    EXPECT_EQ(load_header("0x8000 A", 4500, 10964, "REL 2"), "LF 0x8000 A 4500 2ad4 REL 2\r");
    EXPECT_EQ(load_header("", 1, 0xabc, ""), "LF  1 abc \r");
}

TEST(DateStamp, LocalTimeAtTwoSecondResolution) {
    struct Case {
        int y, mo, d, h, mi, s;
        const char* stamp;
    };
    const Case cases[] = {
        {2002, 12, 5, 9, 7, 5, "12/5/2002_9:07:04"},
        {2002, 12, 5, 9, 7, 0, "12/5/2002_9:07:00"},
        {2002, 12, 5, 10, 30, 59, "12/5/2002_10:30:58"},
        {2019, 1, 31, 0, 0, 1, "1/31/2019_0:00:00"},
        {2107, 12, 31, 23, 59, 59, "12/31/2107_23:59:58"},
        {1980, 1, 1, 0, 0, 0, "1/1/1980_0:00:00"},
        // Outside what the packed form holds: the nearest moment it can hold.
        {1975, 6, 15, 12, 0, 0, "1/1/1980_0:00:00"},
        {2150, 6, 15, 12, 0, 0, "12/31/2107_23:59:58"},
    };
    for (const auto& c : cases) {
        TransferRig rig;
        std::string path = rig.dir.write("f.bin", "x");
        test::set_local_write_time(path, c.y, c.mo, c.d, c.h, c.mi, c.s);
        rig.s.LoadFilePath = path;
        rig.s.LoadVersion = "DATE";
        EXPECT_EQ(rig.transfer.get_date(), 1);
        EXPECT_EQ(rig.s.LoadVersion, c.stamp);
    }
}

TEST(DateStamp, UnreadableFileLeavesTheVersionText) {
    TransferRig rig;
    rig.s.LoadFilePath = rig.dir.path("gone.bin");
    rig.s.LoadVersion = "DATE";
    EXPECT_EQ(rig.transfer.get_date(), 0);
    EXPECT_EQ(rig.s.LoadVersion, "DATE");
    EXPECT_EQ(rig.host.messages,
              std::vector<std::string>{"Error opening file " + rig.s.LoadFilePath});
}

// --- the transfer ---

TEST(Transfer, BlockLayoutBarAndBytesOnTheLine) {
    struct Case {
        size_t size;
        std::vector<int> blocks;
        int barMaximum;
        int steps;
    };
    const Case cases[] = {
        {0, {0}, 1, 1},
        {1, {1}, 1, 1},
        {1999, {1999}, 1, 1},
        {2000, {2000}, 1, 1},
        {4000, {2000, 2000}, 2, 2},
        {4500, {2000, 2000, 500}, 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        TransferRig rig;
        const std::string bytes = test::pattern(c.size);
        rig.prepare(rig.dir.write("f.bin", bytes));
        rig.send_header();
        rig.transfer.UploadButtonClick();

        EXPECT_EQ(rig.view.blocks(), c.blocks);
        ASSERT_EQ(rig.view.shown.size(), 1u);
        EXPECT_EQ(rig.view.shown[0].barMaximum, c.barMaximum);
        EXPECT_EQ(rig.view.shown[0].fileSize, std::to_string(c.size));
        EXPECT_EQ(rig.view.count("step"), c.steps);
        ASSERT_EQ(rig.unit.loads.size(), 1u);
        EXPECT_TRUE(test::same_bytes(rig.unit.loads[0].data, bytes));  // the file, nothing added
        EXPECT_EQ(rig.s.BlockCount, static_cast<int32_t>(c.size / BlockSize));
        EXPECT_FALSE(rig.s.Cancelled);
        EXPECT_TRUE(rig.s.UploadIdle);
        EXPECT_FALSE(rig.view.visible);
        EXPECT_TRUE(rig.view.menuVisible);
        EXPECT_TRUE(rig.host.messages.empty());
    }
}

TEST(Transfer, OrderAndPausesOfACompletedTransfer) {
    TransferRig rig;
    rig.s.PostUploadWaitMs = 3000;
    rig.prepare(rig.dir.write("f.bin", test::pattern(4500)), "A000", "V7");
    rig.s.Cancelled = true;  // left over from an earlier failure: the window clears it
    bool idleWhileShown = true;
    rig.host.schedule(rig.host.nowMs(), [&] { idleWhileShown = rig.s.UploadIdle; });
    rig.send_header();
    rig.view.timeline.clear();
    rig.transfer.UploadButtonClick();

    ASSERT_EQ(rig.view.shown.size(), 1u);
    const auto& shown = rig.view.shown[0];
    EXPECT_EQ(shown.fileName, rig.s.LoadFilePath);
    EXPECT_EQ(shown.loadAddress, "A000");
    EXPECT_EQ(shown.fileSize, "4500");
    EXPECT_FALSE(idleWhileShown);  // UploadIdle is false while the window is up

    std::vector<std::string> order;
    for (const auto& e : rig.view.timeline) order.push_back(e.what);
    const std::vector<std::string> expected = {"menu 0",   "show",   "put 2000", "step",
                                               "put 2000", "step",   "put 500",  "step",
                                               "hide",     "menu 1", "put 1"};
    EXPECT_EQ(order, expected);
    // 50 ms between showing the window and the first block; the post-upload pause before the
    // prompt try.
    EXPECT_EQ(rig.view.timeline[2].at - rig.view.first("show")->at, FileTransfer::ShowPauseMs);
    EXPECT_EQ(rig.view.timeline.back().at - rig.view.first("hide")->at, 3000);
    EXPECT_FALSE(rig.s.Cancelled);
    EXPECT_EQ(rig.s.ExpectedPrompt, '>');
}

TEST(Transfer, BlockFailingInTheThirdOfTen) {
    TransferRig rig;
    const std::string bytes = test::pattern(20000 + 300);
    rig.prepare(rig.dir.write("f.bin", bytes));
    rig.send_header();
    int full = 0;
    auto inner = rig.port.onSend;
    rig.port.onSend = [&](std::string_view b) {
        inner(b);
        if (b.size() == BlockSize && ++full == 3) rig.port.cts = false;  // unit stops the line
    };
    rig.transfer.UploadButtonClick();

    EXPECT_EQ(rig.view.blocks(), (std::vector<int>{2000, 2000, 2000}));
    EXPECT_EQ(rig.view.count("step"), 3);  // the failed block still steps
    // The unit, still waiting for the rest of the file, takes the prompt tries as data.
    EXPECT_TRUE(test::same_bytes(rig.unit.loads[0].data, bytes.substr(0, 6000) + "\r\r\r"));
    const std::vector<std::string> messages = {
        "Error! CTS line not set. Check RS232 connection. Cancel upload.",
        FileTransfer::cancel_message(rig.s.LoadFilePath), FileTransfer::NoPromptAfterUpload};
    EXPECT_EQ(rig.host.messages, messages);
    EXPECT_TRUE(rig.s.Cancelled);
    EXPECT_FALSE(rig.view.visible);
    EXPECT_TRUE(rig.view.menuVisible);
    EXPECT_TRUE(rig.s.UploadIdle);
    // The unit is still asked for its prompt, 500 ms after the window went.
    const auto* hide = rig.view.first("hide");
    const auto& firstTry = *(hide + 2);
    EXPECT_EQ(firstTry.what, "put 1");
    EXPECT_EQ(firstTry.at - hide->at, FileTransfer::CancelPauseMs);
}

TEST(Transfer, FileGoneBeforeTheTransferSendsNothing) {
    for (bool cancelledBefore : {false, true}) {
        TransferRig rig;
        std::string path = rig.dir.write("f.bin", "abc");
        rig.prepare(path);
        std::filesystem::remove(path);
        rig.s.Cancelled = cancelledBefore;
        const int64_t start = rig.host.nowMs();
        rig.transfer.UploadButtonClick();
        EXPECT_EQ(rig.host.messages, std::vector<std::string>{"Error opening " + path + ".\r"});
        EXPECT_TRUE(rig.port.sentLog.empty());
        EXPECT_TRUE(rig.view.shown.empty());
        EXPECT_EQ(rig.s.Cancelled, cancelledBefore);
        EXPECT_TRUE(rig.s.UploadIdle);
        EXPECT_EQ(rig.host.nowMs(), start);  // no pause, no prompt test
    }
}

TEST(Transfer, PromptLadderAfterTheUpload) {
    struct Case {
        int promptAt;  // try on which the unit answers; 0: never
        int tries;
        int32_t ticksAfter;
        bool cancelled;
    };
    const Case cases[] = {
        {1, 1, 65, false},
        {2, 2, 65, false},
        {3, 3, 265, false},
        {0, 3, 265, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.promptAt);
        TransferRig rig;
        rig.prepare(rig.dir.write("f.bin", "0123456789"));
        rig.send_header();
        std::vector<int64_t> at;
        rig.on_prompt_try([&] {
            at.push_back(rig.host.nowMs());
            rig.unit.silent = c.promptAt == 0 || static_cast<int>(at.size()) < c.promptAt;
        });
        rig.transfer.UploadButtonClick();
        const int64_t end = rig.host.nowMs();

        ASSERT_EQ(static_cast<int>(at.size()), c.tries);
        EXPECT_EQ(rig.s.PromptTimeoutTicks, c.ticksAfter);
        EXPECT_EQ(rig.s.Cancelled, c.cancelled);
        const std::vector<std::string> none;
        EXPECT_EQ(rig.host.messages,
                  c.cancelled ? std::vector<std::string>{FileTransfer::NoPromptAfterUpload} : none);
        // A missed try waits 65 ticks (a wait of T ticks ends between T and T+1 ticks); 500 ms
        // between the first two tries, none before the third, which waits 170 ticks.
        auto within = [](int64_t ms, int64_t ticks, int64_t extra) {
            return ms >= ticks * TickMs + extra && ms <= (ticks + 1) * TickMs + extra;
        };
        if (c.tries >= 2) {
            EXPECT_TRUE(within(at[1] - at[0], 65, FileTransfer::RetryPauseMs)) << at[1] - at[0];
        }
        if (c.tries >= 3) {
            EXPECT_TRUE(within(at[2] - at[1], 65, 0)) << at[2] - at[1];
        }
        if (c.promptAt == 0) {
            EXPECT_TRUE(within(end - at[2], 170, 0)) << end - at[2];
        }
    }
}

// A closed port cannot take the file: that is a cancelled transfer, not a success.
TEST(Transfer, ClosedPortCountsAsCancelled) {
    TransferRig rig;
    rig.prepare(rig.dir.write("f.bin", test::pattern(4500)));
    rig.port.close();
    const int64_t start = rig.host.nowMs();
    rig.transfer.UploadButtonClick();
    EXPECT_TRUE(rig.s.Cancelled);
    EXPECT_EQ(rig.host.messages,
              std::vector<std::string>{FileTransfer::cancel_message(rig.s.LoadFilePath)});
    EXPECT_TRUE(rig.port.sentLog.empty());
    EXPECT_TRUE(rig.view.shown.empty());
    EXPECT_TRUE(rig.s.UploadIdle);
    EXPECT_EQ(rig.host.nowMs() - start, FileTransfer::CancelPauseMs);  // no prompt test
}

// The device goes away after the last block was handed over: the pause after the upload ends,
// the prompt test meets the port's error, and the transfer is not a success.
TEST(Transfer, DeviceGoneAfterTheLastBlockIsNoSuccess) {
    TransferRig rig;
    rig.prepare(rig.dir.write("f.bin", test::pattern(4500)));
    rig.host.schedule(rig.host.nowMs() + 200, [&rig] { rig.port.vanish(); });
    rig.transfer.UploadButtonClick();
    EXPECT_EQ(rig.port.sentLog, test::pattern(4500));
    EXPECT_TRUE(rig.s.Cancelled);
    ASSERT_EQ(rig.host.messages.size(), 1u);
    EXPECT_EQ(rig.host.messages[0].rfind("Error! Communications port failure after upload: ", 0),
              0u)
        << rig.host.messages[0];
    EXPECT_TRUE(rig.s.UploadIdle);
    EXPECT_EQ(rig.s.PromptTimeoutTicks, DefaultPromptTimeoutTicks);
}

// A file that shrank after it was measured: no block is completed with filler, the transfer
// stops as cancelled.
TEST(Transfer, ShortenedFileStopsWithoutFiller) {
    struct Case {
        size_t measured;
        size_t now;
        std::vector<int> blocks;
    };
    const Case cases[] = {
        {4500, 3000, {2000}},        // the second full block comes up short
        {4500, 4400, {2000, 2000}},  // the remainder comes up short
        {1500, 100, {}},             // the only, short block
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now);
        TransferRig rig;
        const std::string bytes = test::pattern(c.measured);
        std::string path = rig.dir.write("f.bin", bytes);
        rig.prepare(path);
        rig.send_header();
        std::filesystem::resize_file(path, c.now);
        rig.transfer.UploadButtonClick();

        EXPECT_EQ(rig.view.blocks(), c.blocks);
        size_t sent = 0;
        for (int b : c.blocks) sent += static_cast<size_t>(b);
        // Only file bytes, then the three prompt tries that the waiting unit takes as data.
        EXPECT_TRUE(test::same_bytes(rig.unit.loads[0].data, bytes.substr(0, sent) + "\r\r\r"));
        EXPECT_TRUE(rig.s.Cancelled);
        ASSERT_EQ(rig.host.messages.size(), 3u);
        EXPECT_EQ(rig.host.messages[0], "Error! File " + path +
                                            " has become shorter since its checksum was computed. "
                                            "Cancel upload.");
        EXPECT_EQ(rig.host.messages[1], FileTransfer::cancel_message(path));
        EXPECT_FALSE(rig.view.visible);
        EXPECT_TRUE(rig.view.menuVisible);
        EXPECT_TRUE(rig.s.UploadIdle);
    }
}

// The line fails in the middle of a transfer: the port closes between blocks, raises while a
// block is handed over, or goes while the unit is asked for its prompt. Each time the windows and
// flags are put back and the operator is told.
TEST(Transfer, PortFailureMidTransferLeavesATidyState) {
    enum When { BetweenBlocks, OnHandOver, InPromptTest };
    struct Case {
        When when;
        size_t bytesArrived;
        std::vector<std::string> messages;  // "CANCEL" stands for the cancel message
    };
    const Case cases[] = {
        {BetweenBlocks, 2000, {"CANCEL"}},
        {OnHandOver,
         2000,
         {"Error! Communications port failure during upload: The device has gone away.", "CANCEL"}},
        {InPromptTest,
         9000,
         {"Error! Communications port failure after upload: The device has gone away."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        TransferRig rig;
        const std::string bytes = test::pattern(9000);
        std::string path = rig.dir.write("f.bin", bytes);
        rig.prepare(path);
        rig.send_header();
        if (c.when == OnHandOver) rig.port.failAtBlock = 2;
        auto vanishSoon = [&] { rig.host.schedule(rig.host.nowMs(), [&] { rig.port.vanish(); }); };
        if (c.when == BetweenBlocks) {
            auto inner = rig.port.onSend;
            rig.port.onSend = [&, inner](std::string_view b) {
                inner(b);
                if (b.size() == BlockSize) vanishSoon();
            };
        }
        if (c.when == InPromptTest) rig.on_prompt_try(vanishSoon);
        // Whoever sees the window go (the script reader, a fuzzer's check) sees a cancelled run.
        bool cancelledAtHide = false;
        rig.view.onHide = [&] { cancelledAtHide = rig.s.Cancelled; };
        const int files = test::open_files();
        EXPECT_NO_THROW(rig.transfer.UploadButtonClick());
        if (c.when != InPromptTest) {
            EXPECT_TRUE(cancelledAtHide);
        }
        EXPECT_EQ(test::open_files(), files);  // the load file is closed again

        EXPECT_TRUE(test::same_bytes(rig.unit.loads[0].data, bytes.substr(0, c.bytesArrived)));
        EXPECT_TRUE(rig.s.Cancelled);
        EXPECT_FALSE(rig.view.visible);
        EXPECT_TRUE(rig.view.menuVisible);
        EXPECT_TRUE(rig.s.UploadIdle);
        EXPECT_EQ(rig.s.PromptTimeoutTicks, DefaultPromptTimeoutTicks);
        std::vector<std::string> expected = c.messages;
        for (auto& m : expected)
            if (m == "CANCEL") m = FileTransfer::cancel_message(path);
        EXPECT_EQ(rig.host.messages, expected);
    }
}

}  // namespace
}  // namespace qs
