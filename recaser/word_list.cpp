/*
 * Turns a word list into the table a run converts with. Loading goes one way: the path is located,
 * the words are read into a tree, the tree is laid out, and the layout is copied into the working
 * table as the last step. An earlier failure returns with a status and leaves that table
 * untouched. What the reader and builder print goes to a string, from which the message lines are
 * taken.
 */
#include "recaser/word_list.h"

#include "retable/identifier_reader.h"
#include "retable/table_builder.h"
#include "shared/console.h"
#include "shared/platform.h"
#include "shared/reporter.h"
#include "shared/settings.h"
#include "shared/text_file.h"
#include "shared/word_lists.h"

namespace recaser {
namespace {

// The message lines of a console capture: progress lines end in a bare CR
// and are written over, so only what stands after the last CR of each line
// is kept.
std::vector<std::string> MessageLines(const std::string& captured) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < captured.size()) {
    std::size_t end = captured.find('\n', start);
    const bool ended = end != std::string::npos;
    if (!ended) end = captured.size();
    std::string line = captured.substr(start, end - start);
    // The CR of a CR LF end goes first, or the search below would take it for the last CR and
    // erase the message: "10\r20\rDone\r\n" leaves "Done".
    if (ended && !line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t cr = line.rfind('\r');
    if (cr != std::string::npos) line.erase(0, cr + 1);
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace

WordListLoad LoadWordList(std::string_view argument, WorkingTable& table) {
  WordListLoad load;
  load.path = shared::LocateWordList(argument);
  if (load.path.empty()) {
    load.status = shared::Status::Refusal("Can not find the word list \"" + std::string(argument) +
                                          "\" " + shared::ShippedListPlaces() + ".");
    return load;
  }
  // Tested before opening so that a missing file is a refusal, which RunUnixMode answers with
  // kExitChanges, not an I/O error.
  if (!shared::FileExists(load.path)) {
    load.status = shared::Status::Refusal("Can not find the word list \"" + load.path + "\".");
    return load;
  }
  shared::TextInput input;
  load.status = input.OpenFile(load.path);
  if (!load.status.ok()) return load;

  std::string captured;
  retable::TableLayout layout;
  std::size_t duplicates = 0;
  {
    shared::Console console(&captured);
    shared::Reporter reporter(console);
    retable::IdentifierReader reader(reporter);
    load.status = retable::ReadWords(input, reader);
    load.word_count = reader.WordCount;
    duplicates = reader.DuplicateCount;
    // With duplicates the status stays good and the layout empty, so the duplicate test below must
    // come before the load.
    if (load.status.ok() && duplicates == 0) {
      load.status = retable::LayOutTable(reader.IdentifierTree, reader.WordCount, reporter, layout);
    }
    console.FlushAll();
  }
  // Taken before the status is tested, so a refused list still hands its messages to the caller.
  load.messages = MessageLines(captured);
  if (!load.status.ok()) return load;
  if (duplicates != 0) {
    load.status = shared::Status::Refusal(
        "Word list \"" + load.path + "\" not used: " + std::to_string(duplicates) +
        (duplicates == 1 ? " word is" : " words are") + " listed twice.");
    return load;
  }
  // LoadDataArea copies the bytes, so the layout may go when this returns.
  load.status = table.LoadDataArea({layout.Data.data(), layout.UsedSize}, layout.ReservedEnd,
                                   layout.DirectiveEnd, layout.BorlandEnd);
  return load;
}

std::string SettingsReport(const shared::ConversionSettings& settings, std::string_view words_path,
                           std::string_view line_end) {
  std::string text = "Switches in force: " + shared::SettingsAsSwitches(settings);
  text += line_end;
  text += "Word list: ";
  text += words_path.empty() ? std::string("the table inside recaser") : std::string(words_path);
  text += line_end;
  return text;
}

}  // namespace recaser
