// Messages that would keep the host busy too long, or ask for a list longer
// than one message carries, are refused with one line and change nothing.
#include "patch_fixture.h"

namespace {

using LimitsTest = ChaoticonPatch;

TEST_F(LimitsTest, RefusedMessagesLeaveEveryParameterAsItWas) {
    send(7, "0.0");
    send(8, "0");
    struct Case {
        long inlet;
        const char *message;
        const char *line;
    } cases[] = {
        {0, "40000", "post Pattern too long: 40000 values (at most 32767)"},
        {0, "2147483647", "post Pattern too long: 2147483647 values (at most 32767)"},
        // sweep 50 x 101 x 2e9, x0 fit and output 102 x 2 sequences x (2e9 - 1 + 16)
        {1, "2000000000", "post Pattern too slow: 10508000003060 map steps per update (at most 100000000)"},
        // sweep 50 x 101, x0 fit and output 102 x 2 sequences x (15 x 2e9 + 1)
        {3, "2000000000", "post Pattern too slow: 6120000005254 map steps per update (at most 100000000)"},
        {10, "40000", "post Pattern too long: 40000 values (at most 32767)"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(send(c.inlet, c.message), std::vector<std::string>{c.line}) << c.message;
        EXPECT_EQ(x()->patLen, 32);
        EXPECT_EQ(x()->seqStart, 0);
        EXPECT_EQ(x()->nMult, 1);
    }
    // the instance still works as before
    EXPECT_EQ(sent(0, "bang").size(), 32u);
}

TEST_F(LimitsTest, ListsThatWouldMakeThePatternTooLong) {
    send(0, "8191");
    send(7, "list 0 0 0 0 0");
    EXPECT_EQ(sent(8, "list 0 1 2 3").size(), 4u * 8191u);
    EXPECT_EQ(send(8, "list 0 1 2 3 4"), std::vector<std::string>{"post Pattern too long: 40955 values (at most 32767)"});
    EXPECT_EQ(x()->dupTransLen, 4);
    EXPECT_EQ(x()->dupX0Len, 5);
}

TEST_F(LimitsTest, AHugePatternWithoutDuplicatesCostsNothing) {
    EXPECT_EQ(sent(0, "2000000000").size(), 0u);
    EXPECT_EQ(x()->patLen, 2000000000);
    send(7, "0.0");
    EXPECT_EQ(send(8, "0"), std::vector<std::string>{"post Pattern too long: 2000000000 values (at most 32767)"});
    EXPECT_EQ(x()->dupTransLen, 0);
}

TEST_F(LimitsTest, LargeButUsualSettingsAreAccepted) {
    send(7, "list 0.0 1.0 2.0 3.0");
    send(8, "list 0 1 2 3");
    send(0, "512");
    send(2, "8");
    EXPECT_EQ(sent(1, "40").size(), 2048u);
    EXPECT_EQ(sent(1, "84").size(), 2048u);
    EXPECT_EQ(sent(3, "4").size(), 2048u);
}

}  // namespace
