// The pose room's world for tests: the remote library over the scripted
// input records (a board connects with "board connect"), the texture cache
// over a back end that hands out texture handles, and a disc that holds the
// textures tests add. The board reader is made and listened to by the room.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "game/BalanceBoard.h"
#include "support/disc_support.h"

class RoomWorld : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A small texture "art/<name>.tex" (name without extension, '/' between
    // folders) of the size.
    void addTexture(const std::string& name, int width = 8, int height = 8);
    // Every picture the room's Cache and the both-feet method load, and the
    // HOME notice.
    void addRoomTextures();
    // One frame of the board: the library polled (callbacks delivered) and
    // the reader's Process with a 30th of a second, n times.
    void boardFrames(int n, float dt = 1.0f / 30.0f);

    CBalanceBoard* board = nullptr;
    CScopedDiscRoot disc;
};

// Script lines for the input records, formatted.
void inputLinef(const char* format, ...) __attribute__((format(printf, 1, 2)));
