/*
 * Checks that ReadEachContained and ReadContained run a reader function outside the test's process
 * and hand back, for each item, how it ended (Read, Refused, Crashed or Stopped) with its text, to
 * a callback given the item's index. A throw, a crash or a hang in one item must show only in that
 * item's outcome, and the items after it must still be read. The reading is checked to happen in a
 * process other than the test's, with one reader process serving many items. With readers side by
 * side, a killed reader is replaced. A stop token ends the readers' waits at once.
 */
#include "store/contained_read.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

/// What each item does in the reader, in the order the items are read.
enum class Act { Answer, Refuse, Crash, Hang, Empty };

// One callback's report, copied out so that the order of the calls can be checked afterwards.
struct Outcome {
  int64_t item;
  ContainedRead::End end;
  std::string text;
};

// Never requested, so no read is ever stopped by it.
const StopToken NoStop;

// The outcomes come back in the order of the callback's calls; `seconds` is each read's time
// limit.
std::vector<Outcome> ReadAll(const std::vector<Act>& acts, int seconds) {
  std::vector<Outcome> outcomes;
  ReadEachContained(
      static_cast<int64_t>(acts.size()),
      [&](int64_t item) -> std::string {
        switch (acts[item]) {
          case Act::Answer:
            // Long enough to arrive over several reads of the pipe.
            return "item " + std::to_string(item) + std::string(item == 0 ? 10000 : 0, '.');
          case Act::Refuse:
            throw std::runtime_error("refused " + std::to_string(item));
          // Restoring the default action first makes the raised signal end the reader, whatever
          // handler was installed for it.
          case Act::Crash:
            std::signal(SIGSEGV, SIG_DFL);
            std::raise(SIGSEGV);
            break;
          // Only the time limit ends this, so with one second the outcome is "took longer than 1
          // s".
          case Act::Hang:
            for (;;) pause();
          // Falls through to the empty answer, which must still come back as Read and not as a
          // failure.
          case Act::Empty:
            break;
        }
        return "";
      },
      seconds,
      [&](int64_t item, const ContainedRead& read) {
        outcomes.push_back({item, read.end, read.text});
      },
      NoStop);
  return outcomes;
}

}  // namespace

TEST(ReadEachContained, EveryItemGetsItsOwnOutcomeWhateverTheOnesBeforeItDid) {
  using End = ContainedRead::End;
  // A success follows the crash at item 2, and items 6 and 7 crash back to back, so each failure
  // is shown not to spill onto the next item.
  const std::vector<Act> acts = {Act::Answer, Act::Refuse, Act::Crash, Act::Answer,
                                 Act::Hang,   Act::Empty,  Act::Crash, Act::Crash};
  const std::vector<Outcome> outcomes = ReadAll(acts, 1);
  ASSERT_EQ(outcomes.size(), acts.size());
  const struct {
    End end;
    std::string text;
  } expected[] = {
      {End::Read, "item 0" + std::string(10000, '.')},
      {End::Refused, "refused 1"},
      {End::Crashed, "the reader was killed by signal SIGSEGV"},
      {End::Read, "item 3"},
      {End::Crashed, "the reader took longer than 1 s"},
      {End::Read, ""},
      {End::Crashed, "the reader was killed by signal SIGSEGV"},
      {End::Crashed, "the reader was killed by signal SIGSEGV"},
  };
  for (size_t i = 0; i < acts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(outcomes[i].item, static_cast<int64_t>(i));
    EXPECT_EQ(outcomes[i].end, expected[i].end);
    EXPECT_EQ(outcomes[i].text, expected[i].text);
  }
}

TEST(ReadEachContained, ReadsManyItemsInOneReader) {
  // A fork per item would show as a new process id.
  std::vector<std::string> readers;
  ReadEachContained(
      50, [](int64_t) { return std::to_string(getpid()); }, 5,
      [&](int64_t, const ContainedRead& read) {
        ASSERT_EQ(read.end, ContainedRead::End::Read);
        readers.push_back(read.text);
      },
      NoStop);
  ASSERT_EQ(readers.size(), 50u);
  EXPECT_NE(readers.front(), std::to_string(getpid()));
  for (const std::string& reader : readers) EXPECT_EQ(reader, readers.front());
}

TEST(ReadEachContained, NoItemsReadsNothing) {
  int called = 0;
  ReadEachContained(
      0, [&](int64_t) { return std::string("x"); }, 1,
      [&](int64_t, const ContainedRead&) { ++called; }, NoStop);
  EXPECT_EQ(called, 0);
}

TEST(ReadEachContained, ReadersSideBySideShareTheItemsAndKeepEachOutcome) {
  // Item 3 crashes its reader: only that item is lost, in either share.
  constexpr int64_t Count = 40;
  std::vector<std::string> texts(Count);
  // Stopped is the starting value, so any item the callback never reports fails the Read check
  // below.
  std::vector<ContainedRead::End> ends(Count, ContainedRead::End::Stopped);
  ReadEachContained(
      Count,
      [](int64_t item) {
        // SIGKILL cannot be caught or ignored, so the reader always dies here.
        if (item == 3) std::raise(SIGKILL);
        return std::to_string(item) + " " + std::to_string(getpid());
      },
      5,
      [&](int64_t item, const ContainedRead& read) {
        ends[item] = read.end;
        texts[item] = read.text;
      },
      2, NoStop);
  std::set<std::string> readers;
  for (int64_t item = 0; item < Count; ++item) {
    SCOPED_TRACE(item);
    if (item == 3) {
      EXPECT_EQ(ends[item], ContainedRead::End::Crashed);
      EXPECT_EQ(texts[item], "the reader was killed by signal SIGKILL");
      continue;
    }
    ASSERT_EQ(ends[item], ContainedRead::End::Read);
    const size_t space = texts[item].find(' ');
    EXPECT_EQ(texts[item].substr(0, space), std::to_string(item));
    readers.insert(texts[item].substr(space + 1));
  }
  // The first share's reader was replaced after its crash.
  EXPECT_EQ(readers.size(), 3u);
}

TEST(ReadEachContained, ATokenStopsEveryReaderAtOnceAndNoItemAfter) {
  // Every item but the first of all hangs far longer than the test may
  // take: only the stop, requested once item 0 is read, ends them, in
  // each reader side by side.
  using End = ContainedRead::End;
  const struct {
    int readers;
    std::map<int64_t, End> expected;
  } cases[] = {
      {1, {{0, End::Read}, {1, End::Stopped}}},
      {2, {{0, End::Read}, {1, End::Stopped}, {2, End::Stopped}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.readers);
    StopToken stop;
    // Keeps the map's updates one at a time, in case the callbacks for readers side by side run at
    // once.
    std::mutex mutex;
    std::map<int64_t, End> ends;
    ReadEachContained(
        4,
        [](int64_t item) -> std::string {
          if (item != 0) {
            // The 600 s limit lies far beyond the test's run, so only the stop can end these.
            for (;;) pause();
          }
          return "read";
        },
        600,
        [&](int64_t item, const ContainedRead& read) {
          const std::lock_guard<std::mutex> lock(mutex);
          ends[item] = read.end;
          if (item == 0) stop.Request();
        },
        c.readers, stop);
    // The map must match exactly: one reader leaves item 1 Stopped and items 2 and 3 never
    // reported, while two readers leave items 1 and 2 Stopped and item 3 unreported.
    EXPECT_EQ(ends, c.expected);
  }
}

TEST(ReadContained, ATokenStoppedBeforeTheReadStopsItUnread) {
  StopToken stop;
  stop.Request();
  // The token is requested before the call, so the reader must never run and its text stays empty.
  const ContainedRead read = ReadContained([] { return std::string("read"); }, 600, stop);
  EXPECT_EQ(read.end, ContainedRead::End::Stopped);
  EXPECT_EQ(read.text, "");
}
