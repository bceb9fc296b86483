// Times recaser --lsp on one big document: the server is started, opens the
// document and formats it; the time from the first byte of didOpen to the
// last byte of the formatting answer is printed with the server's peak
// resident memory (the answer is taken apart after the time is taken), and
// the document with the edits applied is written out for the caller to
// compare with what recaser - makes of it.
//
//   lsp_bench RECASER INPUT APPLIED_OUTPUT [WORKSPACE]
// With WORKSPACE, the server runs with --declarations in that workspace,
// and INPUT is one of its files.
// prints: "SECONDS FORMAT_SECONDS EDITS PEAK_KIB SERVER_CPU_SECONDS", the last the
// server's processor time (user and system) over its whole session.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

void WriteAll(int fd, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) {
      std::perror("lsp_bench: write");
      std::exit(1);
    }
    at += static_cast<std::size_t>(n);
  }
}

std::string Framed(const json& message) {
  const std::string body = message.dump();
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Reads the body of one framed message from `fd`.
std::string ReadMessage(int fd, std::string& pending) {
  for (;;) {
    const std::size_t header_end = pending.find("\r\n\r\n");
    if (header_end != std::string::npos) {
      const std::size_t length = std::stoul(pending.substr(0, header_end).substr(16));
      if (pending.size() >= header_end + 4 + length) {
        std::string body = pending.substr(header_end + 4, length);
        pending.erase(0, header_end + 4 + length);
        return body;
      }
    }
    char buffer[1 << 16];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) {
      std::fprintf(stderr, "lsp_bench: the server closed its output\n");
      std::exit(1);
    }
    pending.append(buffer, static_cast<std::size_t>(n));
  }
}

// The text with the edits applied; characters are UTF-16 code units.
std::string Applied(const std::string& text, const json& edits) {
  std::vector<std::size_t> line_starts = {0};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
      line_starts.push_back(i + 1);
  }
  std::string result = text;
  for (const json& edit : edits) {
    const json& start = edit["range"]["start"];
    std::size_t at = line_starts.at(start["line"].get<std::size_t>());
    for (std::size_t units = start["character"]; units > 0; --units) {
      const auto lead = static_cast<unsigned char>(text[at]);
      const std::size_t bytes = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
      if (bytes == 4) --units;
      at += bytes;
    }
    const std::string new_text = edit["newText"];
    result.replace(at, new_text.size(), new_text);
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: lsp_bench RECASER INPUT APPLIED_OUTPUT [WORKSPACE]\n");
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int to_server[2];
  int from_server[2];
  if (pipe(to_server) != 0 || pipe(from_server) != 0) return 1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(to_server[0], 0);
    dup2(from_server[1], 1);
    close(to_server[1]);
    close(from_server[0]);
    if (argc == 5) {
      execl(argv[1], argv[1], "--lsp", "--declarations", static_cast<char*>(nullptr));
    } else {
      execl(argv[1], argv[1], "--lsp", static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  close(to_server[0]);
  close(from_server[1]);
  std::string pending;
  WriteAll(to_server[1], Framed({{"jsonrpc", "2.0"},
                                 {"id", 1},
                                 {"method", "initialize"},
                                 {"params",
                                  {{"capabilities", json::object()},
                                   {"rootUri", argc == 5 ? json("file://" + std::string(argv[4]))
                                                         : json(nullptr)}}}}));
  ReadMessage(from_server[0], pending);
  const std::string uri = argc == 5 ? "file://" + std::string(argv[2]) : "file:///bench/big.pas";
  // The timing starts with "initialized", after which a server may read
  // its workspace.
  const Clock::time_point start = Clock::now();
  WriteAll(to_server[1],
           Framed({{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", json::object()}}));
  const std::string open =
      Framed({{"jsonrpc", "2.0"},
              {"method", "textDocument/didOpen"},
              {"params",
               {{"textDocument",
                 {{"uri", uri}, {"languageId", "pascal"}, {"version", 1}, {"text", text}}}}}});
  const std::string format =
      Framed({{"jsonrpc", "2.0"},
              {"id", 2},
              {"method", "textDocument/formatting"},
              {"params", {{"textDocument", {{"uri", uri}}}, {"options", json::object()}}}});
  WriteAll(to_server[1], open);
  const Clock::time_point opened = Clock::now();
  WriteAll(to_server[1], format);
  const std::string body = ReadMessage(from_server[0], pending);
  const Clock::time_point end = Clock::now();
  const json answer = json::parse(body);
  WriteAll(to_server[1], Framed({{"jsonrpc", "2.0"}, {"id", 3}, {"method", "shutdown"}}) +
                             Framed({{"jsonrpc", "2.0"}, {"method", "exit"}}));
  close(to_server[1]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!answer.contains("result")) {
    std::fprintf(stderr, "lsp_bench: %s\n", answer.dump().c_str());
    return 1;
  }
  std::ofstream(argv[3], std::ios::binary) << Applied(text, answer["result"]);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  std::printf("%.3f %.3f %zu %ld %.3f\n", std::chrono::duration<double>(end - start).count(),
              std::chrono::duration<double>(end - opened).count(), answer["result"].size(),
              usage.ru_maxrss, seconds(usage.ru_utime) + seconds(usage.ru_stime));
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
