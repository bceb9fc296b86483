#include "recaser/lsp_server.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recaser/convert.h"
#include "recaser/json_rpc.h"
#include "recaser/lsp_text.h"
#include "recaser/lsp_workspace.h"
#include "recaser/run_settings.h"
#include "recaser/unix_mode.h"
#include "recaser/word_list.h"
#include "recaser/working_table.h"
#include "shared/buffer_search.h"
#include "shared/console.h"
#include "shared/identifier_table.h"
#include "shared/platform.h"
#include "shared/reporter.h"
#include "shared/settings.h"
#include "shared/text_file.h"
#include "shared/version.h"

namespace recaser {
namespace {

using json = nlohmann::json;
using lsp::PositionEncoding;

constexpr int kStdin = 0;
constexpr int kStdout = 1;
constexpr int kStderr = 2;

// The protocol's error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kServerNotInitialized = -32002;
constexpr int kRequestFailed = -32803;

// The request that asks the client for the token of the declarations'
// progress, and the token.
constexpr const char* kProgressRequestId = "recaser-progress";
constexpr const char* kProgressToken = "recaser-declarations";

// How a client sends changes: in pieces, with their ranges.
constexpr int kIncrementalSync = 2;

struct Document {
  std::string text;
  std::string path;  // empty for a document that is no file
};

// What a document is formatted with.
using FormatSettings = DocumentSettings;

// A failed request: the code and message of its error answer.
struct RequestError {
  int code;
  std::string message;
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int high = i + 2 < text.size() && text[i] == '%' ? HexValue(text[i + 1]) : -1;
    const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
    if (low >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

class Server {
 public:
  Server(const CommandLine& line, std::span<const std::uint8_t> patch_area,
         lsp::MessageWriter& writer, shared::Reporter& reporter)
      : line_(line), patch_area_(patch_area), writer_(writer), reporter_(reporter) {}

  // Handles one message; false once the server is to end.
  bool Handle(const std::string& body) {
    json message = json::parse(body, nullptr, false);
    if (message.is_discarded()) {
      ReplyError(nullptr, kParseError, "the message is not JSON");
      return true;
    }
    if (!message.is_object() || !message.contains("method") || !message["method"].is_string()) {
      // Answers to what the server asked the client.
      if (message.is_object() && message.contains("id") && !message.contains("method")) {
        if (message["id"] == kProgressRequestId) ReadWorkspace(true);
        return true;
      }
      ReplyError(IdOf(message), kInvalidRequest, "not a request or notification");
      return true;
    }
    const std::string method = message["method"];
    json params = message.contains("params") ? std::move(message["params"]) : json::object();
    if (!message.contains("id")) return Notify(method, params);
    const json id = message["id"];
    try {
      Request(id, method, params);
    } catch (const json::exception& e) {
      ReplyError(id, kInvalidParams, std::string("bad parameters: ") + e.what());
    }
    return true;
  }

  // A header without a length: what followed it cannot be read.
  void BadHeader() { ReplyError(nullptr, kParseError, "a message header without Content-Length"); }

  int ExitCode() const { return shut_down_ ? 0 : 1; }

 private:
  static json IdOf(const json& message) {
    if (message.is_object() && message.contains("id")) {
      const json& id = message["id"];
      if (id.is_number_integer() || id.is_string()) return id;
    }
    return nullptr;
  }

  void Request(const json& id, const std::string& method, const json& params) {
    if (method == "initialize") {
      if (initialized_) return ReplyError(id, kInvalidRequest, "initialize came twice");
      return Initialize(id, params);
    }
    if (!initialized_) return ReplyError(id, kServerNotInitialized, "initialize comes first");
    if (shut_down_) return ReplyError(id, kInvalidRequest, "the server is shutting down");
    if (method == "shutdown") {
      shut_down_ = true;
      return Reply(id, nullptr);
    }
    if (method == "textDocument/formatting" || method == "textDocument/rangeFormatting")
      return Format(id, params, method == "textDocument/rangeFormatting");
    ReplyError(id, kMethodNotFound, "unknown method " + method);
  }

  bool Notify(const std::string& method, json& params) {
    if (method == "exit") return false;
    if (!initialized_ || shut_down_) return true;
    try {
      if (method == "textDocument/didOpen") {
        DidOpen(params);
      } else if (method == "textDocument/didChange") {
        DidChange(params);
      } else if (method == "textDocument/didClose") {
        documents_.erase(params.at("textDocument").at("uri").get<std::string>());
      } else if (method == "textDocument/didSave" || method == "workspace/didChangeWatchedFiles") {
        // Read again when next asked for: a source's declarations changed.
        workspace_.MarkStale();
      } else if (method == "initialized") {
        Initialized();
      }
    } catch (const json::exception& e) {
      Log(method + ": bad parameters: " + e.what());
    }
    return true;
  }

  void Initialize(const json& id, const json& params) {
    initialized_ = true;
    workspace_.SetFolders(FoldersOf(params));
    const json* progress = Find(params, {"capabilities", "window", "workDoneProgress"});
    progress_supported_ = progress != nullptr && *progress == true;
    const json* watch =
        Find(params, {"capabilities", "workspace", "didChangeWatchedFiles", "dynamicRegistration"});
    watch_supported_ = watch != nullptr && *watch == true;
    const json* encodings = Find(params, {"capabilities", "general", "positionEncodings"});
    if (encodings != nullptr && encodings->is_array()) {
      for (const json& encoding : *encodings)
        if (encoding == "utf-8") encoding_ = PositionEncoding::Utf8;
    }
    json capabilities = {
        {"positionEncoding", encoding_ == PositionEncoding::Utf8 ? "utf-8" : "utf-16"},
        {"textDocumentSync", {{"openClose", true}, {"change", kIncrementalSync}}},
        {"documentFormattingProvider", true},
        {"documentRangeFormattingProvider", true},
    };
    Reply(id, {{"capabilities", std::move(capabilities)},
               {"serverInfo", {{"name", "recaser"}, {"version", shared::kVersion}}}});
  }

  // The workspace's folders: workspaceFolders, or else rootUri, or else
  // rootPath.
  static std::vector<std::string> FoldersOf(const json& params) {
    std::vector<std::string> folders;
    const auto add = [&folders](std::string path) {
      while (path.size() > 1 && shared::IsPathSeparator(path.back())) path.pop_back();
      if (!path.empty()) folders.push_back(std::move(path));
    };
    const json* listed = Find(params, {"workspaceFolders"});
    if (listed != nullptr && listed->is_array()) {
      for (const json& folder : *listed) {
        const json* uri = Find(folder, {"uri"});
        if (uri != nullptr && uri->is_string()) add(PathOfFileUri(uri->get<std::string>()));
      }
    }
    const json* root_uri = Find(params, {"rootUri"});
    if (folders.empty() && root_uri != nullptr && root_uri->is_string())
      add(PathOfFileUri(root_uri->get<std::string>()));
    const json* root_path = Find(params, {"rootPath"});
    if (folders.empty() && root_path != nullptr && root_path->is_string())
      add(root_path->get<std::string>());
    return folders;
  }

  // Where the workspace's settings ask for declarations: watches its
  // sources where the client can, and reads their declarations.
  void Initialized() {
    if (workspace_.empty() || !SettingsFor(InFirstFolder()).declarations) return;
    if (watch_supported_) {
      json watchers = json::array();
      for (const char* pattern : {"**/*.{pas,pp,p,inc,dpr,lpr,dpk,PAS,PP,P,INC,DPR,LPR,DPK}",
                                  "**/recaser.toml", "**/.recaser.toml"})
        watchers.push_back({{"globPattern", pattern}});
      SendRequest(
          "recaser-watch", "client/registerCapability",
          {{"registrations", json::array({{{"id", "recaser-watch"},
                                           {"method", "workspace/didChangeWatchedFiles"},
                                           {"registerOptions", {{"watchers", watchers}}}}})}});
    }
    // The read is reported as work in progress once the client has made
    // the token for it; without one it starts now.
    if (progress_supported_) {
      SendRequest(kProgressRequestId, "window/workDoneProgress/create",
                  {{"token", kProgressToken}});
    } else {
      ReadWorkspace(false);
    }
  }

  // Reads the declarations of the workspace for the settings of its first
  // folder, unless they are fresh; with `report`, as work in progress.
  void ReadWorkspace(bool report) {
    if (workspace_.empty()) return;
    const FormatSettings settings = SettingsFor(InFirstFolder());
    const WorkingTable* base = nullptr;
    if (!settings.error.empty() || !settings.declarations ||
        TableFor(settings.words, base).code != 0)
      return;
    workspace_.TableFor(settings.words, *base, settings.settings, [&](bool done) {
      if (!report) return;
      json value = {{"kind", done ? "end" : "begin"}};
      if (!done) value["title"] = "Reading declarations";
      SendNotification("$/progress", {{"token", kProgressToken}, {"value", value}});
    });
  }

  // The member at `path` below `root`, or nullptr.
  static const json* Find(const json& root, std::initializer_list<const char*> path) {
    const json* at = &root;
    for (const char* key : path) {
      if (!at->is_object()) return nullptr;
      const auto it = at->find(key);
      if (it == at->end()) return nullptr;
      at = &*it;
    }
    return at;
  }

  void DidOpen(json& params) {
    json& item = params.at("textDocument");
    std::string uri = item.at("uri").get<std::string>();
    // Taken before the document is made: a bad one leaves none behind.
    std::string& text = item.at("text").get_ref<std::string&>();
    Document& document = documents_[uri];
    document.text = std::move(text);
    document.path = PathOfFileUri(uri);
  }

  void DidChange(json& params) {
    const std::string& uri = params.at("textDocument").at("uri").get_ref<const std::string&>();
    const auto it = documents_.find(uri);
    if (it == documents_.end()) return Log("a change to " + uri + ", which is not open");
    std::string& text = it->second.text;
    for (json& change : params.at("contentChanges")) {
      std::string& new_text = change.at("text").get_ref<std::string&>();
      if (!change.contains("range")) {
        text = std::move(new_text);
        continue;
      }
      const json& range = change["range"];
      const std::size_t start = OffsetOf(text, range.at("start"));
      const std::size_t end = std::max(start, OffsetOf(text, range.at("end")));
      text.replace(start, end - start, new_text);
    }
  }

  std::size_t OffsetOf(std::string_view text, const json& position) const {
    return lsp::OffsetOf(
        text,
        {position.at("line").get<std::uint64_t>(), position.at("character").get<std::uint64_t>()},
        encoding_);
  }

  void Format(const json& id, const json& params, bool ranged) {
    const std::string& uri = params.at("textDocument").at("uri").get_ref<const std::string&>();
    const auto it = documents_.find(uri);
    if (it == documents_.end()) return ReplyError(id, kInvalidParams, uri + " is not open");
    const Document& document = it->second;
    std::size_t start = 0;
    std::size_t end = SIZE_MAX;
    if (ranged) {
      const json& range = params.at("range");
      start = OffsetOf(document.text, range.at("start"));
      end = OffsetOf(document.text, range.at("end"));
    }
    std::string converted;
    const RequestError error = Convert(document, converted);
    if (error.code != 0) return ReplyError(id, error.code, error.message);
    SendEdits(id, document.text, converted, start, end);
  }

  // A source directly in the workspace's first folder, for its settings.
  std::string InFirstFolder() const {
    return shared::EnsureTrailingSeparator(workspace_.folders().front()) + "-";
  }

  // The settings of the document at `path` (empty for one that is no file),
  // looked up at each request, so that a settings file changed on disk
  // applies from the next one on. A document that is no file is taken as
  // standard input is: from --stdin-filepath, or the current directory.
  FormatSettings SettingsFor(const std::string& path) {
    std::string where = path;
    if (where.empty()) {
      where = !line_.options.stdin_filepath.empty()
                  ? line_.options.stdin_filepath
                  : shared::EnsureTrailingSeparator(shared::CurrentDirectory()) + "-";
    }
    FormatSettings settings = SettingsForDocument(where, shared::ReadSettings(patch_area_), line_);
    if (!settings.error.empty()) Log(settings.error);
    return settings;
  }

  // Sets `converted` to the conversion of `document`, as the filter makes it.
  RequestError Convert(const Document& document, std::string& converted) {
    const FormatSettings settings = SettingsFor(document.path);
    if (!settings.error.empty()) return {kRequestFailed, settings.error};
    if (settings.excluded) {
      converted = document.text;
      return {0, {}};
    }
    const WorkingTable* base = nullptr;
    RequestError error = TableFor(settings.words, base);
    if (error.code != 0) return error;
    const KeepSpellings* keep = settings.file != nullptr ? &settings.file->keep_spellings : nullptr;
    const OwnSpellings* own = nullptr;
    OwnSpellings own_copy;
    if (settings.declarations) {
      // Without a workspace, the document's directory is one.
      if (workspace_.empty() && !document.path.empty())
        workspace_.SetFolders({shared::DirectoryOfPath(document.path)});
      if (!workspace_.empty()) {
        workspace_.TableFor(settings.words, *base, settings.settings, {});
        base = &workspace_.TableBefore(settings.words, document.path, settings.settings, keep,
                                       reporter_);
        own = workspace_.OwnSpellingsOf(settings.words, document.path);
        // The places of the declarations are those of the file on disk;
        // a buffer that differs from it keeps only the spellings.
        if (own != nullptr && own->sites != nullptr && !SameAsOnDisk(document)) {
          own_copy = *own;
          own_copy.sites = nullptr;
          own = &own_copy;
        }
      }
    }
    // A fresh copy, so that what one conversion learns is not the next one's.
    WorkingTable table(*base);
    shared::TextInput input;
    input.OpenMemory(
        {reinterpret_cast<const std::uint8_t*>(document.text.data()), document.text.size()});
    converted.reserve(document.text.size());
    shared::StringSink sink(&converted);
    const std::string name = document.path.empty() ? "-" : document.path;
    const ConversionResult result =
        ConvertText(input, sink, name, table, settings.settings, reporter_, {}, own, keep);
    if (!result.status.ok()) return {kRequestFailed, "the conversion failed"};
    // A recase keeps every byte where it was; anything else is no recase.
    if (converted.size() != document.text.size())
      return {kRequestFailed, "the conversion changed the document's length"};
    return {0, {}};
  }

  static bool SameAsOnDisk(const Document& document) {
    shared::TextInput input;
    if (!input.OpenFile(document.path).ok()) return false;
    std::size_t at = 0;
    for (auto chunk = input.Peek(); !chunk.empty(); chunk = input.Peek()) {
      if (chunk.size() > document.text.size() - at ||
          std::memcmp(chunk.data(), document.text.data() + at, chunk.size()) != 0)
        return false;
      at += chunk.size();
      input.Consume(chunk.size());
    }
    return input.status().ok() && at == document.text.size();
  }

  // The loaded table for the word list `words`, loaded on first use.
  RequestError TableFor(const std::string& words, const WorkingTable*& table) {
    auto& slot = tables_[words];
    if (slot == nullptr) {
      auto loaded = std::make_unique<WorkingTable>();
      if (!loaded->Load(patch_area_).ok()) return {kRequestFailed, "out of memory"};
      if (!words.empty()) {
        const WordListLoad load = LoadWordList(words, *loaded);
        for (const std::string& message : load.messages) Log(load.path + ": " + message);
        if (!load.status.ok()) {
          tables_.erase(words);
          return {kRequestFailed,
                  "the word list " + words + " cannot be used: " +
                      (load.status.text().empty() ? load.path : load.status.text())};
        }
      }
      slot = std::move(loaded);
    }
    table = slot.get();
    return {0, {}};
  }

  // Answers with the edits that turn `text` into `converted` within
  // [start, end). The edits are found once and kept as positions; their
  // text is made twice, once to measure the answer and once to send it, as
  // a big document's answer is larger than the document.
  void SendEdits(const json& id, std::string_view text, std::string_view converted,
                 std::size_t start, std::size_t end) {
    std::vector<PlacedEdit> edits;
    // Counted first (a quick pass), so that the list never grows by copying.
    edits.reserve(lsp::ForEachWordEdit(text, converted, start, end, [](const lsp::ByteEdit&) {}));
    lsp::PositionCounter counter(text, encoding_);
    lsp::ForEachWordEdit(text, converted, start, end, [&](const lsp::ByteEdit& edit) {
      edits.push_back({edit, counter.At(edit.start), counter.At(edit.end)});
    });
    const std::string head = R"({"jsonrpc":"2.0","id":)" + id.dump() + R"(,"result":[)";
    const std::string_view tail = "]}";
    std::size_t length = head.size() + tail.size();
    std::string item;
    for (std::size_t i = 0; i < edits.size(); ++i) {
      EditText(edits[i], converted, i > 0, item);
      length += item.size();
    }
    writer_.Begin(length);
    writer_.Write(head);
    for (std::size_t i = 0; i < edits.size(); ++i) {
      EditText(edits[i], converted, i > 0, item);
      writer_.Write(item);
    }
    writer_.Write(tail);
    writer_.End();
  }

  struct PlacedEdit {
    lsp::ByteEdit bytes;
    lsp::Position from;
    lsp::Position to;
  };

  // Sets `item` to the TextEdit of `edit`, after a comma if `comma`.
  static void EditText(const PlacedEdit& edit, std::string_view converted, bool comma,
                       std::string& item) {
    item.clear();
    if (comma) item += ',';
    item += R"({"range":{"start":{"line":)";
    AppendNumber(item, edit.from.line);
    item += R"(,"character":)";
    AppendNumber(item, edit.from.character);
    item += R"(},"end":{"line":)";
    AppendNumber(item, edit.to.line);
    item += R"(,"character":)";
    AppendNumber(item, edit.to.character);
    item += R"(}},"newText":")";
    lsp::AppendJsonString(item,
                          converted.substr(edit.bytes.start, edit.bytes.end - edit.bytes.start));
    item += "\"}";
  }

  static void AppendNumber(std::string& out, std::uint64_t n) {
    char digits[24];
    out.append(digits, static_cast<std::size_t>(
                           std::to_chars(digits, digits + sizeof digits, n).ptr - digits));
  }

  void SendRequest(const std::string& id, const std::string& method, json params) {
    const json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
    writer_.Send(message.dump(-1, ' ', false, json::error_handler_t::replace));
  }

  void SendNotification(const std::string& method, json params) {
    const json message = {{"jsonrpc", "2.0"}, {"method", method}, {"params", params}};
    writer_.Send(message.dump(-1, ' ', false, json::error_handler_t::replace));
  }

  void Reply(const json& id, json result) {
    const json message = {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
    writer_.Send(message.dump(-1, ' ', false, json::error_handler_t::replace));
  }

  void ReplyError(const json& id, int code, const std::string& text) {
    const json message = {
        {"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", text}}}};
    writer_.Send(message.dump(-1, ' ', false, json::error_handler_t::replace));
  }

  void Log(const std::string& text) {
    shared::Console& err = reporter_.console();
    err.Write("recaser: ");
    err.Write(text);
    err.Write("\n");
    err.FlushAll();
  }

  const CommandLine& line_;
  std::span<const std::uint8_t> patch_area_;
  lsp::MessageWriter& writer_;
  shared::Reporter& reporter_;
  bool initialized_ = false;
  bool shut_down_ = false;
  PositionEncoding encoding_ = PositionEncoding::Utf16;
  bool progress_supported_ = false;
  bool watch_supported_ = false;
  std::map<std::string, Document> documents_;
  lsp::WorkspaceDeclarations workspace_;
  // Loaded tables by word list.
  std::map<std::string, std::unique_ptr<WorkingTable>> tables_;
};

}  // namespace

std::string PathOfFileUri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.size() < kScheme.size()) return {};
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    char c = uri[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return {};
  }
  std::string_view rest = uri.substr(kScheme.size());
  // "file:///path" has no host; "file://host/path" names a share.
  const std::size_t slash = rest.find('/');
  const std::string_view host = rest.substr(0, std::min(slash, rest.size()));
  std::string path = PercentDecoded(slash == std::string_view::npos ? "" : rest.substr(slash));
  if (path.empty()) return {};
  if (!shared::kDosRules) return host.empty() || host == "localhost" ? path : std::string();
  // "/C:/dir/name" is "C:\dir\name"; a host gives "\\host\share\...".
  if (host.empty() && path.size() >= 3 && path[2] == ':') path.erase(0, 1);
  for (char& c : path)
    if (c == '/') c = '\\';
  if (!host.empty() && host != "localhost") path = "\\\\" + PercentDecoded(host) + path;
  return path;
}

int RunLanguageServer(const CommandLine& line, std::span<const std::uint8_t> patch_area) {
  const RunOptions& o = line.options;
  if (o.in_place || o.check || o.diff || o.recursive || o.show_settings)
    return ReportUsageError("--lsp takes no other mode");
  {
    shared::ConversionSettings scratch = shared::ReadSettings(patch_area);
    for (const Argument& argument : line.arguments) {
      if (argument.kind != ArgumentKind::Switch)
        return ReportUsageError("--lsp takes no file names: the client sends the documents");
      if (shared::ApplySwitch(argument.text, scratch).result != shared::SwitchResult::Applied)
        return ReportUsageError("bad switch \"" + shared::UpperCopy(argument.text) + "\"");
    }
  }
  shared::Console err(kStderr);
  shared::Reporter reporter(err);
  // The table comes from the executable file, which anyone can edit.
  const std::string damage = shared::CheckTableRecord(patch_area);
  if (!damage.empty()) {
    err.Write("recaser: the identifier table inside recaser is damaged (" + damage +
              "); configure recaser again with retable\n");
    err.FlushAll();
    return 3;
  }
  lsp::MessageReader reader(
      [](char* data, std::size_t size) { return shared::ReadSome(kStdin, data, size); });
  lsp::MessageWriter writer(
      [](const char* data, std::size_t size) { return shared::WriteAll(kStdout, data, size); });
  Server server(line, patch_area, writer, reporter);
  std::string body;
  for (;;) {
    const lsp::MessageReader::Result result = reader.Next(body);
    if (result == lsp::MessageReader::Result::End) break;
    if (result == lsp::MessageReader::Result::BadHeader) {
      server.BadHeader();
    } else if (!server.Handle(body)) {
      break;
    }
    // A client that no longer reads has gone.
    if (writer.failed()) break;
    // The room a big document took is not kept for the small messages after.
    if (body.capacity() > (1u << 20)) std::string().swap(body);
  }
  err.FlushAll();
  return server.ExitCode();
}

}  // namespace recaser
