// The shortcuts taken for speed against the plain way of doing the same:
// run finders sixteen bytes at a time against one byte at a time, words
// converted through the cache of recent words against converting each
// afresh, and a text read in pieces of any size against reading it whole.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "recaser/builtin_record.h"
#include "recaser/byte_runs.h"
#include "recaser/code_block.h"
#include "recaser/conversion.h"
#include "recaser/convert.h"
#include "recaser/declared_spellings.h"
#include "recaser/reference_scanner.h"
#include "recaser/word_cache.h"
#include "recaser/working_table.h"
#include "shared/console.h"
#include "shared/reporter.h"
#include "shared/text_file.h"

namespace recaser {
namespace {

// Compares the run finders for one byte class with a plain loop over InKind, on 20000 random
// buffers. The fixed-seed generator is passed by reference, so each kind continues the sequence
// where the last one stopped. A failed ASSERT leaves only this function; the caller still goes on
// to the next kind.
template <runs::Kind kind>
void CheckRunFinders(std::mt19937& random) {
  // Bytes that end or continue some run, and now and then any byte.
  static constexpr std::string_view kBytes = "aZ09@_ \t\r\n\x1a{}()*'/&$\xff\x80";
  std::vector<std::uint8_t> buffer(64);
  for (int round = 0; round < 20000; ++round) {
    for (auto& b : buffer) {
      // One byte in four may take any value; the rest come from kBytes, so that class boundaries
      // turn up far more often than uniform bytes would give them.
      b = random() % 4 == 0 ? static_cast<std::uint8_t>(random())
                            : static_cast<std::uint8_t>(kBytes[random() % kBytes.size()]);
    }
    // Long runs as well as short ones.
    const std::size_t fill = random() % 40;
    // Repeats the first byte over up to 39 places, but only if it belongs to the class. Such a run
    // reaches past one or two sixteen-byte steps, which independent picks would seldom do.
    for (std::size_t i = 0; i < fill; ++i)
      if (runs::In<kind>(buffer[0])) buffer[i] = buffer[0];
    // Ranges from 0 to 63, so the empty input is covered and the buffer goes on past n. With n =
    // 20 and a run of 30 equal bytes the answer must be 20, not 30.
    const std::size_t n = random() % buffer.size();
    std::size_t expected = 0;
    while (expected < n && runs::detail::InKind(kind, buffer[expected])) ++expected;
    ASSERT_EQ(runs::ScalarRunLength<kind>(buffer.data(), n), expected);
#if defined(__SSE2__)
    ASSERT_EQ(runs::VectorRunLength<kind>(buffer.data(), n), expected);
#endif
  }
}

TEST(FastPathsTest, RunFindersAgreeWithTheByteClasses) {
  std::mt19937 random(7);
  CheckRunFinders<runs::Kind::Word>(random);
  CheckRunFinders<runs::Kind::Code>(random);
  CheckRunFinders<runs::Kind::Blank>(random);
  CheckRunFinders<runs::Kind::BraceText>(random);
  CheckRunFinders<runs::Kind::ParenText>(random);
  CheckRunFinders<runs::Kind::Literal>(random);
  CheckRunFinders<runs::Kind::LineText>(random);
  CheckRunFinders<runs::Kind::LineEnd>(random);
}

// Every form of the block classifier, where this machine has it, against
// the byte-at-a-time one, for every use.
TEST(FastPathsTest, BlockMasksAgreeInEveryForm) {
  // Holds bytes that the masks tell apart: word bytes, blanks, line ends, comment brackets, quote
  // and ampersand, with two bytes above 127 to catch signed comparisons.
  static constexpr std::string_view kBytes = "aZ09@_ \t\r\n\x1a{}()*'/&$\xff\x80";
  std::mt19937 random(17);
  std::vector<std::uint8_t> block(65);
  // Compares mask by mask. A field added to BlockMasks has to be added here too, or a form that
  // computes it differently would still pass.
  const auto same = [](const runs::BlockMasks& a, const runs::BlockMasks& b) {
    return a.word == b.word && a.start == b.start && a.cr == b.cr && a.lf == b.lf &&
           a.stops == b.stops && a.quote == b.quote && a.amp == b.amp &&
           a.line_ends == b.line_ends && a.close == b.close && a.paren == b.paren &&
           a.blank == b.blank && a.brace == b.brace && a.star_close == b.star_close;
  };
  for (int round = 0; round < 20000; ++round) {
    // Refills all 65 bytes, the one after the first 64 included, so a form whose result depends on
    // that byte meets varying values there.
    for (auto& b : block) {
      b = random() % 4 == 0 ? static_cast<std::uint8_t>(random())
                            : static_cast<std::uint8_t>(kBytes[random() % kBytes.size()]);
    }
    // The use is the index into each table of functions, so uses added before kCount are covered
    // without a change here.
    for (int use = 0; use < static_cast<int>(runs::BlockUse::kCount); ++use) {
      const runs::BlockMasks expected = runs::kMaskBlockScalar[use](block.data());
      for (const runs::MaskBlockFunction form :
           {runs::kMaskBlockSse2[use], runs::kMaskBlockAvx2[use], runs::kMaskBlock[use]}) {
        if (form == nullptr) continue;
        ASSERT_TRUE(same(form(block.data()), expected)) << round << " " << use;
      }
    }
  }
}

// A table with its settings and a converter over them. The members are initialised in the order
// they are declared, and each later one is given earlier ones: console needs printed, reporter
// needs console, converter needs table, settings and console. Moving converter up would hand it
// objects that do not exist yet.
struct Converter {
  explicit Converter(const std::array<std::uint8_t, shared::kRecordSize>& record) {
    // Runs after the converter member is built, so the table and settings are filled in behind it.
    // EXPECT is used because a fatal gtest assertion needs a function returning void, which a
    // constructor is not.
    EXPECT_TRUE(table.Load(record).ok());
    settings = shared::ReadSettings(record);
  }
  WorkingTable table;
  shared::ConversionSettings settings;
  std::string printed;
  shared::Console console{&printed};
  shared::Reporter reporter{console};
  IdentifierConverter converter{table, settings, console};
};

// Sends the same random words, in the same order, through two converters with separate tables. One
// takes the in-place way over the cache, the other converts a string. Both tables must learn
// alike, so whatever changes the actions, the own spellings or the word has to be done to both
// sides in the same step.
TEST(FastPathsTest, CachedWordsAgreeWithConvertingAfresh) {
  const auto record = testing::BuiltinRecord();
  Converter cached(record), fresh(record);
  // Table words with case twins, "@" words, user words in several
  // spellings, words of 8, 16 and 17 bytes around the cache's limits, and
  // directive words (each word is now and then converted as one).
  const std::vector<std::string> pool = {"ifdef",
                                         "IFDEF",
                                         "mode",
                                         "I",
                                         "SixteenBytesAbcd",
                                         "near",
                                         "NEAR",
                                         "Near",
                                         "NEar",
                                         "absolute",
                                         "ABSOLUTE",
                                         "dx",
                                         "DX",
                                         "writeln",
                                         "WRITELN",
                                         "@result",
                                         "@Result",
                                         "@@x",
                                         "@",
                                         "@@",
                                         "MyVar",
                                         "MYVAR",
                                         "myvar",
                                         "Eightchr",
                                         "EIGHTCHR",
                                         "begin",
                                         "SixteenBytesAbc",
                                         "SIXTEENBYTESABC",
                                         "SeventeenBytesAbc",
                                         "SEVENTEENBYTESABC",
                                         "ThirtyTwoBytesOfOneIdentifierAbc",
                                         "thirtytwobytesofoneidentifierabc",
                                         "ThirtyThreeBytesOfOneIdentifierAb",
                                         "@TwentyBytesWithAnAt",
                                         "AVeryLongUserWord",
                                         "averylonguserword",
                                         "_lclose",
                                         "X1",
                                         "x1",
                                         "Q",
                                         "q",
                                         "ycor"};
  std::mt19937 random(11);
  std::vector<std::uint8_t> buffer;
  // Now and then a new source: a converter of its own over the same table,
  // whose cache outlives it, and sometimes the source's own spellings.
  std::optional<IdentifierConverter> source;
  source.emplace(cached.table, cached.settings, cached.console);
  // The OwnSpellings objects hold the addresses of these maps, so the maps are refilled in place
  // later and must outlive the converters' use of them.
  SpellingsByPosition cached_own, fresh_own;
  const OwnSpellings cached_spellings{&cached_own}, fresh_spellings{&fresh_own};
  for (int i = 0; i < 200000; ++i) {
    // About once in 64 words the case actions change under a filled cache. A conversion remembered
    // under the old actions must not come back under the new ones.
    if (random() % 64 == 0) {
      for (auto& a : cached.settings.Actions) a = static_cast<std::uint8_t>(random() % 8);
      fresh.settings.Actions = cached.settings.Actions;
    }
    if (random() % 512 == 0) {
      // Short and long words with spellings of their own in the source.
      const auto mine = cached.table.Find("myvar"), theirs = fresh.table.Find("myvar");
      // Positions are looked up in each table by itself, and a first of 0 means the word has not
      // been learned yet.
      const auto long_mine = cached.table.Find("averylonguserword");
      const auto long_theirs = fresh.table.Find("averylonguserword");
      // Until "myvar" has been learned there is no position to attach a spelling to. The maps may
      // then get an entry for position 0, but own is false and the converters receive nullptr
      // instead of the maps.
      const bool own = random() % 2 == 0 && mine.first != 0 && theirs.first != 0;
      cached_own = {{mine.first, "mYvAR"}};
      fresh_own = {{theirs.first, "mYvAR"}};
      // The long word has 17 bytes, one more than the short cache slots take, so own spellings are
      // tried on both kinds of slot.
      if (random() % 2 == 0 && long_mine.first != 0 && long_theirs.first != 0) {
        cached_own.emplace(long_mine.first, "aVERYlONGuSERwORD");
        fresh_own.emplace(long_theirs.first, "aVERYlONGuSERwORD");
      }
      // Replaces the converter but keeps cached.table and what it learned. The new one must not
      // take over spellings remembered for the source before it.
      source.emplace(cached.table, cached.settings, cached.console);
      source->SetOwnSpellings(own ? &cached_spellings : nullptr);
      // The fresh side keeps its converter, so passing nullptr is what ends the previous source's
      // spellings there.
      fresh.converter.SetOwnSpellings(own ? &fresh_spellings : nullptr);
    }
    // A directive word may be empty: "$" alone is looked up.
    const bool directive = random() % 4 == 0;
    const std::string word = directive && random() % 16 == 0 ? "" : pool[random() % pool.size()];
    std::string expected = word;
    // The bytes after the word are the slack the conversion may use.
    buffer.assign(word.begin(), word.end());
    // ConvertInPlace and ConvertDollarWord may touch kInPlaceSlack bytes past the word, so the
    // buffer must have them; without the resize a short word could be written past the end.
    buffer.resize(word.size() + IdentifierConverter::kInPlaceSlack, '#');
    if (directive) {
      fresh.converter.ConvertDollarWord(expected);
      source->ConvertDollarWord(reinterpret_cast<char*>(buffer.data()), word.size());
    } else {
      fresh.converter.ConvertIdentifier(expected);
      source->ConvertInPlace(buffer.data(), word.size());
    }
    // Only the word's own bytes are compared, not the slack. Taking word.size() bytes relies on
    // conversion changing letters but never the length.
    ASSERT_EQ(std::string(buffer.begin(), buffer.begin() + word.size()), expected)
        << word << (directive ? " as a directive word" : "") << " after " << i << " words";
  }
}

// Sources with many spellings of their own, and kept words: more than the
// words remembered for a source have room for, words in other letter cases
// and behind "@"s, over a cache that earlier sources filled. Each word goes
// the scanner's way (ConvertIfCached, then ConvertMissed) or ConvertInPlace.
TEST(FastPathsTest, OwnSpellingsOfManySourcesAgreeWithConvertingAfresh) {
  const auto record = testing::BuiltinRecord();
  Converter cached(record), fresh(record);
  std::mt19937 random(29);
  // Raises each letter with an even chance and lowers none. The names are lower case to begin
  // with, so any mix can result: "dx" may become "dx", "Dx", "dX" or "DX".
  const auto recased = [&](std::string word) {
    for (char& c : word)
      if (random() % 2 == 0)
        c = static_cast<char>(shared::ToUpperAscii(static_cast<std::uint8_t>(c)));
    return word;
  };
  // User words (learned below, in the same order by both), table words,
  // with case twins among them, and words of 16 and 17 bytes.
  std::vector<std::string> names = {"near", "absolute", "writeln",          "result",
                                    "dx",   "mode",     "sixteenbytesabcd", "seventeenbytesabc"};
  for (int i = 0; i < 400; ++i) names.push_back("name" + std::to_string(i));
  // Both tables learn the names first and in one order, so each name has a position before a
  // source refers to it. The ASSERT_NE on mine.first below depends on this.
  for (const std::string& name : names) {
    std::string a = name, b = name;
    cached.converter.ConvertIdentifier(a);
    fresh.converter.ConvertIdentifier(b);
  }
  std::vector<std::uint8_t> buffer;
  std::optional<IdentifierConverter> source;
  SpellingsByPosition cached_own, fresh_own;
  std::optional<KeepSpellings> keep;
  const OwnSpellings cached_spellings{&cached_own}, fresh_spellings{&fresh_own};
  for (int i = 0; i < 300000; ++i) {
    // A new source starts every 2000 words, 150 in all. Clearing the maps while the old converter
    // still points to them does no harm, because it is replaced before another word is converted.
    if (i % 2000 == 0) {
      // A new source: none, a few or hundreds of names spelled its own way.
      cached_own.clear();
      fresh_own.clear();
      // Draws may repeat, so 300 draws from the 408 names give fewer distinct ones. For a name
      // drawn twice emplace keeps the first spelling, in both maps alike, so the two sides stay in
      // step.
      const std::size_t count = std::array<std::size_t, 4>{0, 3, 40, 300}[random() % 4];
      for (std::size_t k = 0; k < count; ++k) {
        const std::string& name = names[random() % names.size()];
        const std::string spelling = recased(name);
        const auto mine = cached.table.Find(name), theirs = fresh.table.Find(name);
        ASSERT_NE(mine.first, 0u);
        cached_own.emplace(mine.first, spelling);
        fresh_own.emplace(theirs.first, spelling);
        // A nonzero mark means the word has a second position, its case twin. Both positions get
        // the spelling, so the result does not hang on which twin the conversion picks.
        if (cached.table.MarkAt(mine.first) != 0) {
          cached_own.emplace(mine.second, spelling);
          fresh_own.emplace(theirs.second, spelling);
        }
      }
      std::vector<std::string> kept;
      if (random() % 3 == 0)
        for (int k = 0; k < 5; ++k) kept.push_back(recased(names[random() % names.size()]));
      // Both converters share this one KeepSpellings by pointer. It lives outside the loop because
      // it must last until the next source replaces it.
      keep.emplace(kept);
      source.emplace(cached.table, cached.settings, cached.console);
      source->SetOwnSpellings(count != 0 ? &cached_spellings : nullptr);
      source->SetKeep(&*keep);
      fresh.converter.SetOwnSpellings(count != 0 ? &fresh_spellings : nullptr);
      fresh.converter.SetKeep(&*keep);
    }
    // Independent of the change of source, so the actions also change in the middle of a source
    // whose own spellings are already remembered.
    if (random() % 4096 == 0) {
      for (auto& a : cached.settings.Actions) a = static_cast<std::uint8_t>(random() % 8);
      fresh.settings.Actions = cached.settings.Actions;
    }
    std::string word = recased(names[random() % names.size()]);
    // One word in eight gets one or two "@" in front, so "name7" may come as "@NaMe7" or
    // "@@name7", while the own spellings are stored for the name without them.
    if (random() % 8 == 0) word.insert(0, 1 + random() % 2, '@');
    std::string expected = word;
    fresh.converter.ConvertIdentifier(expected);
    buffer.assign(word.begin(), word.end());
    buffer.resize(word.size() + IdentifierConverter::kInPlaceSlack, '#');
    if (random() % 2 == 0) {
      source->ConvertInPlace(buffer.data(), word.size());
    } else {
      // The cache is asked for again at each word, not held across a change of actions or source.
      CachedWord* const cache = source->CurrentCache();
      std::uint64_t hash = 0;
      // A false result leaves the word still to be converted. ConvertMissed must then get the same
      // cache, bytes and hash as the lookup, since the hash is handed from one call to the other.
      if (!source->ConvertIfCached(cache, buffer.data(), word.size(), hash))
        source->ConvertMissed(cache, buffer.data(), word.size(), hash);
    }
    ASSERT_EQ(std::string(buffer.begin(), buffer.begin() + word.size()), expected)
        << word << " after " << i << " words";
  }
}

#if defined(__SSE2__)
// Probes `word` and `other` (n bytes each, text after them) in both forms,
// remembers `converted` for `word` and takes it over `other` in each form.
template <typename Scalar, typename Vector, typename Slot>
void CompareProbeForms(const std::uint8_t* word, const std::uint8_t* other, std::size_t n,
                       const std::uint8_t* converted, std::uint8_t* scalar_out,
                       std::uint8_t* vector_out) {
  const Scalar scalar(word, n), scalar_other(other, n);
  const Vector vector(word, n), vector_other(other, n);
  // Both forms must choose the same slot number, or a word remembered by one would not be found by
  // the other.
  ASSERT_EQ(scalar.Slot(), vector.Slot());
  // Both slots start out equal, because the memcmp below covers the whole slot, including any
  // bytes Remember might leave alone.
  Slot from_scalar{}, from_vector{};
  scalar.Remember(from_scalar, converted);
  vector.Remember(from_vector, converted);
  ASSERT_EQ(std::memcmp(&from_scalar, &from_vector, sizeof from_scalar), 0);
  ASSERT_EQ(scalar_other.IsIn(from_scalar), vector_other.IsIn(from_scalar));
  // A hit has to mean that exactly the n bytes are equal. With n = 5, a difference in byte 7 lies
  // in the text after the word and must still hit, while one in byte 3 must miss.
  ASSERT_EQ(scalar_other.IsIn(from_scalar), std::memcmp(word, other, n) == 0) << n;
  // Take is called whether or not IsIn said yes. It writes the slot's conversion over the output
  // even when the words differ, and the caller's comparison with converted counts on that.
  scalar_other.Take(from_scalar, scalar_out);
  vector_other.Take(from_scalar, vector_out);
}
#endif

// Both forms of the cache's probes, where this machine has the vector one,
// find the same slots, tell the same words apart and write the same bytes.
TEST(FastPathsTest, WordCacheFormsAgree) {
#if defined(__SSE2__)
  std::mt19937 random(23);
  static constexpr std::string_view kBytes = "aZz_@09Q\x80\xff";
  const auto fill = [&](std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      p[i] = random() % 8 == 0 ? static_cast<std::uint8_t>(random())
                               : static_cast<std::uint8_t>(kBytes[random() % kBytes.size()]);
  };
  for (int round = 0; round < 20000; ++round) {
    const bool is_long = round % 2 == 1;
    // Odd rounds take 17 to 32 bytes and even rounds 1 to 16, the lengths given here to the long
    // and the short slots.
    const std::size_t n = is_long ? 17 + random() % 16 : 1 + random() % 16;
    // A word, another that shares its first bytes, and the text after each.
    std::uint8_t word[48], other[48];
    // Fills the whole 48 bytes, at least 16 beyond the longest word, so a probe that let the
    // following text into its key would be caught.
    fill(word, sizeof word);
    std::memcpy(other, word, sizeof other);
    // Half the rounds change one byte; XOR with 1 to 255 never leaves it as it was. The index runs
    // up to n + 7, so some changes fall behind the word: for n = 4, places 4 to 11 leave the word
    // equal.
    if (random() % 2 == 0)
      other[random() % (n + 8)] ^= static_cast<std::uint8_t>(1 + random() % 255);
    std::uint8_t scalar_out[48], vector_out[48];
    // The outputs start as copies of other, so a byte that Take should not touch can be checked
    // against it afterwards.
    std::memcpy(scalar_out, other, sizeof other);
    std::memcpy(vector_out, other, sizeof other);
    std::uint8_t converted[48];
    fill(converted, sizeof converted);
    // Now and then the conversion is the word as written, which writes nothing.
    if (random() % 4 == 0) std::memcpy(converted, other, n);
    if (is_long) {
      CompareProbeForms<word_cache::ScalarLongProbe, word_cache::VectorLongProbe, CachedLongWord>(
          word, other, n, converted, scalar_out, vector_out);
    } else {
      CompareProbeForms<word_cache::ScalarProbe, word_cache::VectorProbe, CachedWord>(
          word, other, n, converted, scalar_out, vector_out);
      // The halves that the index hashes.
      const word_cache::ScalarProbe scalar(word, n);
      const word_cache::VectorProbe vector(word, n);
      // The same key halves give the same hash, so this finds a difference even where the two keys
      // happen to fall into one slot.
      ASSERT_EQ(scalar.key(), vector.key());
    }
    // A failed ASSERT inside CompareProbeForms returns only from that function. Without this check
    // the loop would go on to compare outputs that may never have been written.
    if (::testing::Test::HasFatalFailure()) return;
    // The word's bytes come from the slot, every byte after it stays.
    ASSERT_EQ(std::memcmp(scalar_out, vector_out, sizeof scalar_out), 0);
    ASSERT_EQ(std::memcmp(scalar_out, converted, n), 0);
    ASSERT_EQ(std::memcmp(scalar_out + n, other + n, sizeof other - n), 0);
  }
#else
  GTEST_SKIP() << "no vector form on this machine";
#endif
}

// What two conversions of one text must agree on. The defaulted comparison covers the three
// members, so a difference in progress alone also counts.
struct Outcome {
  std::string text;
  std::uint64_t lines = 0;
  std::vector<std::uint64_t> progress;
  bool operator==(const Outcome&) const = default;
};

// Converts source with the input delivered at most piece bytes at a time. The record is built once
// and shared, but each call loads its own table, so nothing learned in one call can change the
// spellings of another.
Outcome ConvertInPieces(const std::string& source, std::size_t piece, bool paren, bool brace) {
  static const auto record = testing::BuiltinRecord();
  Converter c(record);
  // Overrides what the record says about comments, so that the caller decides whether words inside
  // them are converted.
  c.settings.ParenComments = paren;
  c.settings.BraceComments = brace;
  shared::TextInput input;
  input.OpenMemory({reinterpret_cast<const std::uint8_t*>(source.data()), source.size()}, piece);
  Outcome outcome;
  shared::StringSink sink(&outcome.text);
  const ConversionResult result =
      ConvertText(input, sink, "memory", c.table, c.settings, c.reporter,
                  [&](std::uint64_t count) { outcome.progress.push_back(count); });
  EXPECT_TRUE(result.status.ok());
  outcome.lines = result.line_count;
  return outcome;
}

// Converts random texts whole and again in small pieces. Tokens are joined without separators, so
// they also form new ones: "(" and "*" open a comment, "begin" and "END" become one word, and
// comments or strings may stay open to the end.
TEST(FastPathsTest, PiecesOfAnySizeGiveTheSameOutput) {
  static const std::vector<std::string> kTokens = {"begin",
                                                   "END",
                                                   "WriteLn",
                                                   "near",
                                                   "NEAR",
                                                   "MyIdentifierOfLength26xyz",
                                                   "x",
                                                   "@foo",
                                                   " ",
                                                   "  ",
                                                   "\r\n",
                                                   "\n",
                                                   "\r",
                                                   "\t",
                                                   ":=",
                                                   ";",
                                                   "1.5e10",
                                                   "$FF",
                                                   "{",
                                                   "}",
                                                   "(*",
                                                   "*)",
                                                   "(",
                                                   ")",
                                                   "*",
                                                   "'",
                                                   "'it''s'",
                                                   "//",
                                                   "&",
                                                   "{$I-}",
                                                   "{$ifdef debug}",
                                                   "(*$R+*)",
                                                   "\xff",
                                                   "\xc8",
                                                   "\x1a",
                                                   "{ recaser: off }",
                                                   "// Recaser:On",
                                                   "(*recaser:on*)",
                                                   "{ recaser: of }"};
  std::mt19937 random(3);
  for (int round = 0; round < 1000; ++round) {
    std::string source;
    // Zero tokens are possible, which makes the empty text one of the cases.
    const int tokens = static_cast<int>(random() % 200);
    for (int i = 0; i < tokens; ++i) source += kTokens[random() % kTokens.size()];
    const bool paren = random() & 1, brace = random() & 2;
    const Outcome whole = ConvertInPieces(source, SIZE_MAX, paren, brace);
    // Pieces of 1 split each two-byte sign such as "(*" or "\r\n"; 16 and 17 lie at and just past
    // the sixteen-byte step, so words and runs are cut on both sides of it.
    for (std::size_t piece : {1, 2, 3, 5, 16, 17, 40}) {
      ASSERT_TRUE(ConvertInPieces(source, piece, paren, brace) == whole)
          << "pieces of " << piece << ", paren " << paren << " brace " << brace
          << ", source: " << source;
    }
  }
}

// A text longer than the output buffer is converted on a second thread from
// a list of the words the scanner noted; what is learned, and in which order,
// must not change, nor must the output or the progress lines.
TEST(FastPathsTest, LongTextsComeOutAsTheReferenceHasThem) {
  // Tokens are chosen to cross states: comment openers and closers that may lack their partner,
  // strings, directives with and without a parameter, and digits run together with letters.
  static const std::vector<std::string> kTokens = {"begin",
                                                   "END",
                                                   "WriteLn",
                                                   "near",
                                                   "NEAR",
                                                   "MyName",
                                                   "MYNAME",
                                                   "myname",
                                                   "x",
                                                   "X",
                                                   "@foo",
                                                   "@@",
                                                   " ",
                                                   "\r\n",
                                                   "\n",
                                                   "\r",
                                                   ":=",
                                                   ";",
                                                   "$FF",
                                                   "{",
                                                   "}",
                                                   "(*",
                                                   "*)",
                                                   "(",
                                                   ")",
                                                   "*",
                                                   "'",
                                                   "'it''s'",
                                                   "//",
                                                   "&",
                                                   "{$I-}",
                                                   "{$ifdef debug}",
                                                   "{$O Overlay}",
                                                   "{$O }",
                                                   "(*$R+*)",
                                                   "{$define Sym}",
                                                   "\xff",
                                                   " x1y ",
                                                   " 1X1Y ",
                                                   " 2x1Y "};
  static const std::vector<std::string> kMarkers = {"{ recaser: off }", "(* RECASER : ON *)",
                                                    "//recaser:off", "// recaser: on",
                                                    "{ recaser: on. }"};
  std::mt19937 random(5);
  for (int round = 0; round < 4; ++round) {
    std::string source;
    // At 1.5 million bytes or more the text needs many buffers, so words, comments and markers
    // also fall across their edges.
    while (source.size() < 1500000) {
      source += kTokens[random() % kTokens.size()];
      // Fresh names, so that the table keeps learning.
      if (random() % 8 == 0) source += " Name" + std::to_string(random() % 20000) + " ";
      // Now and then a region left as written, or a comment nearly a marker.
      if (random() % 256 == 0) source += kMarkers[random() % kMarkers.size()];
    }
    // Words longer than a buffer the thread takes, in code and as a
    // directive parameter.
    source += " " + std::string(70000, 'q') + "Q \r\n{$O " + std::string(70000, 'W') + "}";
    // Ordinary text follows the two oversized words, so going back to normal handling after them
    // is tested as well.
    for (int i = 0; i < 20000; ++i) source += kTokens[random() % kTokens.size()];
    // Only the last round has an end mark; "begin END" behind it must come out as written.
    if (round == 3) source += "\x1a after the end: begin END";
    // The round number gives the four combinations: 0 neither, 1 paren, 2 brace, 3 both.
    const bool paren = round & 1, brace = round & 2;

    static const auto record = testing::BuiltinRecord();
    // The reference learns into a table of its own, made anew for each round. ConvertInPieces does
    // the same for each call, so both sides start from the built-in words alone.
    Converter reference_converter(record);
    auto convert = [&](std::string& w) { reference_converter.converter.ConvertIdentifier(w); };
    auto dollar = [&](std::string& w) { reference_converter.converter.ConvertDollarWord(w); };
    testing::ReferenceScanner reference(source, paren, brace, convert, dollar);
    std::string expected = reference.Run();
    // The reference result is completed with the source from the end mark on, unchanged, mark
    // included.
    if (const auto z = source.find('\x1a'); z != std::string::npos) expected += source.substr(z);
    std::vector<std::uint64_t> expected_progress;
    std::uint64_t lines = 0;
    // Line ends are counted in the expected output, which does as well as the source because
    // conversion changes only letter case. Counting stops at the end mark, so lines behind it add
    // nothing.
    for (std::size_t i = 0; i < expected.size() && expected[i] != '\x1a'; ++i) {
      // The first byte has none before it, so 0 stands in for it and no index below zero is read.
      const auto before = static_cast<std::uint8_t>(i > 0 ? expected[i - 1] : 0);
      // The order of the two conditions matters: lines goes up only when a line has ended. An
      // entry is noted at each full multiple of kProgressInterval, so a text shorter than one
      // interval has none.
      if (shared::EndsLine(static_cast<std::uint8_t>(expected[i]), before) &&
          ++lines % shared::kProgressInterval == 0)
        expected_progress.push_back(lines);
    }
    // The two odd piece sizes divide no power of two, so piece ends drift against buffers of such
    // sizes instead of always meeting at the same place.
    for (std::size_t piece : {SIZE_MAX, std::size_t{65537}, std::size_t{4093}}) {
      const Outcome outcome = ConvertInPieces(source, piece, paren, brace);
      // Sizes are compared first, and the texts with ASSERT_TRUE, so a failure prints two numbers
      // or the round and piece size, not megabytes of text.
      ASSERT_EQ(outcome.text.size(), expected.size());
      ASSERT_TRUE(outcome.text == expected) << "round " << round << ", pieces of " << piece;
      EXPECT_EQ(outcome.lines, lines);
      EXPECT_EQ(outcome.progress, expected_progress);
    }
  }
}

}  // namespace
}  // namespace recaser
