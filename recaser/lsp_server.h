// recaser --lsp: a language server that formats. It keeps the documents a
// client opens, follows their changes, and answers formatting requests with
// the edits that make a document (or the words in a range of it) what the
// filter makes of it.
#ifndef RECASER_RECASER_LSP_SERVER_H_
#define RECASER_RECASER_LSP_SERVER_H_

#include <cstdint>
#include <span>
#include <string>

#include "recaser/command_line.h"

namespace recaser {

/// The path a "file:" URI names, with DOS rules where they apply; empty for
/// any other URI.
std::string PathOfFileUri(std::string_view uri);

/// Serves the Language Server Protocol on standard input and output with
/// the identifier table record `patch_area` and the switches and options of
/// `line`; answers the exit code: 0 after "shutdown" and "exit", 1 when the
/// input ends or "exit" comes without "shutdown".
int RunLanguageServer(const CommandLine& line, std::span<const std::uint8_t> patch_area);

}  // namespace recaser

#endif  // RECASER_RECASER_LSP_SERVER_H_
