/*
 * Builds the sentences that tell how far a run over a user list came. The small helpers give
 * counts and ranges in the right number, and stopped_at joins them into clauses for the records
 * done, perhaps half done, and untouched. record_failure puts the cause in front of that.
 */
#include "hostfiles/record_words.h"

#include "platform/message.h"

#include <cctype>

std::string count_of(FileInt n, const char* word)
{
    return worded("%s %s%s", n, word, (n == 1 ? "" : "s"));
}

std::string record_range(FileInt first, FileInt last)
{
    if (first == last) {
        return worded("record %s", first);
    }
    return worded("records %s to %s", first, last);
}

std::string records_were(FileInt first, FileInt last)
{
    return record_range(first, last) + (first == last ? " was" : " were");
}

std::string sentence(std::string text)
{
    if (!text.empty()) {
        // The inner cast is needed because toupper is undefined for a negative char; a digit at
        // the start stays as it is.
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    }
    return text + ".";
}

std::string_view done_word(ListWork work)
{
    return work == ListWork::rewrite ? "rewritten" : "restored";
}

std::string unstored(ListWork work, FileInt written)
{
    if (work == ListWork::rewrite) {
        return written == 0 ? "No record needed its palette written, so none was."
                            : sentence(worded("%s%s written, but may not all be on disk", count_of(written, "record"),
                                              (written == 1 ? " was" : " were")));
    }
    return written == 0 ? "No record needed its palette restored, so none was written."
                        : sentence(worded("the palettes of %s were restored, but may not all be on disk",
                                          count_of(written, "record")));
}

std::string record_failure(const RecordFailure& failure, FileInt first_undone, FileInt last, ListWork work)
{
    const bool written = failure.direction == Direction::write;
    // The failed record and first_undone may differ after a read, as a whole block is given up for
    // one record; after a write they must be the same, since stopped_at calls first_undone the
    // partly done one.
    return worded("%s record %s of the user list %s: %s.\n%s", written ? "Cannot write" : "Cannot read", failure.record,
                  failure.path, failure.why, stopped_at(first_undone, last, failure.direction, work));
}

std::string stopped_at(FileInt r, FileInt last, Direction failed, ListWork work)
{
    const bool write_failed = failed == Direction::write;
    const std::string_view done = done_word(work);
    // Each clause ends in "; " for the next to follow. A write that fails at 5 of 9 gives records
    // 1 to 4 done, 5 perhaps partly, and 6 to 9 not changed.
    std::string text = r > 1 ? worded("%s %s; ", records_were(1, r - 1), done) : "";
    if (write_failed) {
        text += worded("record %s may be partly %s; ", r, done);
    }
    const FileInt first_unchanged = write_failed ? r + 1 : r;
    if (first_unchanged <= last) {
        text += worded("%s not changed; ", records_were(first_unchanged, last));
    }
    if (text.empty()) {
        return "";
    }
    // Takes off the last "; " before the full stop goes on; text is not empty here, so the size
    // cannot wrap below zero.
    text.resize(text.size() - 2);
    return sentence(text);
}
