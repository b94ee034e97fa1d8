// The sentences every tool writes about records, exactly.
#include "hostfiles/record_words.h"

#include <gtest/gtest.h>

namespace {

// Zero takes the plural, as in "0 records". A range whose two ends are equal becomes a single
// record, and the verb of records_were follows it.
TEST(RecordWords, NameRecordsAndCounts)
{
    EXPECT_EQ(count_of(0, "record"), "0 records");
    EXPECT_EQ(count_of(1, "record"), "1 record");
    EXPECT_EQ(count_of(2, "byte"), "2 bytes");
    EXPECT_EQ(record_range(3, 3), "record 3");
    EXPECT_EQ(record_range(1, 3), "records 1 to 3");
    EXPECT_EQ(records_were(3, 3), "record 3 was");
    EXPECT_EQ(records_were(1, 3), "records 1 to 3 were");
    EXPECT_EQ(sentence("records 1 to 3 were written"), "Records 1 to 3 were written.");
}

// The second sentence divides the list into records done, a record in doubt and records untouched,
// and drops a part that is empty. A failed write at 4 of 9 gives 1 to 3 done, 4 in doubt and 5 to
// 9 untouched. A failed read leaves nothing in doubt, so 4 joins the untouched ones.
TEST(RecordWords, SayWhatBecameOfTheListWhenARecordFailed)
{
    const struct {
        bool write_failed;
        // Chooses the verb, "rewritten" or "restored"; the division into parts is the same for
        // both.
        ListWork work;
        std::int64_t r;
        std::int64_t last;
        const char* expected;
    } cases[] = {
        {true, ListWork::rewrite, 4, 9,
         "Cannot write record 4 of the user list L: why.\n"
         "Records 1 to 3 were rewritten; record 4 may be partly rewritten; records 5 to 9 were not changed."},
        {false, ListWork::rewrite, 4, 9,
         "Cannot read record 4 of the user list L: why.\n"
         "Records 1 to 3 were rewritten; records 4 to 9 were not changed."},
        {true, ListWork::restore, 1, 1,
         "Cannot write record 1 of the user list L: why.\nRecord 1 may be partly restored."},
        {false, ListWork::restore, 1, 2,
         "Cannot read record 1 of the user list L: why.\nRecords 1 to 2 were not changed."},
        {true, ListWork::restore, 2, 2,
         "Cannot write record 2 of the user list L: why.\nRecord 1 was restored; record 2 may be partly restored."},
        {false, ListWork::rewrite, 3, 3,
         "Cannot read record 3 of the user list L: why.\nRecords 1 to 2 were rewritten; record 3 was not changed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // c.r is both the record that failed and, in the call below, the first record not known to
        // be done. The two differ only when a block of several records fails, as in the last
        // check, where 1030 fails in a block that starts at 1025.
        const RecordFailure failure = {c.r, c.write_failed ? Direction::write : Direction::read, "L", "why"};
        EXPECT_EQ(record_failure(failure, c.r, c.last, c.work), c.expected);
    }
    // A block read short: none of the block was done, though its first
    // records were there.
    EXPECT_EQ(
        record_failure({1030, Direction::read, "L", "the file has become shorter"}, 1025, 2000, ListWork::rewrite),
        "Cannot read record 1030 of the user list L: the file has become shorter.\n"
        "Records 1 to 1024 were rewritten; records 1025 to 2000 were not changed.");
}

}  // namespace
