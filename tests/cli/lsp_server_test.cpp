// recaser --lsp driven by a small client of our own: the protocol's
// answers and errors, and formatting results held to what the filter
// (recaser -) makes of the same bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/lsp_client.h"
#include "test_util.h"

namespace {

using lsp_client::Format;
using lsp_client::FormatRange;
using lsp_client::Frame;
using lsp_client::Initialize;
using lsp_client::json;
using lsp_client::Notification;
using lsp_client::Open;
using lsp_client::Pos;
using lsp_client::Request;
using lsp_client::Serve;
using lsp_client::Session;
using lsp_client::ShutdownAndExit;

// Each conversation is built as raw bytes and handed to Serve, or to a live ServerProcess where
// files must change between requests, and the answers are then looked up by request id. Formatting
// edits are applied with the client's own position counting and compared with what the filter
// prints for the same text, so the server is not measured against itself. No test writes a file at
// this address: the server knows the document only through the text that Open sends.
const std::string kUri = "file:///tmp/recaser-lsp-test/Demo.pas";

// What recaser - makes of `text` with `args`.
std::string Filtered(const std::string& text, std::vector<std::string> args = {}) {
  // The switches go before the "-", so a test can pass the server and the filter the same list. A
  // failing exit code marks the test as failed but still returns the output, so the caller's
  // comparison runs too.
  std::vector<std::string> argv = {RECASER_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back("-");
  test_util::RunOptions options;
  options.stdin_data = text;
  const test_util::RunResult run = test_util::Run(argv, options);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return run.out;
}

// The error code of the answer to `id`; 0 for a result, 1 for no answer.
int ErrorOf(const Session& session, int id) {
  // AnswerTo passes over messages that carry a method, so a request from the server with the same
  // id is not taken for the answer.
  const json answer = session.AnswerTo(id);
  if (answer.is_null()) return 1;
  if (answer.contains("error")) return answer["error"]["code"];
  // 2 stands for an answer with neither result nor error. The protocol's error codes used here are
  // negative, so 0, 1 and 2 cannot be mistaken for one of them.
  return answer.contains("result") ? 0 : 2;
}

// Each row is a whole session with a server of its own. Only the ids listed in a row are checked;
// further answers, such as the errors for unreadable bodies, may come without failing it. In the
// row "exit alone" the code 1 means that request 2, sent after exit, gets no answer, and the exit
// code is 1 because no shutdown came first.
TEST(LanguageServer, ProtocolErrorsAndEnds) {
  const std::string init = Initialize(1);
  const std::string open = Open(kUri, "BEGIN END.\n");
  struct Row {
    const char* name;
    std::string input;
    std::vector<std::pair<int, int>> answers;  // request id, error code (0: a result)
    int exit_code;
  } rows[] = {
      {"before initialize", Format(2, kUri) + init + ShutdownAndExit(9), {{2, -32002}, {1, 0}}, 0},
      {"not JSON, then on",
       init + Frame("{\"jsonrpc\":") + Request(3, "shutdown") + Notification("exit"),
       {{1, 0}, {3, 0}},
       0},
      {"unknown request",
       init + Request(2, "textDocument/hover") + Notification("$/unknown") + ShutdownAndExit(9),
       {{2, -32601}, {9, 0}},
       0},
      {"never opened",
       init + Format(2, "file:///nowhere.pas") + ShutdownAndExit(9),
       {{2, -32602}, {9, 0}},
       0},
      {"bad parameters",
       init + Request(2, "textDocument/formatting", {{"x", 1}}) + open + Format(3, kUri) +
           ShutdownAndExit(9),
       {{2, -32602}, {3, 0}},
       0},
      {"initialize twice",
       init + Request(2, "initialize", {{"capabilities", json::object()}}) + ShutdownAndExit(9),
       {{2, -32600}},
       0},
      {"after shutdown",
       init + Request(2, "shutdown") + Format(3, kUri) + Notification("exit"),
       {{2, 0}, {3, -32600}},
       0},
      {"exit alone", init + Notification("exit") + Format(2, kUri), {{2, 1}}, 1},
      {"end of input", init + open, {{1, 0}}, 1},
      {"end of input after shutdown", init + Request(2, "shutdown"), {{2, 0}}, 0},
      {"end inside a message", init + "Content-Length: 100\r\n\r\n{\"id\":", {{1, 0}}, 1},
      {"deep nesting, then on",
       init + Frame(std::string(200000, '[') + std::string(200000, ']')) +
           Frame(std::string(200000, '{')) + ShutdownAndExit(9),
       {{9, 0}},
       0},
      {"a document of the wrong type is not opened",
       init +
           Notification("textDocument/didOpen", {{"textDocument", {{"uri", kUri}, {"text", 5}}}}) +
           Format(2, kUri) + ShutdownAndExit(9),
       {{2, -32602}, {9, 0}},
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Session session = Serve(row.input);
    // Serve stops at the first output that is not framed, so a stray print by the server shows
    // here and also loses the messages after it.
    EXPECT_TRUE(session.framing_ok);
    EXPECT_EQ(session.exit_code, row.exit_code) << session.err;
    for (const auto& [id, code] : row.answers) EXPECT_EQ(ErrorOf(session, id), code) << id;
  }
}

TEST(LanguageServer, MalformedFramingIsAParseErrorAndTheServerGoesOn) {
  // The first two pieces are header blocks without a usable length and have no body, so the server
  // must pick up again right after each blank line. The array is well framed and valid JSON. The
  // shutdown then has to be understood for the exit code to be 0.
  const std::string input =
      Initialize(1) + "Content-Type: text\r\n\r\n" + "Content-Length: x\r\n\r\n" + Frame("[1,2]") +
      Frame(R"({"jsonrpc":"2.0","id":"s","method":"shutdown"})") + Notification("exit");
  const Session session = Serve(input);
  EXPECT_EQ(session.exit_code, 0);
  // The broken inputs give no id to look up an answer by, so the errors are counted by code: one
  // parse error for each bad header block, one invalid request for the array.
  int parse_errors = 0;
  int invalid = 0;
  for (const json& m : session.messages) {
    if (!m.contains("error")) continue;
    parse_errors += m["error"]["code"] == -32700;
    invalid += m["error"]["code"] == -32600;
  }
  EXPECT_EQ(parse_errors, 2);
  EXPECT_EQ(invalid, 1);  // an array is no request
  // An error for an input without an id must not be given a made-up id 0.
  EXPECT_EQ(session.AnswerTo(0).is_null(), true);
  bool answered = false;
  // AnswerTo takes only whole numbers, so the string id is searched for by hand. The default
  // json() is null, which never equals "s", so messages without an id do no harm.
  for (const json& m : session.messages) answered = answered || m.value("id", json()) == "s";
  EXPECT_TRUE(answered);
}

TEST(LanguageServer, AnnouncesItsCapabilitiesAndEncoding) {
  for (const bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8);
    // The second offer lists utf-8 last and still expects it to be chosen: the server goes by its
    // own preference, not by the client's order.
    const Session session =
        Serve(Initialize(1, utf8 ? json{"utf-16", "utf-8"} : json{"utf-16"}) + ShutdownAndExit(2));
    const json capabilities = session.AnswerTo(1)["result"]["capabilities"];
    EXPECT_EQ(capabilities["positionEncoding"], utf8 ? "utf-8" : "utf-16");
    EXPECT_EQ(capabilities["textDocumentSync"]["change"], 2);  // incremental
    EXPECT_EQ(capabilities["textDocumentSync"]["openClose"], true);
    EXPECT_EQ(capabilities["documentFormattingProvider"], true);
    EXPECT_EQ(capabilities["documentRangeFormattingProvider"], true);
  }
}

// Documents where positions and line ends matter.
const std::vector<std::pair<const char*, std::string>> kDocuments = {
    {"LF", "PROGRAM Demo;\nBEGIN\n  WRITELN('Hi')\nEND.\n"},
    {"CR LF", "PROGRAM Demo;\r\nBEGIN\r\n  WRITELN('Hi');\r\n  writeln\r\nEND.\r\n"},
    {"lone CR", "PROGRAM Demo;\rBEGIN\r  WRITELN('Hi')\rEND.\r"},
    {"mixed", "PROGRAM Demo;\r\nBEGIN\n\r  WRITELN('Hi')\r\r\nEND."},
    {"non-ASCII before words",
     "PROGRAM Grüße;\r\n{ äöü } BEGIN WRITELN('日本'); { 𝄞𝄞 } ReadLn; END.\r\n"
     "// 𝄞 Ü\r\nVAR x: INTEGER; { ü } VAR Y: BOOLEAN;\r\n"},
    {"words at line starts and ends", "BEGIN\r\nEND\r\nBEGIN END\r\nIF THEN ELSE"},
    {"directives and comments",
     "{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}\n(* BEGIN *) { END }\nBEGIN END."},
    {"Ctrl-Z",
     "BEGIN END.\r\n\x1a"
     "BEGIN END.\r\n"},
    {"nothing to change", "program Demo;\nbegin\nend.\n"},
    {"empty", ""},
};

// One edit per word or run of words: never across a line, never the lot.
void ExpectSmallEdits(const json& edits, const std::string& text) {
  // Starting at the origin lets the first edit begin anywhere; from then on each start is held
  // against the end of the edit before it.
  json last_end = Pos(0, 0);
  for (const json& edit : edits) {
    const json& range = edit["range"];
    EXPECT_EQ(range["start"]["line"], range["end"]["line"]) << edit;
    const std::string new_text = edit["newText"];
    EXPECT_EQ(new_text.find_first_of("\r\n"), std::string::npos);
    // The 16 is slack for short texts. A text of 35 bytes allows less than 17 + 16 = 33, so one
    // edit replacing all of it fails, while a run such as "if then else" with 12 passes.
    EXPECT_LT(new_text.size(), text.size() / 2 + 16);
    // Pairs compare by line first and then by character, the order of positions in a text. Edits
    // may touch, as equal keys pass. ApplyEdits needs this order, because it works from the last
    // edit back without sorting.
    const auto key = [](const json& p) { return std::pair<int, int>(p["line"], p["character"]); };
    EXPECT_LE(key(last_end), key(range["start"])) << "edits out of order or overlapping";
    last_end = range["end"];
  }
}

TEST(LanguageServer, FormattingMakesWhatTheFilterMakes) {
  for (const bool utf8 : {false, true}) {
    for (const auto& [name, text] : kDocuments) {
      SCOPED_TRACE(std::string(name) + (utf8 ? " utf-8" : " utf-16"));
      // A null json makes Initialize leave out the encodings altogether, so the utf-16 pass also
      // checks the protocol's default for a client that offers nothing.
      const Session session = Serve(Initialize(1, utf8 ? json{"utf-8"} : json()) +
                                    Open(kUri, text) + Format(2, kUri) + ShutdownAndExit(3));
      // Stops the whole test, not just this document, since without a result there are no edits to
      // apply.
      ASSERT_EQ(ErrorOf(session, 2), 0) << session.err;
      const json edits = session.AnswerTo(2)["result"];
      ExpectSmallEdits(edits, text);
      // ApplyEdits throws when a position falls inside a character or past the end of its line, so
      // counting in the wrong unit shows up in the non-ASCII document even where the words come
      // out right.
      EXPECT_EQ(lsp_client::ApplyEdits(text, edits, utf8), Filtered(text));
      EXPECT_EQ(session.exit_code, 0);
    }
  }
}

TEST(LanguageServer, ChangedWordsAreEditedOnePerRun) {
  // "BEGIN END" changes as one run, space included. The "begin" and "ReadLn" already spelled right
  // get no edit, which leaves four: that run, WRITELN, TRUE and END.
  const std::string text = "BEGIN END; begin WRITELN\r\n  x := TRUE; ReadLn END";
  const Session session =
      Serve(Initialize(1) + Open(kUri, text) + Format(2, kUri) + ShutdownAndExit(3));
  const json edits = session.AnswerTo(2)["result"];
  ASSERT_EQ(edits.size(), 4u) << edits;
  EXPECT_EQ(edits[0]["newText"], "begin end");
  EXPECT_EQ(edits[1]["newText"], "WriteLn");
  // "BEGIN END; begin " takes columns 0 to 16, so WRITELN starts at 17. An edit that took in the
  // unchanged "begin" would start at 11.
  EXPECT_EQ(edits[1]["range"]["start"], Pos(0, 17));
  EXPECT_EQ(edits[2]["newText"], "True");
  EXPECT_EQ(edits[3]["newText"], "end");
  EXPECT_EQ(edits[3]["range"]["end"], Pos(1, 23));
}

TEST(LanguageServer, RangeFormattingChangesOnlyTheWordsInside) {
  const std::string text =
      "PROGRAM Demo;\r\nVAR Count: INTEGER; { Größe }\r\n{ü} BEGIN WRITELN(Count) END.\r\n"
      "BEGIN END.\r\n";
  struct Row {
    json start, end;
    std::string expected;
  } rows[] = {
      // Line 1 whole: its words, each as the whole document spells it.
      {Pos(1, 0), Pos(2, 0),
       "PROGRAM Demo;\r\nvar Count: Integer; { Größe }\r\n{ü} BEGIN WRITELN(Count) END.\r\n"
       "BEGIN END.\r\n"},
      // From "WRITELN" to inside "END": the word cut by the range stays.
      {Pos(2, 8), Pos(2, 27),
       "PROGRAM Demo;\r\nVAR Count: INTEGER; { Größe }\r\n{ü} BEGIN WriteLn(Count) END.\r\n"
       "BEGIN END.\r\n"},
      {Pos(2, 5), Pos(2, 5), text},  // empty
      {Pos(0, 0), Pos(99, 0), Filtered(text)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.start.dump() + " " + row.end.dump());
    const Session session = Serve(Initialize(1) + Open(kUri, text) +
                                  FormatRange(2, kUri, row.start, row.end) + ShutdownAndExit(3));
    ASSERT_EQ(ErrorOf(session, 2), 0) << session.err;
    // The edits are applied to the whole text, so a change outside the range fails as surely as
    // one missing inside it.
    EXPECT_EQ(lsp_client::ApplyEdits(text, session.AnswerTo(2)["result"], false), row.expected);
  }
}

TEST(LanguageServer, IncrementalChangesAreFollowed) {
  const std::string text = "PROGRAM Demo;\r\nBEGIN\r\n  { ü 𝄞 } WRITELN;\r\nEND.\r\n";
  json changes = json::array({
      // After "𝄞 " (UTF-16: the 𝄞 counts two), a word.
      {{"range", {{"start", Pos(2, 9)}, {"end", Pos(2, 9)}}}, {"text", "READLN "}},
      // The line end of line 0 and "BEGIN" go, and come back as LF.
      {{"range", {{"start", Pos(0, 13)}, {"end", Pos(1, 5)}}}, {"text", "\nBEGIN X:=TRUE;"}},
      // Past the end of a line means its end.
      {{"range", {{"start", Pos(3, 40)}, {"end", Pos(3, 40)}}}, {"text", " { Ende }"}},
  });
  // This is the client's own idea of the text after the changes. READLN has landed inside the
  // comment and must keep its capitals.
  const std::string expected_text =
      "PROGRAM Demo;\nBEGIN X:=TRUE;\r\n  { ü 𝄞 READLN } WRITELN;\r\nEND. { Ende }\r\n";
  // The second Change has no range and so replaces the whole document. If the server kept any of
  // the old text, request 3 would return more than one edit.
  const Session session =
      Serve(Initialize(1) + Open(kUri, text) + lsp_client::Change(kUri, 2, changes) +
            Format(2, kUri) + lsp_client::Change(kUri, 3, json::array({{{"text", "BEGIN"}}})) +
            Format(3, kUri) + ShutdownAndExit(4));
  ASSERT_EQ(ErrorOf(session, 2), 0) << session.err;
  // The edits are applied to the expected text, not the one first opened: if the server's copy had
  // drifted, its positions would not fit here.
  EXPECT_EQ(lsp_client::ApplyEdits(expected_text, session.AnswerTo(2)["result"], false),
            Filtered(expected_text));
  EXPECT_EQ(session.AnswerTo(3)["result"], json::parse(R"([{"range":{"start":{"line":0,
      "character":0},"end":{"line":0,"character":5}},"newText":"begin"}])"));
}

TEST(LanguageServer, SwitchesAndWordListOfTheCommandLine) {
  const std::string text = "PROGRAM Demo; BEGIN WRITELN; SYSUTILS.FREEANDNIL(X) END.\n";
  // The last row gives a switch its value as a separate argument, which must be read the same way
  // with --lsp as without it.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-u"}, {"-fr", "-lb"}, {"--words", "fpc"}}) {
    SCOPED_TRACE(args.front());
    const Session session =
        Serve(Initialize(1) + Open(kUri, text) + Format(2, kUri) + ShutdownAndExit(3), args);
    ASSERT_EQ(ErrorOf(session, 2), 0) << session.err;
    EXPECT_EQ(lsp_client::ApplyEdits(text, session.AnswerTo(2)["result"], false),
              Filtered(text, args));
  }
}

TEST(LanguageServer, UsageErrors) {
  // Even "-", which the filter accepts, is refused together with --lsp. Exit code 2 tells a usage
  // error from the 1 of an input that ends without shutdown.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"Demo.pas"}, {"-"}, {"-q"}, {"--check"}}) {
    SCOPED_TRACE(args.front());
    const Session session = Serve("", args);
    EXPECT_EQ(session.exit_code, 2);
    EXPECT_TRUE(session.messages.empty());
    EXPECT_NE(session.err.find("recaser: "), std::string::npos);
  }
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// What `recaser --declarations --in-place --recursive` over a copy of
// `workspace` makes of its file `name`.
std::string AsTheWorkspaceRunSpellsIt(const std::string& workspace, const std::string& name) {
  // The run rewrites files in place, so it works on a copy. The workspace itself must keep its
  // spelling, as the server reads it and later comparisons start from it.
  test_util::ScopedTempDir copy;
  fs::copy(workspace, copy.path(), fs::copy_options::recursive);
  const test_util::RunResult run =
      test_util::Run({RECASER_EXE, "--declarations", "--in-place", "--recursive", copy.path()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return test_util::ReadFile(copy.Join(name));
}

TEST(LanguageServer, WorkspaceDeclarationsAndTheirRefresh) {
  test_util::ScopedTempDir workspace;
  fs::create_directories(workspace.Join("units"));
  const std::string unit_path = workspace.Join("units/Counter.pas");
  // Only the declaration takes the given name; the use in BumpIt stays MYCOUNTER. Calling this
  // again changes the one spelling the server has to pick up.
  const auto write_unit = [&](const std::string& name) {
    test_util::WriteFile(unit_path, "UNIT Counter;\nINTERFACE\nVAR " + name +
                                        ": INTEGER;\nPROCEDURE BumpIt;\nIMPLEMENTATION\n"
                                        "PROCEDURE BumpIt; BEGIN INC(MYCOUNTER) END;\nEND.\n");
  };
  write_unit("MyCounter");
  // A source before Main.pas in the run: its undeclared FooBAR is learned.
  test_util::WriteFile(workspace.Join("Before.pas"), "BEGIN FooBAR END.\n");
  const std::string text =
      "PROGRAM Main;\nUSES Counter;\nBEGIN\n  MYCOUNTER := 1; BUMPIT; FOOBAR\nEND.\n";
  // The server gets this text through Open, but the workspace run it is compared with needs the
  // file on disk.
  test_util::WriteFile(workspace.Join("Main.pas"), text);
  const std::string uri = "file://" + workspace.Join("Main.pas");

  lsp_client::ServerProcess server({"--declarations"}, workspace.path());
  // These two capabilities allow the server's two requests below. Initialize offers neither and
  // sends a null root, so the request is built by hand here.
  json capabilities = {{"window", {{"workDoneProgress", true}}},
                       {"workspace", {{"didChangeWatchedFiles", {{"dynamicRegistration", true}}}}}};
  server.Send(Request(1, "initialize",
                      {{"rootUri", "file://" + workspace.path()}, {"capabilities", capabilities}}));
  ASSERT_FALSE(server.AnswerTo(1).is_null());
  server.Send(Notification("initialized"));
  // The server asks to watch the sources and for a progress token.
  std::vector<std::string> asked;
  // Each request is answered under the id the server chose. Receive returns null after its time
  // limit, and the ASSERT turns that into a failure instead of going on without the request.
  for (int i = 0; i < 2; ++i) {
    const json request = server.Receive();
    ASSERT_TRUE(request.contains("method")) << request;
    asked.push_back(request["method"]);
    server.Send(
        lsp_client::FrameJson({{"jsonrpc", "2.0"}, {"id", request["id"]}, {"result", nullptr}}));
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"client/registerCapability",
                                             "window/workDoneProgress/create"}));
  server.Send(Open(uri, text) + Format(2, uri));
  std::vector<json> before;
  json answer = server.AnswerTo(2, &before);
  // Reading the workspace is reported as one begin and one end, both ahead of the answer. The
  // count must be right before the two are indexed.
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(before[0]["params"]["value"]["kind"], "begin");
  EXPECT_EQ(before[1]["params"]["value"]["kind"], "end");
  EXPECT_EQ(lsp_client::ApplyEdits(text, answer["result"], false),
            AsTheWorkspaceRunSpellsIt(workspace.path(), "Main.pas"));
  // Agreement alone would also hold if both sides changed nothing, so the spelling is checked as
  // such: MyCounter and BumpIt come from the unit, FooBAR from Before.pas.
  EXPECT_NE(AsTheWorkspaceRunSpellsIt(workspace.path(), "Main.pas")
                .find("MyCounter := 1; BumpIt; FooBAR"),
            std::string::npos);

  // A change on disk, and a save, each count from the next request on.
  write_unit("Mycounter");
  // The unit is rewritten before this is sent, so the server finds the new content whenever it
  // reads the file. Type 2 means changed.
  server.Send(Notification("workspace/didChangeWatchedFiles",
                           {{"changes", {{{"uri", "file://" + unit_path}, {"type", 2}}}}}) +
              Format(3, uri));
  EXPECT_EQ(lsp_client::ApplyEdits(text, server.AnswerTo(3)["result"], false),
            AsTheWorkspaceRunSpellsIt(workspace.path(), "Main.pas"));
  write_unit("MYCounter");
  // The unit was never opened in this session, so a save must count for a file the server knows
  // only from disk.
  server.Send(
      Notification("textDocument/didSave", {{"textDocument", {{"uri", "file://" + unit_path}}}}) +
      Format(4, uri));
  const std::string saved = lsp_client::ApplyEdits(text, server.AnswerTo(4)["result"], false);
  EXPECT_EQ(saved, AsTheWorkspaceRunSpellsIt(workspace.path(), "Main.pas"));
  // A server still using the previous declarations would give Mycounter here.
  EXPECT_NE(saved.find("MYCounter := 1"), std::string::npos);
  server.Send(ShutdownAndExit(5));
  EXPECT_EQ(server.Finish(), 0);
}

}  // namespace

namespace {

// What recaser - makes of `text` as the file at `path`, with its settings.
std::string FilteredAs(const std::string& text, const std::string& path) {
  // The text comes from standard input, and the path serves to find the settings, so the file need
  // not exist.
  test_util::RunOptions options;
  options.stdin_data = text;
  const test_util::RunResult run =
      test_util::Run({RECASER_EXE, "-", "--stdin-filepath", path}, options);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return run.out;
}

TEST(LanguageServer, SettingsFilesOfTheDocuments) {
  test_util::ScopedTempDir dir;
  fs::create_directories(dir.Join("sub"));
  fs::create_directories(dir.Join("bad"));
  const std::string settings = dir.Join("recaser.toml");
  // The three settings each show in one check below: capitals for reserved words, the kept
  // spelling WriteLN, and no edits under skip/.
  test_util::WriteFile(settings,
                       "[case]\nreserved = \"upper\"\n[spelling]\nkeep = [\"WriteLN\"]\n"
                       "exclude = [\"skip/\"]\n");
  test_util::WriteFile(dir.Join("bad/recaser.toml"), "[case]\nreserved = \"lowercase\"\n");
  const std::string text = "program Demo; begin writeln; WRITELN end.\n";
  // None of the three sources is written to disk; even the directory skip does not exist. Settings
  // have to be found from the path alone.
  const std::string a = dir.Join("sub/A.pas");
  const std::string skipped = dir.Join("skip/B.pas");
  const std::string bad = dir.Join("bad/C.pas");

  lsp_client::ServerProcess server({});
  server.Send(Initialize(1) + Open("file://" + a, text) + Open("file://" + skipped, text) +
              Open("file://" + bad, text) + Format(2, "file://" + a) +
              Format(3, "file://" + skipped) + Format(4, "file://" + bad));
  // All three requests are already sent, and AnswerTo drops what it reads before the wanted
  // answer. The answers must therefore be read in the order of their requests: asking for 4 first
  // would lose 3.
  const json formatted = server.AnswerTo(2);
  ASSERT_TRUE(formatted.contains("result")) << formatted;
  EXPECT_EQ(lsp_client::ApplyEdits(text, formatted["result"], false), FilteredAs(text, a));
  EXPECT_NE(FilteredAs(text, a).find("PROGRAM Demo; BEGIN WriteLN; WriteLN END."),
            std::string::npos);
  EXPECT_EQ(server.AnswerTo(3)["result"], json::array());  // excluded: left as it is
  const json refused = server.AnswerTo(4);
  // The faulty settings refuse only the document they apply to. The same server still answers
  // request 5 afterwards.
  EXPECT_EQ(refused["error"]["code"], -32803);
  EXPECT_NE(refused["error"]["message"].get<std::string>().find("recaser.toml:2:"),
            std::string::npos)
      << refused;

  // A settings file changed on disk applies from the next request on.
  test_util::WriteFile(settings, "[case]\nreserved = \"lower\"\n");
  // No notification tells the server of the new settings, so it has to notice the change itself
  // when the request comes.
  server.Send(Format(5, "file://" + a));
  EXPECT_EQ(lsp_client::ApplyEdits(text, server.AnswerTo(5)["result"], false), FilteredAs(text, a));
  // The new file has no keep list, so WriteLn returns to its usual spelling. This shows that the
  // old settings were replaced, not merged.
  EXPECT_NE(FilteredAs(text, a).find("program Demo; begin WriteLn; WriteLn end."),
            std::string::npos);
  server.Send(ShutdownAndExit(6));
  EXPECT_EQ(server.Finish(), 0);
}

}  // namespace
