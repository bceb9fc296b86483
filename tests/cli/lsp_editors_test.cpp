// Real editors as clients of recaser --lsp: Neovim (headless) and Emacs
// (batch, with eglot) each open a file, format it through the server and
// save it; the file must then hold what recaser - makes of it. Skipped,
// with a message, where the editor is not installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

using test_util::ReadFile;
using test_util::WriteFile;

// The program `name` as found on PATH; empty when it is not there.
std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string directory(rest.substr(0, colon));
    rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
    const std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// Files an editor formats: CR LF and LF line ends, and lines with
// characters of two and four UTF-8 bytes (one and two UTF-16 units) before
// the words that change.
const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"Gruss.pas",
     "PROGRAM Gr\xc3\xbc\xc3\x9f"
     "e;\r\n"
     "{ \xc3\xa4\xc3\xb6 \xf0\x9d\x84\x9e } BEGIN WRITELN('\xe6\x97\xa5'); { \xf0\x9d\x84\x9e } "
     "READLN END.\r\n"
     "// \xc3\x9c\r\nVAR X: INTEGER; (* \xf0\x9d\x84\x9e BEGIN *) VAR Y: BOOLEAN;\r\n"},
    {"unix.pp",
     "UNIT Unix;\nINTERFACE\nPROCEDURE Run;\nIMPLEMENTATION\nPROCEDURE Run;\n"
     "BEGIN WRITELN('\xc3\xbc'); HALT(1) END;\nEND.\n"},
};

std::string Filtered(const std::string& text) {
  test_util::RunOptions options;
  options.stdin_data = text;
  return test_util::Run({RECASER_EXE, "-"}, options).out;
}

// Runs `argv` (the editor, given the file's path last) on each file, or
// on those ending in `extension`.
// A desktop editor under Xvfb is given a second start when the first one
// fails (`attempts`), as its start-up on a loaded machine is not the
// server's to answer for; the file must come out right either way.
void FormatInEditor(const std::vector<std::string>& argv_head,
                    const std::vector<std::string>& argv_tail = {}, std::string_view extension = "",
                    int attempts = 1) {
  for (const auto& [name, text] : kFiles) {
    if (!std::string_view(name).ends_with(extension)) continue;
    SCOPED_TRACE(name);
    test_util::ScopedTempDir dir;
    // The editor's own state (logs, caches) goes to a home of its own.
    test_util::ScopedTempDir home;
    const std::string file = dir.Join(name);
    WriteFile(file, text);
    std::vector<std::string> argv = argv_head;
    argv.push_back(file);
    argv.insert(argv.end(), argv_tail.begin(), argv_tail.end());
    test_util::RunOptions options;
    options.cwd = dir.path();
    // The set-ups of README.md find recaser on PATH.
    const std::string program_directory = std::filesystem::path(RECASER_EXE).parent_path();
    const char* path = std::getenv("PATH");
    options.env = {{"RECASER", RECASER_EXE},
                   {"PATH", program_directory + ":" + (path != nullptr ? path : "/usr/bin:/bin")},
                   {"HOME", home.path()},
                   {"LANG", "C.UTF-8"}};
    options.timeout_seconds = 120;
    test_util::RunResult run = test_util::Run(argv, options);
    for (int attempt = 1; attempt < attempts && run.exit_code != 0; ++attempt) {
      std::fprintf(stderr, "%s: started again after: %s%s\n", std::string(name).c_str(),
                   run.out.c_str(), run.err.c_str());
      WriteFile(file, text);
      run = test_util::Run(argv, options);
    }
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(ReadFile(file), Filtered(text));
    // The server writes no files of its own.
    EXPECT_EQ(test_util::ListDirectory(dir.path()), std::vector<std::string>{name});
  }
}

TEST(LanguageServerEditors, NeovimFormatsAndSaves) {
  const std::string nvim = FindOnPath("nvim");
  if (nvim.empty()) GTEST_SKIP() << "nvim is not installed (Debian: neovim); not tested";
  FormatInEditor({nvim, "--headless", "--clean", "-u", "NONE", "-i", "NONE", "-n"},
                 {"-c", "luafile " RECASER_SOURCE_DIR "/tests/lsp/nvim_format.lua"});
}

TEST(LanguageServerEditors, EmacsEglotFormatsAndSaves) {
  const std::string emacs = FindOnPath("emacs");
  if (emacs.empty()) GTEST_SKIP() << "emacs is not installed (Debian: emacs-nox); not tested";
  const test_util::RunResult probe =
      test_util::Run({emacs, "--batch", "--eval", "(kill-emacs (if (require 'eglot nil t) 0 3))"});
  if (probe.exit_code != 0)
    GTEST_SKIP() << "eglot is not installed (Debian: elpa-eglot); not tested";
  FormatInEditor({emacs, "--batch", "-l", RECASER_SOURCE_DIR "/tests/lsp/eglot_format.el"});
}

TEST(LanguageServerEditors, KateFormatsAndSaves) {
  for (const char* program : {"kate", "Xvfb", "xdotool", "dbus-run-session", "setsid"}) {
    if (FindOnPath(program).empty())
      GTEST_SKIP() << program << " is not installed (Debian: kate, xvfb, xdotool); not tested";
  }
  // Kate takes .pp for Puppet, not Pascal.
  FormatInEditor({"/bin/bash", RECASER_SOURCE_DIR "/tests/lsp/kate_format.sh"}, {}, ".pas",
                 /*attempts=*/2);
}

}  // namespace
