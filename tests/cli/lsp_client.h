// A small client of recaser --lsp for the tests: frames requests, runs the
// server on them, takes its answers apart, and applies the edits it sends
// as an editor would.
#ifndef RECASER_TESTS_CLI_LSP_CLIENT_H_
#define RECASER_TESTS_CLI_LSP_CLIENT_H_

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "test_util.h"

namespace lsp_client {

using json = nlohmann::json;

inline std::string Frame(std::string_view body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}
inline std::string FrameJson(const json& message) { return Frame(message.dump()); }

inline std::string Request(int id, const std::string& method, json params = json::object()) {
  return FrameJson(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
}
inline std::string Notification(const std::string& method, json params = json::object()) {
  return FrameJson(json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
}

/// initialize (offering `encodings`, when given) and initialized.
inline std::string Initialize(int id, json encodings = nullptr) {
  json capabilities = json::object();
  if (!encodings.is_null()) capabilities["general"] = {{"positionEncodings", encodings}};
  return Request(id, "initialize",
                 {{"processId", nullptr}, {"rootUri", nullptr}, {"capabilities", capabilities}}) +
         Notification("initialized");
}
inline std::string Open(const std::string& uri, const std::string& text) {
  return Notification(
      "textDocument/didOpen",
      {{"textDocument", {{"uri", uri}, {"languageId", "pascal"}, {"version", 1}, {"text", text}}}});
}
inline std::string Format(int id, const std::string& uri) {
  return Request(
      id, "textDocument/formatting",
      {{"textDocument", {{"uri", uri}}}, {"options", {{"tabSize", 2}, {"insertSpaces", true}}}});
}
inline json Pos(int line, int character) { return {{"line", line}, {"character", character}}; }
inline std::string FormatRange(int id, const std::string& uri, json start, json end) {
  return Request(id, "textDocument/rangeFormatting",
                 {{"textDocument", {{"uri", uri}}},
                  {"range", {{"start", start}, {"end", end}}},
                  {"options", {{"tabSize", 2}, {"insertSpaces", true}}}});
}
inline std::string Change(const std::string& uri, int version, json changes) {
  return Notification(
      "textDocument/didChange",
      {{"textDocument", {{"uri", uri}, {"version", version}}}, {"contentChanges", changes}});
}
inline std::string ShutdownAndExit(int id) {
  return Request(id, "shutdown") + Notification("exit");
}

struct Session {
  std::vector<json> messages;  // in the order the server sent them
  int exit_code = -1;
  std::string err;
  bool framing_ok = true;

  /// The answer to request `id`; null when there is none.
  json AnswerTo(int id) const {
    for (const json& m : messages)
      if (m.contains("id") && m["id"] == id && !m.contains("method")) return m;
    return nullptr;
  }
};

/// Runs `recaser --lsp ARGS` with `input` on standard input.
inline Session Serve(const std::string& input, std::vector<std::string> args = {},
                     const std::string& cwd = "") {
  std::vector<std::string> argv = {RECASER_EXE, "--lsp"};
  argv.insert(argv.end(), args.begin(), args.end());
  test_util::RunOptions options;
  options.stdin_data = input;
  options.cwd = cwd;
  const test_util::RunResult run = test_util::Run(argv, options);
  Session session;
  session.exit_code = run.exit_code;
  session.err = run.err;
  std::string_view out = run.out;
  constexpr std::string_view kHead = "Content-Length: ";
  while (!out.empty()) {
    const std::size_t header_end = out.find("\r\n\r\n");
    if (out.substr(0, kHead.size()) != kHead || header_end == std::string_view::npos) {
      session.framing_ok = false;
      break;
    }
    const std::size_t length = std::stoul(std::string(out.substr(kHead.size())));
    const std::string_view body = out.substr(header_end + 4, length);
    session.messages.push_back(json::parse(body));
    out.remove_prefix(std::min(out.size(), header_end + 4 + length));
  }
  return session;
}

/// A server to talk with message by message, for what must happen between
/// two messages (a file changed on disk). Killed if still running at the end.
class ServerProcess {
 public:
  explicit ServerProcess(std::vector<std::string> args, const std::string& cwd = "") {
    std::vector<std::string> argv = {RECASER_EXE, "--lsp"};
    argv.insert(argv.end(), args.begin(), args.end());
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
      std::vector<char*> pointers;
      for (std::string& arg : argv) pointers.push_back(arg.data());
      pointers.push_back(nullptr);
      execv(pointers[0], pointers.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~ServerProcess() {
    if (to_ >= 0) close(to_);
    if (from_ >= 0) close(from_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  void Send(const std::string& bytes) {
    if (write(to_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("cannot write to the server");
  }
  /// The next message, waiting up to 30 s; null when none comes.
  json Receive() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      const std::size_t header_end = pending_.find("\r\n\r\n");
      if (header_end != std::string::npos) {
        const std::size_t length = std::stoul(pending_.substr(16, header_end - 16));
        if (pending_.size() >= header_end + 4 + length) {
          json message = json::parse(pending_.substr(header_end + 4, length));
          pending_.erase(0, header_end + 4 + length);
          return message;
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd fd = {from_, POLLIN, 0};
      if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) return nullptr;
      char buffer[65536];
      const ssize_t n = read(from_, buffer, sizeof buffer);
      if (n <= 0) return nullptr;
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  /// The answer to request `id`, with every message before it in `before`.
  json AnswerTo(int id, std::vector<json>* before = nullptr) {
    for (json message = Receive(); !message.is_null(); message = Receive()) {
      if (message.contains("id") && message["id"] == id && !message.contains("method"))
        return message;
      if (before != nullptr) before->push_back(message);
    }
    return nullptr;
  }
  /// Closes the server's input and answers its exit code.
  int Finish() {
    close(to_);
    to_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string pending_;
};

/// The byte offset of a position in `text`, counted independently of the
/// server: lines end at CR LF, LF or CR; characters are decoded from UTF-8
/// and counted in UTF-16 code units, or in bytes for utf-8.
inline std::size_t OffsetOf(const std::string& text, const json& position, bool utf8) {
  std::size_t at = 0;
  for (int line = position.at("line"); line > 0 && at < text.size(); ++at) {
    if (text[at] == '\n' || (text[at] == '\r' && (at + 1 == text.size() || text[at + 1] != '\n')))
      --line;
  }
  std::size_t units = position.at("character");
  while (units > 0 && at < text.size() && text[at] != '\r' && text[at] != '\n') {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t bytes = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    const std::size_t counted = utf8 ? bytes : bytes == 4 ? 2 : 1;
    if (counted > units) throw std::runtime_error("a position inside a character");
    units -= counted;
    at += bytes;
  }
  if (units != 0) throw std::runtime_error("a position past the end of its line");
  return at;
}

/// `text` with `edits` (an array of TextEdit) applied, as an editor applies
/// them: each range refers to the text before any of them.
inline std::string ApplyEdits(const std::string& text, const json& edits, bool utf8) {
  std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::string>> spans;
  for (const json& edit : edits) {
    spans.push_back(
        {{OffsetOf(text, edit["range"]["start"], utf8), OffsetOf(text, edit["range"]["end"], utf8)},
         edit["newText"].get<std::string>()});
  }
  std::string result = text;
  // From the last to the first, so earlier offsets stay valid.
  for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
    const auto [start, end] = it->first;
    if (end < start || end > result.size()) throw std::runtime_error("a bad range");
    result.replace(start, end - start, it->second);
  }
  return result;
}

}  // namespace lsp_client

#endif  // RECASER_TESTS_CLI_LSP_CLIENT_H_
